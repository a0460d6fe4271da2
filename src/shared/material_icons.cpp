/*
 * Turns icon names into glyphs of a bundled font, then into painted shapes, pixmaps and icons.
 * Drawing ends in paint(), which finds the glyph through a name table loaded on first use;
 * pixmap() puts a cache in front of it. A second store, shared between threads under a mutex,
 * holds images drawn ahead. It works only between recordStartIcons() and endStartIcons(), so
 * recording has to be on before prepareStartIcons() can store anything.
 */
#include "shared/material_icons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QRawFont>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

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
  // Each quote is tried as the start of a name. After a mismatch the search resumes one character
  // on, so a closing quote is tried too and fails on its empty name.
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
    // Capped at 2^32 so that a long run of digits can't wrap round to a plausible value. The
    // digits e88a give 14, 232, 3720, then 59530.
    for (int d; p < end && (d = hexValue(*p)) >= 0; ++p) value = std::min<quint64>(value * 16 + d, 1ull << 32);
    if (p == digits) {
      ++quote;
      continue;
    }
    // A value over 32 bits is stored as 0, and a repeated name keeps its last value.
    out.insert(key, value > 0xFFFFFFFFull ? 0 : char32_t(value));
    quote = p;
  }
  return out;
}

const IconFont& iconFont() {
  // A local static is initialised once even when two threads arrive together: the second waits for
  // the font and table to be complete.
  static const IconFont font = [] {
    IconFont f;
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A font that fails to load gives no families, hence the fixed name.
    f.family = families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    QFile map(QStringLiteral(":/fonts/material_icons_codepoints.scss"));
    if (map.open(QIODevice::ReadOnly)) f.codepoints = parseCodepoints(map.readAll());
    return f;
  }();
  return font;
}

// One icon as pixmap() draws it: name, size, colour and device pixel ratio.
QString startIconKey(const QString& name, int pixelSize, const QColor& color, qreal dpr) {
  // Serves both as lookup key and as a line of the list file, so prepareStartIcons() must be able
  // to split it at the spaces. Opaque white at 24 pixels and ratio 1 reads "settings 24
  // ffffffffffffffff 1".
  return QStringLiteral("%1 %2 %3 %4")
      .arg(name)
      .arg(pixelSize)
      .arg(color.rgba64(), 16, 16, QLatin1Char('0'))
      .arg(dpr);
}

// Drawn into an image, as any thread may: the pixels of pixmap().
QImage drawIcon(const QString& name, int pixelSize, const QColor& color, qreal dpr) {
  // Sized in device pixels: 24 at a ratio of 1.25 makes 30. With the ratio set on the image,
  // painting still uses coordinates from 0 to 24.
  QImage image(QSize(pixelSize, pixelSize) * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  // A new QImage holds uninitialised pixels.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  MaterialIcons::paint(&painter, QRectF(0, 0, pixelSize, pixelSize), name, color);
  return image;
}

// More would be a page drawing icons in a loop: the list stops there.
constexpr int kMostStartIcons = 64;

// Shared by the window's thread and the one drawing ahead: hold the mutex for every access to the
// other fields.
struct StartIcons {
  std::mutex mutex;
  bool recording = false;
  QString listFile;
  QStringList requested;  // in the order of the first request
  QHash<QString, QImage> drawn;
  // Counts calls served, not distinct icons, and is kept when the drawn images are dropped.
  int handedOut = 0;

  static StartIcons& instance() {
    static StartIcons icons;
    return icons;
  }
};

}  // namespace

QString MaterialIcons::family() { return iconFont().family; }

