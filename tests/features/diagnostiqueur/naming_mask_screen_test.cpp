#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/naming_mask_screen.h"
#include "services/app_settings.h"
#include "shared/clock.h"
#include "shared/edit_session.h"
#include "shared/snack_bar.h"
#include "support/temp_documents.h"
#include "support/type_text.h"

namespace {

class NamingMaskScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 0))); }
  void TearDown() override { Clock::setNow({}); }
  QPushButton* chip(const QString& text) {
    for (QPushButton* b : screen->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }
  TempDocuments docs;
  std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>(AppSettings::load());
  std::unique_ptr<NamingMaskScreen> screen;
};

TEST_F(NamingMaskScreenTest, PreviewsWithNumber123AndTheHintWhenEmpty) {
  settings->setMissionNamingMask("");
  screen = std::make_unique<NamingMaskScreen>(settings);
  EXPECT_EQ(screen->mainField()->text(), "");
  EXPECT_EQ(screen->mainPreview()->text(), "Aperçu : MIS-2026-123") << "the hint without client cleans up";
  EXPECT_EQ(screen->defaultField()->text(), "MIS-[YYYY]-[NUM]");
  EXPECT_EQ(screen->defaultPreview()->text(), "Aperçu : MIS-2026-123");
  EXPECT_EQ(chip("[INITIALES] — initiales")->text(), "[INITIALES] — initiales");
  EXPECT_EQ(NamingMaskScreen::variables().size(), 10);
}

TEST_F(NamingMaskScreenTest, TypingInCapitalsChipsAndSaving) {
  screen = std::make_unique<NamingMaskScreen>(settings);
  screen->show();
  screen->mainField()->clear();
  typeText(screen->mainField(), "mis-[yyyy]");
  EXPECT_EQ(screen->mainField()->text(), "MIS-[YYYY]");
  EXPECT_EQ(screen->mainPreview()->text(), "Aperçu : MIS-2026");

  QTest::mouseClick(chip("[NUM] — numéro"), Qt::LeftButton);
  EXPECT_EQ(screen->mainField()->text(), "MIS-[YYYY][NUM]") << "with no tap yet, chips go to the main mask";
  QTest::mouseClick(screen->defaultField(), Qt::LeftButton);
  QTest::mouseClick(chip("[DD] — jour"), Qt::LeftButton);
  EXPECT_EQ(screen->defaultField()->text(), "MIS-[YYYY]-[NUM][DD]");
  EXPECT_EQ(screen->mainField()->text(), "MIS-[YYYY][NUM]");

  screen->defaultField()->setText("  abc-[num] ");
  QTest::mouseClick(screen->findChild<QPushButton*>("saveMasks"), Qt::LeftButton);
  EXPECT_EQ(settings->missionNamingMask(), "MIS-[YYYY][NUM]");
  EXPECT_EQ(settings->missionNamingMaskDefault(), "ABC-[NUM]");
  ASSERT_NE(SnackBar::current(screen.get()), nullptr);
  EXPECT_EQ(SnackBar::current(screen.get())->message(), "Masques enregistrés");
  EXPECT_TRUE(screen->isVisible()) << "saving does not close the screen";
}

// Typed, then left by any way out without "Enregistrer": what was typed is stored.
TEST_F(NamingMaskScreenTest, LeavingThePageKeepsWhatWasTyped) {
  screen = std::make_unique<NamingMaskScreen>(settings);
  screen->show();
  screen->mainField()->setFocus();
  screen->mainField()->clear();
  typeText(screen->mainField(), "dos-[num]");
  bool left = false;
  EditSession::leaveAll({screen.get()}, [&] { left = true; });
  EXPECT_TRUE(left);
  EXPECT_EQ(settings->missionNamingMask(), "DOS-[NUM]");
}

}  // namespace
