#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Small Word packages written with libzip for the template tests, and the
// parts of a filled one read back.
namespace docx_test {

inline const char* const kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

struct Template {
  QString body;          // inside <w:body>
  QString header;        // inside <w:hdr>; no header part when empty
  bool directory = false;  // a directory entry "word/" as Word's own packages have none but zip tools add
};

// The document part around a body.
QString documentXml(const QString& body);
// A package: content types, relationships (rId1 to rId3 taken), styles, settings,
// document, optional header1 and core properties.
QByteArray build(const Template& t);
// The members of a package, in order.
QList<std::pair<QString, QByteArray>> members(const QByteArray& docx);
QString part(const QByteArray& docx, const QString& name);
// The body of the filled document, between <w:body> and <w:sectPr/>.
QString body(const QByteArray& docx);
// A paragraph with one run per text, each run with its own formatting.
QString runs(const QStringList& texts);
QString paragraph(const QString& text);
QString row(const QStringList& cells);
QString table(const QStringList& rows);
// Every XML part of the package that pugixml refuses, with its cause.
QStringList malformedParts(const QByteArray& docx);

}  // namespace docx_test
