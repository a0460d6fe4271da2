#include <QFile>
#include <QFontInfo>
#include <QHash>
#include <QRegularExpression>
#include <QImage>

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
  EXPECT_EQ(QFontInfo(MaterialIcons::font(24)).family(), MaterialIcons::family());
  const QImage img = MaterialIcons::pixmap("settings", 24, Qt::black).toImage();
  int inked = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 128;
  // a gear covers a good part of its box; a missing glyph box or nothing would not
  EXPECT_GT(inked, img.width() * img.height() / 5);
}

TEST(MaterialIcons, EveryNameOfTheFontsMapResolves) {
  QFile map(QStringLiteral(":/fonts/material_icons_codepoints.scss"));
  ASSERT_TRUE(map.open(QIODevice::ReadOnly));
  static const QRegularExpression pair(QStringLiteral("\"([a-z0-9_]+)\":\\s*([0-9a-fA-F]+)"));
  QHash<QString, uint> expected;
  for (auto it = pair.globalMatch(QString::fromUtf8(map.readAll())); it.hasNext();) {
    const auto m = it.next();
    expected.insert(m.captured(1), m.captured(2).toUInt(nullptr, 16));
  }
  ASSERT_GT(expected.size(), 2000);
  int wrong = 0;
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    const char32_t cp = it.value();
    if (MaterialIcons::glyph(it.key()) != QString::fromUcs4(&cp, 1)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(MaterialIcons::glyph("10k"), QString(QChar(0xE951)));
}
