#pragma once

#include <QString>

#include "shared/window_overlay.h"

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// A page over the whole window with its own title bar (a close button, the title,
// actions at the right). Escape and the close button dismiss it.
class FullScreenPage : public WindowOverlay {
  Q_OBJECT
 public:
  QString title() const;
  QToolButton* closeButton() const { return close_; }

 protected:
  FullScreenPage(QWidget* context, const QString& title);
  void addAction(QWidget* action);
  QVBoxLayout* body() const { return body_; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QToolButton* close_;
  QHBoxLayout* actions_;
  QVBoxLayout* body_;
};
