#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <string>

#include "support/screen_places.h"
#include "support/type_text.h"

// Types a character into each field the form shows, one after the other, and tells
// which fields moved or changed size meanwhile ("" when none did): the next field
// must stay under the pointer while the previous one is typed into. fieldsTyped, when
// given, receives how many fields were typed into.
inline std::string movesWhileTyping(QWidget* form, int* fieldsTyped = nullptr,
                                    const QString& typed = QStringLiteral("1")) {
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the layouts up to the page
  };
  settle();
  QList<QWidget*> fields;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w);
    if (input && w->isVisibleTo(form) && !qobject_cast<QComboBox*>(w->parentWidget())) fields << w;
  }
  std::string moves;
  if (fieldsTyped) *fieldsTyped = 0;
  for (QWidget* field : fields) {
    auto* line = qobject_cast<QLineEdit*>(field);
    auto* area = qobject_cast<QPlainTextEdit*>(field);
    if (!(line && !line->isReadOnly() && line->isEnabled()) && !(area && !area->isReadOnly())) continue;
    const QStringList before = screenPlaces(fields);
    field->setFocus();
    typeText(field, typed);
    if (fieldsTyped) ++*fieldsTyped;
    settle();
    const QStringList after = screenPlaces(fields);
    for (qsizetype i = 0; i < fields.size(); ++i)
      if (before[i] != after[i])
        moves += (field->objectName() + ": " + before[i] + " -> " + after[i] + "\n").toStdString();
  }
  return moves;
}
