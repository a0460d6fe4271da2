#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

#include "features/rapports/templates/template_type.h"

// One tag as typed in a template ("{{mission.reference}}") and what it holds.
struct TemplateTag {
  QString tag;
  QString description;
  // The key between the braces.
  QString key() const { return tag.mid(2, tag.size() - 4); }
};

// A group of tags under a title. With a loop name, the tags are keys of the
// loop's items and go between "{#" + loop + "}" and "{/" + loop + "}".
struct TemplateTagGroup {
  QString title;
  QList<TemplateTag> tags;
  QString loop;
  bool isLoop() const { return !loop.isEmpty(); }
  QString openMark() const { return "{#" + loop + "}"; }
  QString closeMark() const { return "{/" + loop + "}"; }
};

// The tags users write their templates with: the five common groups, then the
// groups of the type. A description of what the Word data fills, not a list of
// everything it fills.
QList<TemplateTagGroup> tagGroupsFor(TemplateType type);

// The variables page of a template: every tag with a copy button.
QString buildVariablesHtml(TemplateType type);
// The same page for any groups; no editor link when the address is empty.
QString variablesHtml(const QString& label, const QList<TemplateTagGroup>& groups, const QUrl& editor);
// Writes the page as "variables_" + space code + ".html" into folder (created
// when missing) and opens it in the default application; false when it could
// not be written or nothing opens it.
bool openVariablesPage(TemplateType type, const QString& folder);

// The Word document listing the tags of all templates, grouped, with the
// templates that use each.
QByteArray buildVariablesReferenceDocx();
// The same document for any templates: their labels and groups, in order.
QByteArray variablesReferenceDocx(const QList<std::pair<QString, QList<TemplateTagGroup>>>& templates);
