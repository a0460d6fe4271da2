#pragma once

#include <QPushButton>

#include "shared/widget_picture.h"

// A push button painted from a picture of its face, drawn through the style again only
// when its size, state, text, icon or look change.
class PicturedButton : public QPushButton {
  Q_OBJECT
 public:
  explicit PicturedButton(const QString& text, QWidget* parent = nullptr,
                          WidgetPicture::Under under = WidgetPicture::Under::Transparent)
      : QPushButton(text, parent), under_(under) {}

  // How many times its face was drawn through the style.
  int facesDrawn() const { return picture_.drawn(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  WidgetPicture picture_;
  WidgetPicture::Under under_;
};
