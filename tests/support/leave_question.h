#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QWidget>

// The question a way out asks through an edit session ("leaveDialog"), shown under root;
// nothing when none is shown.
inline QDialog* leaveQuestion(const QWidget* root) {
  for (QDialog* d : root->findChildren<QDialog*>("leaveDialog"))
    if (d->isVisible()) return d;
  return nullptr;
}

// Clicks the answer that says label; false when no such question or answer is shown.
inline bool answerLeaveQuestion(const QWidget* root, const QString& label) {
  if (QDialog* d = leaveQuestion(root))
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text() == label) return b->click(), true;
  return false;
}
