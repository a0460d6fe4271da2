#include "shared/material_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>

#include <memory>

namespace {

struct IconFont {
  QString family;
  QHash<QString, char32_t> codepoints;
};

const IconFont& iconFont() {
  static const IconFont font = [] {
    IconFont f;
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    f.family = families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    QFile map(QStringLiteral(":/fonts/material_icons_codepoints.scss"));
    if (map.open(QIODevice::ReadOnly)) {
      static const QRegularExpression line(QStringLiteral("\"([a-z0-9_]+)\":\\s*([0-9a-fA-F]+)"));
      auto it = line.globalMatch(QString::fromUtf8(map.readAll()));
      while (it.hasNext()) {
        const auto m = it.next();
        f.codepoints.insert(m.captured(1), char32_t(m.captured(2).toUInt(nullptr, 16)));
      }
    }
    return f;
  }();
  return font;
}

}  // namespace

QString MaterialIcons::family() { return iconFont().family; }

QString MaterialIcons::glyph(const QString& name) {
  const auto& map = iconFont().codepoints;
  auto it = map.constFind(name);
  if (it == map.constEnd()) return {};
  const char32_t cp = it.value();
  return QString::fromUcs4(&cp, 1);
}

QFont MaterialIcons::font(int pixelSize) {
  QFont f(family());
  f.setPixelSize(pixelSize);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

QPixmap MaterialIcons::pixmap(const QString& name, int pixelSize, const QColor& color) {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pm(QSize(pixelSize, pixelSize) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  paint(&*std::make_unique<QPainter>(&pm), QRectF(0, 0, pixelSize, pixelSize), name, color);
  return pm;
}

void MaterialIcons::paint(QPainter* painter, const QRectF& box, const QString& name, const QColor& color) {
  const QString g = glyph(name);
  if (g.isEmpty()) return;
  const int size = int(qMin(box.width(), box.height()));
  const QFont f = font(size);
  // Centred on the drawn shape: the font's line metrics would push it off the box.
  const QRectF ink = QFontMetricsF(f).tightBoundingRect(g);
  const QPointF baseline = box.center() - ink.center();
  painter->save();
  painter->setRenderHint(QPainter::TextAntialiasing);
  painter->setFont(f);
  painter->setPen(color);
  painter->drawText(baseline, g);
  painter->restore();
}

QIcon MaterialIcons::icon(const QString& name, int pixelSize, const QColor& color) {
  QIcon icon;
  icon.addPixmap(pixmap(name, pixelSize, color));
  return icon;
}

QIcon MaterialIcons::icon(const QString& name, int pixelSize, const QColor& normal, const QColor& on) {
  QIcon icon;
  icon.addPixmap(pixmap(name, pixelSize, normal), QIcon::Normal, QIcon::Off);
  icon.addPixmap(pixmap(name, pixelSize, on), QIcon::Normal, QIcon::On);
  icon.addPixmap(pixmap(name, pixelSize, on), QIcon::Selected, QIcon::Off);
  return icon;
}
