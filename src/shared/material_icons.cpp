#include "shared/material_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct IconFont {
  QString family;
  QHash<QString, char32_t> codepoints;
};

// The "name": hex pairs of the font's SCSS map. Read by hand: a regular
// expression took a few milliseconds of every start for its 2,000 lines.
QHash<QString, char32_t> parseCodepoints(const QByteArray& text) {
  QHash<QString, char32_t> out;
  out.reserve(text.count('\n'));
  const char* const end = text.constData() + text.size();
  auto nameChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (const char* quote = text.constData(); quote < end;) {
    quote = static_cast<const char*>(std::memchr(quote, '"', end - quote));
    if (!quote) break;
    const char* name = quote + 1;
    const char* p = name;
    while (p < end && nameChar(*p)) ++p;
    if (p == name || end - p < 2 || p[0] != '"' || p[1] != ':') {
      ++quote;
      continue;
    }
    const QString key = QString::fromLatin1(name, p - name);
    p += 2;
    while (p < end && space(*p)) ++p;
    const char* digits = p;
    quint64 value = 0;
    for (int d; p < end && (d = hexValue(*p)) >= 0; ++p) value = std::min<quint64>(value * 16 + d, 1ull << 32);
    if (p == digits) {
      ++quote;
      continue;
    }
    out.insert(key, value > 0xFFFFFFFFull ? 0 : char32_t(value));
    quote = p;
  }
  return out;
}

const IconFont& iconFont() {
  static const IconFont font = [] {
    IconFont f;
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    f.family = families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    QFile map(QStringLiteral(":/fonts/material_icons_codepoints.scss"));
    if (map.open(QIODevice::ReadOnly)) f.codepoints = parseCodepoints(map.readAll());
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
