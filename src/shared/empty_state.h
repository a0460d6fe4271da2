#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// What a list shows when it has nothing yet: an icon in a tinted disc, a title, a
// message and, when given, an action (usually a button to create the first item).
class EmptyState : public QWidget {
  Q_OBJECT
 public:
  EmptyState(const QString& icon, const QString& title, const QString& message, QWidget* action = nullptr,
             QWidget* parent = nullptr);
  QString title() const;
  QString message() const;
  QWidget* action() const { return action_; }

 private:
  QLabel* title_;
  QLabel* message_;
  QWidget* action_;
};
