#pragma once

#include <QString>
#include <QStringList>

#include <utility>

// The recurring blocks of the report bodies, styled by the base style sheet. Every
// argument is HTML already: callers escape what comes from records.
namespace report_html {

inline QString sectionTitle(const QString& title) {
  return QStringLiteral("<div class=\"section-title\">") + title + QStringLiteral("</div>\n");
}

inline QString subSection(const QString& title) {
  return QStringLiteral("<div class=\"sub-section\">") + title + QStringLiteral("</div>\n");
}

// A label and its bold value; valueStyle is an inline style of the value, or empty.
inline QString summaryRow(const QString& label, const QString& value, const QString& valueStyle = {}) {
  const QString strong = valueStyle.isEmpty() ? QStringLiteral("<strong>")
                                              : QStringLiteral("<strong style=\"") + valueStyle + "\">";
  return QStringLiteral("<div class=\"summary-row\"><span>") + label + QStringLiteral("</span>") + strong + value +
         QStringLiteral("</strong></div>\n");
}

inline QString summaryBox(const QString& heading, const QString& rows) {
  return QStringLiteral("<div class=\"summary-box\"><h2>") + heading + QStringLiteral("</h2>\n") + rows +
         QStringLiteral("</div>\n");
}

// classes: "conclusion", "conclusion conclusion-warn" or "conclusion conclusion-danger".
inline QString conclusionBox(const QString& classes, const QString& heading, const QString& bodyHtml) {
  return QStringLiteral("<div class=\"") + classes + QStringLiteral("\"><h3>") + heading + QStringLiteral("</h3>") +
         bodyHtml + QStringLiteral("</div>\n");
}

inline QString paragraph(const QString& html, const QString& style = {}) {
  return (style.isEmpty() ? QStringLiteral("<p>") : QStringLiteral("<p style=\"") + style + "\">") + html +
         QStringLiteral("</p>\n");
}

// A header cell: its text and, when given, its width ("100px").
struct Column {
  QString title;
  QString width;
  Column(const char* t) : title(QString::fromUtf8(t)) {}  // NOLINT: a plain title
  Column(const char* t, const char* w) : title(QString::fromUtf8(t)), width(QString::fromLatin1(w)) {}
  Column(QString t) : title(std::move(t)) {}  // NOLINT
};

inline QString tableHead(const QList<Column>& columns, const QString& tableClass = {}) {
  QString out = tableClass.isEmpty() ? QStringLiteral("<table>") : QStringLiteral("<table class=\"") + tableClass + "\">";
  out += QStringLiteral("<thead><tr>");
  for (const Column& c : columns)
    out += (c.width.isEmpty() ? QStringLiteral("<th>") : QStringLiteral("<th style=\"width:") + c.width + "\">") +
           c.title + QStringLiteral("</th>");
  return out + QStringLiteral("</tr></thead><tbody>\n");
}

inline QString tableEnd() { return QStringLiteral("</tbody></table>\n"); }

// One body row; highlighted rows carry the class "anomalie-row".
inline QString row(const QStringList& cells, bool highlighted = false) {
  QString out = highlighted ? QStringLiteral("<tr class=\"anomalie-row\">") : QStringLiteral("<tr>");
  for (const QString& c : cells) out += QStringLiteral("<td>") + c + QStringLiteral("</td>");
  return out + QStringLiteral("</tr>\n");
}

inline QString mentionLegale(const QString& html, const QString& style = {}) {
  return (style.isEmpty() ? QStringLiteral("<div class=\"mention-legale\">")
                          : QStringLiteral("<div class=\"mention-legale\" style=\"") + style + "\">") +
         html + QStringLiteral("</div>\n");
}

inline QString code(const QString& escaped) { return QStringLiteral("<code>") + escaped + QStringLiteral("</code>"); }

}  // namespace report_html
