#include "shared/font_warm_up.h"

#include <QFontDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shared/material_icons.h"
#include "shared/theme.h"

TEST(FontWarmUp, FontconfigAloneAnswersAsQtsFontDatabase) {
  // Exact names, another case, aliases that fontconfig's rules turn into an
  // installed family or into one that is not, and a family nowhere.
  for (const char* family : {"Roboto", "roboto", "DejaVu Sans", "Sans Serif", "sans-serif", "Monospace", "Helvetica",
                             "Arial", "Times New Roman", "Famille introuvable 42"}) {
    SCOPED_TRACE(family);
    EXPECT_EQ(fontconfigHasFamily(QString::fromUtf8(family)), QFontDatabase::hasFamily(QString::fromUtf8(family)));
  }
}

TEST(FontWarmUp, AnswersForTheThemesFamilyAndRegistersTheIconFont) {
  QTemporaryDir cache;
  FontWarmUp fonts;
  fonts.applicationCreated(cache.filePath(QStringLiteral("start-icons.txt")));
  EXPECT_EQ(fonts.themeFamilyInstalled(), QFontDatabase::hasFamily(themeFontFamily()));
  fonts.wait();
  EXPECT_TRUE(QFontDatabase::families().contains(MaterialIcons::family()));
  EXPECT_FALSE(MaterialIcons::glyph(QStringLiteral("dashboard")).isEmpty());
  MaterialIcons::endStartIcons();
}

TEST(FontWarmUp, EndsAfterFontconfigWhenNoApplicationFollows) {
  // A second copy of the program gives way before it makes its window.
  FontWarmUp fonts;
  EXPECT_EQ(fonts.themeFamilyInstalled(), QFontDatabase::hasFamily(themeFontFamily()));
  fonts.wait();
  fonts.wait();
}
