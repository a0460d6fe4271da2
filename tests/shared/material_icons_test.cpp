#include <QFontInfo>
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
