/*
 * Checks the icon font from the name table down to the drawn pixels. The code point map built in
 * as a resource is the reference for the two tests that sweep the font by name. The last two tests
 * follow a start list: recordStartIcons() begins a start, pixmap() calls are noted until
 * endStartIcons() writes them down, and prepareStartIcons() draws the listed icons for later
 * pixmap() calls. The start is state shared through static calls, so both of these tests close it
 * before they finish.
 */
#include <QFile>
#include <QFontInfo>
#include <QHash>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

#include "shared/material_icons.h"

TEST(MaterialIcons, NamesResolveToTheFontsCodePoints) {
  EXPECT_EQ(MaterialIcons::glyph("dashboard"), QString(QChar(0xE871)));
  EXPECT_EQ(MaterialIcons::glyph("settings"), QString(QChar(0xE8B8)));
  EXPECT_TRUE(MaterialIcons::has("arrow_back"));
  EXPECT_FALSE(MaterialIcons::has("no_such_icon"));
  EXPECT_TRUE(MaterialIcons::glyph("no_such_icon").isEmpty());
}

TEST(MaterialIcons, FontIsBuiltInAndDrawsTheIcon) {
  // QFontInfo tells the family really matched, while QFont would only repeat the one asked for, so
  // a font that failed to load shows up here.
  EXPECT_EQ(QFontInfo(MaterialIcons::font(24)).family(), MaterialIcons::family());
  const QImage img = MaterialIcons::pixmap("settings", 24, Qt::black).toImage();
  // Counts the pixels more than half opaque. For a 24 by 24 image the bound below is 576 / 5 =
  // 115, so at least 116 are needed.
  int inked = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 128;
  // a gear covers a good part of its box; a missing glyph box or nothing would not
  EXPECT_GT(inked, img.width() * img.height() / 5);
}

// Pages make the same icons card after card: each is drawn once and handed out again.
TEST(MaterialIcons, AnIconAskedForAgainIsTheOneAlreadyDrawn) {
  const QColor green(0x2E, 0x7D, 0x32);
  const QPixmap first = MaterialIcons::pixmap("straighten", 24, green);
  // Copies of a pixmap share their cache key. One drawn again would have another key even with
  // equal pixels, so this tells a reused icon from a redrawn one.
  EXPECT_EQ(MaterialIcons::pixmap("straighten", 24, green).cacheKey(), first.cacheKey());
  // Compared by pixels because a QIcon may hand out a pixmap of its own.
  EXPECT_EQ(MaterialIcons::icon("straighten", 24, green).pixmap(QSize(24, 24)).toImage(), first.toImage());
  // Each of these differs from the first in one thing only: colour, size, then name.
  for (const QPixmap& other : {MaterialIcons::pixmap("straighten", 24, Qt::red), MaterialIcons::pixmap("straighten", 20, green),
                               MaterialIcons::pixmap("delete_outline", 24, green)})
    EXPECT_NE(other.cacheKey(), first.cacheKey());
}

