#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

// The widgets of a page (the page too) that carry a style sheet of their own, each as
// "Class#objectName: sheet". Looks belong in the application's sheet: a widget's own
// is parsed and matched again for it and all it holds on show and on each move.
inline QStringList ownStyleSheets(QWidget* page) {
  QStringList found;
  QList<QWidget*> widgets = page->findChildren<QWidget*>();
  widgets << page;
  for (QWidget* w : widgets)
    if (!w->styleSheet().isEmpty())
      found << QString::fromLatin1(w->metaObject()->className()) + '#' + w->objectName() + ": " + w->styleSheet();
  return found;
}
