#pragma once

#include <QPushButton>
#include <QToolButton>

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

// The same for an icon button: a tool button styled by the sheet.
class PicturedToolButton : public QToolButton {
  Q_OBJECT
 public:
  explicit PicturedToolButton(WidgetPicture::Under under, QWidget* parent = nullptr)
      : QToolButton(parent), under_(under) {}

  int facesDrawn() const { return picture_.drawn(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  WidgetPicture picture_;
  WidgetPicture::Under under_;
};