TEST(MaterialIcons, EveryNameOfTheFontsMapResolves) {
  QFile map(QStringLiteral(":/fonts/material_icons_codepoints.scss"));
  ASSERT_TRUE(map.open(QIODevice::ReadOnly));
  // An entry such as "dashboard": e871 gives the name and, read in base 16, 0xE871.
  static const QRegularExpression pair(QStringLiteral("\"([a-z0-9_]+)\":\\s*([0-9a-fA-F]+)"));
  QHash<QString, uint> expected;
  for (auto it = pair.globalMatch(QString::fromUtf8(map.readAll())); it.hasNext();) {
    const auto m = it.next();
    expected.insert(m.captured(1), m.captured(2).toUInt(nullptr, 16));
  }
  // Without this a map that no longer matches the pattern would leave nothing to compare, and the
  // test would pass.
  ASSERT_GT(expected.size(), 2000);
  // Counted rather than expected one by one, so a broken table gives one failure instead of
  // thousands.
  int wrong = 0;
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    const char32_t cp = it.value();
    if (MaterialIcons::glyph(it.key()) != QString::fromUcs4(&cp, 1)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(MaterialIcons::glyph("10k"), QString(QChar(0xE951)));
}

// Every seventh icon of the font, at the sizes the pages use, in boxes off the
// pixel grid: the pixels of its text drawn centred on its ink.
TEST(MaterialIcons, PaintsAnIconAsItsTextIsDrawn) {
  QFile map(QStringLiteral(":/fonts/material_icons_codepoints.scss"));
  ASSERT_TRUE(map.open(QIODevice::ReadOnly));
  static const QRegularExpression pair(QStringLiteral("\"([a-z0-9_]+)\":"));
  QStringList names;
  for (auto it = pair.globalMatch(QString::fromUtf8(map.readAll())); it.hasNext();) names << it.next().captured(1);
  ASSERT_GT(names.size(), 2000);
  const QColor color(0x1E, 0x4D, 0x8C, 230);
  int compared = 0;
  // More than 2000 names in steps of seven give at least 286, and six sizes each make 1716
  // comparisons, above the 1500 asked for at the end.
  for (qsizetype i = 0; i < names.size(); i += 7)
    for (const int size : {16, 18, 20, 22, 24, 32}) {
      // The left edge is at 0.25 for 16 and 22, at 0 for 18 and 24, and at 0.5 for 20 and 32.
      const QRectF box(size % 3 * 0.25, 0.5, size, size + 1);
      QImage ours(size + 2, size + 2, QImage::Format_ARGB32_Premultiplied), text = ours;
      // A new QImage holds undefined pixels, so both must be cleared before they can be compared.
      ours.fill(Qt::transparent);
      text.fill(Qt::transparent);
      {
        // The braces end each painter before its image is read.
        QPainter p(&ours);
        MaterialIcons::paint(&p, box, names[i], color);
      }
      {
        QPainter p(&text);
        const QString g = MaterialIcons::glyph(names[i]);
        const QFont f = MaterialIcons::font(size);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(f);
        p.setPen(color);
        // drawText() takes the baseline's start, and the tight rectangle is relative to it. Ink
        // from (2, -20) to (22, 0) has its centre at (12, -10); in the 24 pixel box, centred on
        // (12, 13), the baseline then starts at (0, 23).
        p.drawText(box.center() - QFontMetricsF(f).tightBoundingRect(g).center(), g);
      }
      ASSERT_EQ(ours, text) << names[i].toStdString() << " " << size;
      ++compared;
    }
  EXPECT_GT(compared, 1500);
}

TEST(MaterialIcons, StartIconsDrawnAheadOnAnotherThreadAreHandedOutPixelForPixel) {
  QTemporaryDir dir;
  // The cache folder does not exist yet, so writing the list has to create it.
  const QString list = dir.filePath(QStringLiteral("cache/start-icons.txt"));
  const QColor blue(0x1E, 0x4D, 0x8C), red(0xBA, 0x1A, 0x1A, 200);
  // As the window's thread draws them by itself.
  const QImage settingsBlue = MaterialIcons::pixmap("settings", 24, blue).toImage();
  const QImage settingsRed = MaterialIcons::pixmap("settings", 24, red).toImage();
  const QImage closeRed = MaterialIcons::pixmap("close", 20, red).toImage();

  // A first start notes the icons it draws until its first frame, then writes them down.
  MaterialIcons::recordStartIcons(list);
  MaterialIcons::pixmap("settings", 24, blue);
  MaterialIcons::pixmap("close", 20, red);
  // A repeat, which must not add a third line to the list.
  MaterialIcons::pixmap("settings", 24, blue);
  MaterialIcons::endStartIcons();
  QFile written(list);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = written.readAll().split('\n');
  // Two lines also means no newline at the end, which would make split() return an empty third
  // part.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("settings 24 "));
  EXPECT_TRUE(lines[1].startsWith("close 20 "));

  // The next start draws them on another thread while its window is being built.
  MaterialIcons::recordStartIcons(list);
  int drawn = 0;
  const qreal dpr = qApp->devicePixelRatio();
  // join() comes before drawn is read, so the two threads never use it at the same time.
  std::thread([&] { drawn = MaterialIcons::prepareStartIcons(list, dpr); }).join();
  EXPECT_EQ(drawn, 2);
  // The count runs on across starts, so only its growth is compared.
  const int before = MaterialIcons::startIconsHandedOut();
  EXPECT_EQ(MaterialIcons::pixmap("settings", 24, blue).toImage(), settingsBlue);
  EXPECT_EQ(MaterialIcons::pixmap("close", 20, red).toImage(), closeRed);
  EXPECT_EQ(MaterialIcons::startIconsHandedOut(), before + 2);
  // Another colour or size is drawn here.
  EXPECT_EQ(MaterialIcons::pixmap("settings", 24, red).toImage(), settingsRed);
  // The list holds this icon at 20 only, so 24 must not be served from it.
  EXPECT_EQ(MaterialIcons::pixmap("close", 24, red).size(), QSize(24, 24) * dpr);
  EXPECT_EQ(MaterialIcons::startIconsHandedOut(), before + 2);

  // After the first frame nothing drawn ahead is handed out any more.
  MaterialIcons::endStartIcons();
  EXPECT_EQ(MaterialIcons::pixmap("settings", 24, blue).toImage(), settingsBlue);
  EXPECT_EQ(MaterialIcons::startIconsHandedOut(), before + 2);
}

TEST(MaterialIcons, DamagedStartListOrOneOfAnotherScreenDrawsNothing) {
  QTemporaryDir dir;
  const QString list = dir.filePath(QStringLiteral("start-icons.txt"));
  QFile file(list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Each line fails in its own way: a colour that is not hexadecimal, an unknown name, a negative
  // size, a pixel ratio of 3 where 1 is asked, missing fields, and nothing at all.
  file.write("settings 24 zz 1\nno_such_icon 24 ffffffffffffffff 1\nsettings -3 ffffffffffffffff 1\n"
             "settings 24 ffffffffffffffff 3\nsettings 24\n\n");
  // Closing flushes the buffered text to disk, where prepareStartIcons() reads it.
  file.close();
  MaterialIcons::recordStartIcons(list);
  EXPECT_EQ(MaterialIcons::prepareStartIcons(list, 1.0), 0);
  EXPECT_EQ(MaterialIcons::prepareStartIcons(dir.filePath(QStringLiteral("missing.txt")), 1.0), 0);
  // Ends the start while the temporary folder still exists, so it does not run on into another
  // test.
  MaterialIcons::endStartIcons();
}