QString MaterialIcons::glyph(const QString& name) {
  const auto& map = iconFont().codepoints;
  auto it = map.constFind(name);
  if (it == map.constEnd()) return {};
  const char32_t cp = it.value();
  // A code point above U+FFFF becomes two QChars, so the string's length isn't always 1.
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
  {
    StartIcons& start = StartIcons::instance();
    std::lock_guard lock(start.mutex);
    if (start.recording) {
      const QString key = startIconKey(name, pixelSize, color, dpr);
      // Noted even when the icon was drawn ahead; otherwise the next list would lose it.
      if (!start.requested.contains(key) && start.requested.size() < kMostStartIcons) start.requested.append(key);
      const auto drawn = start.drawn.constFind(key);
      if (drawn != start.drawn.constEnd()) {
        ++start.handedOut;
        return QPixmap::fromImage(*drawn);
      }
    }
  }
  // Drawn once for each name, size, colour and ratio: pages make the same icons card after card.
  const QString key = QStringLiteral("materialIcon ") + startIconKey(name, pixelSize, color, dpr);
  QPixmap pm;
  if (QPixmapCache::find(key, &pm)) return pm;
  pm = QPixmap(QSize(pixelSize, pixelSize) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  // The temporary painter is destroyed at the end of this statement, so painting has ended before
  // the pixmap is cached and shared.
  paint(&*std::make_unique<QPainter>(&pm), QRectF(0, 0, pixelSize, pixelSize), name, color);
  QPixmapCache::insert(key, pm);
  return pm;
}

void MaterialIcons::paint(QPainter* painter, const QRectF& box, const QString& name, const QColor& color) {
  const QString g = glyph(name);
  // An unknown name draws nothing, which leaves pixmap() with a transparent picture of the full
  // size.
  if (g.isEmpty()) return;
  const int size = int(qMin(box.width(), box.height()));
  const QFont f = font(size);
  // The icon is one glyph of the font: drawn from its index, as drawText draws
  // it, without shaping its text twice (once for its ink, once to draw it).
  const QRawFont raw = QRawFont::fromFont(f);
  const QList<quint32> indexes = raw.glyphIndexesForString(g);
  // Index 0 is the font's missing glyph; drawText can then look in other fonts.
  const bool single = indexes.size() == 1 && indexes.first() != 0;
  // Centred on the drawn shape: the font's line metrics would push it off the box.
  // The ink as QFontMetricsF::tightBoundingRect gives it: down to the baseline at least.
  QRectF ink;
  if (single) {
    const QRectF shape = raw.boundingRect(indexes.first());
    // Coordinates are relative to the baseline, with y growing downwards. A shape from -20 to -2
    // is taken as reaching 0, which moves its centre from -11 to -10.
    ink = QRectF(shape.topLeft(), QPointF(qMax<qreal>(0, shape.right()), qMax<qreal>(0, shape.bottom())));
  } else {
    ink = QFontMetricsF(f).tightBoundingRect(g);
  }
  // With a 24 pixel box and ink from (2, -20) to (22, 0), the centres are (12, 12) and (12, -10),
  // so the baseline starts at (0, 22).
  const QPointF baseline = box.center() - ink.center();
  painter->save();
  painter->setRenderHint(QPainter::TextAntialiasing);
  painter->setFont(f);
  painter->setPen(color);
  if (single) {
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(indexes);
    run.setPositions({QPointF()});
    painter->drawGlyphRun(baseline, run);
  } else {
    painter->drawText(baseline, g);
  }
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
  // A selected item shows the second colour even when it isn't checked.
  icon.addPixmap(pixmap(name, pixelSize, on), QIcon::Selected, QIcon::Off);
  return icon;
}

void MaterialIcons::recordStartIcons(const QString& listFile) {
  StartIcons& start = StartIcons::instance();
  std::lock_guard lock(start.mutex);
  start.recording = true;
  start.listFile = listFile;
  start.requested.clear();
}

int MaterialIcons::prepareStartIcons(const QString& listFile, qreal devicePixelRatio) {
  QFile list(listFile);
  // Without a list, nothing is drawn ahead and pixmap() draws each icon itself.
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
  int count = 0;
  for (const QByteArray& line : list.readAll().split('\n')) {
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 4 || count >= kMostStartIcons) continue;
    bool sizeOk = false, colorOk = false, dprOk = false;
    const QString name = QString::fromLatin1(parts[0]);
    const int size = parts[1].toInt(&sizeOk);
    const QColor color = QColor::fromRgba64(QRgba64::fromRgba64(parts[2].toULongLong(&colorOk, 16)));
    const qreal dpr = parts[3].toDouble(&dprOk);
    // The ratio is part of the key, so an icon listed for another ratio could not be matched. The
    // size limit bounds the memory a damaged list can ask for.
    if (!sizeOk || !colorOk || !dprOk || size <= 0 || size > 512 || dpr != devicePixelRatio || !has(name)) continue;
    // Drawn before the lock is taken, so pixmap() on the window's thread doesn't wait for it.
    QImage image = drawIcon(name, size, color, dpr);
    StartIcons& start = StartIcons::instance();
    std::lock_guard lock(start.mutex);
    if (!start.recording) break;  // the first frame is already shown
    start.drawn.insert(startIconKey(name, size, color, dpr), std::move(image));
    ++count;
  }
  return count;
}

void MaterialIcons::endStartIcons() {
  QString listFile;
  QByteArray text;
  {
    StartIcons& start = StartIcons::instance();
    std::lock_guard lock(start.mutex);
    // A second call, or one without recording, leaves the file alone.
    if (!start.recording) return;
    start.recording = false;
    start.drawn.clear();
    listFile = start.listFile;
    // Copied under the lock so that the slower file work below runs without it.
    text = start.requested.join(QLatin1Char('\n')).toLatin1();
  }
  QFile old(listFile);
  if (old.open(QIODevice::ReadOnly) && old.readAll() == text) return;
  // Closed before the replacement, since Windows may refuse to replace an open file.
  old.close();
  QDir().mkpath(QFileInfo(listFile).absolutePath());
  // QSaveFile writes to a temporary file and replaces the list on commit, so a failed write keeps
  // the old one.
  QSaveFile file(listFile);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(text);
    file.commit();
  }
}

int MaterialIcons::startIconsHandedOut() {
  StartIcons& start = StartIcons::instance();
  std::lock_guard lock(start.mutex);
  return start.handedOut;
}
