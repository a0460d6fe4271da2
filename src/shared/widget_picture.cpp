#include "shared/widget_picture.h"

#include <QEvent>
#include <QPainter>
#include <QStylePainter>
#include <QWidget>

void WidgetPicture::paint(QWidget* widget, const Look& look, const std::function<void(QStylePainter&)>& draw,
                          Under under) {
  if (picture_.isNull() || !(look == look_)) {
    QPixmap picture(look.size * look.ratio);
    picture.setDevicePixelRatio(look.ratio);
    if (under == Under::Transparent) picture.fill(Qt::transparent);
    // The widget's font, pen and style, as when it paints itself.
    QStylePainter painter(&picture, widget);
    draw(painter);
    painter.end();
    picture_ = picture;
    look_ = look;
    ++drawn_;
  }
  QPainter(widget).drawPixmap(0, 0, picture_);
}

bool WidgetPicture::changesFace(const QEvent* event) {
  switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::DynamicPropertyChange:
    case QEvent::LayoutDirectionChange:
      return true;
    default:
      return false;
  }
}
