/*
 * Drives the property selection screen with simulated clicks and typing, against the fixture's
 * data and a fake navigation. Each test opens the screen on one stored mission, acts on tiles,
 * chips and the price field, then reads the mission back through the repository or looks at the
 * navigation log. The data must exist before the screen opens, so the fixture prepares it and
 * tests that need a stored choice write it before calling open(). Events are processed after
 * actions whose effect reaches the widgets later.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "features/missions/bien_selector_screen.h"
#include "missions_fixture.h"
#include "shared/clickable_card.h"
#include "support/type_text.h"

namespace {

// Gives each test a client with five properties and an empty mission. The client prices DPE at 95
// against a global 110, so a test can tell which tariff was used, while Gaz has only its global
// 70.
class BienSelectorScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clientId = f.client("Martin", "Anne", R"([{"type_diagnostic":"DPE","prix_ht":95}])");
    // One property alone is in Grenoble, which lets a search for "greno" leave exactly one tile
    // out of five.
    for (int i = 0; i < 5; ++i) biens << f.bien(clientId, QString("rue %1").arg(i), i == 3 ? "Grenoble" : "Lyon");
    f.tarif("DPE", 110);
    f.tarif("Gaz", 70);
    id = f.mission(clientId, "MIS-1");
    nav = std::make_shared<FakeNavigation>();
  }
  // The screen is shown and its events are processed before it is returned, so callers can use the
  // tiles at once.
  std::unique_ptr<BienSelectorScreen> open() {
    auto s = std::make_unique<BienSelectorScreen>(f.scope, nav, id, clientId);
    s->resize(800, 900);
    s->show();
    QApplication::processEvents();
    return s;
  }
  void tap(QWidget* tile) {
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
    QApplication::processEvents();
  }
  MissionsFixture f;
  QString clientId, id;
  QStringList biens;
  std::shared_ptr<FakeNavigation> nav;
};

TEST_F(BienSelectorScreenTest, ThreeTilesThenSearch) {
  auto s = open();
  EXPECT_EQ(s->tiles().size(), 3);
  EXPECT_EQ(s->countLabel()->text(), QString::fromUtf8("3 sur 5 biens affichés · affinez avec la recherche"));
  // The title ends with a space while nothing is chosen; a check mark takes the place after it
  // once a tile is tapped.
  EXPECT_EQ(s->title(), "Choix du bien ");
  typeText(s->searchField(), "greno");
  QApplication::processEvents();
  EXPECT_EQ(s->tiles().size(), 1);
  EXPECT_EQ(s->countLabel()->text(), QString::fromUtf8("1 sur 5 biens affichés · affinez avec la recherche"));
}

TEST_F(BienSelectorScreenTest, ChooseTickPriceAndValidate) {
  auto s = open();
  tap(s->tiles()[0]);
  EXPECT_EQ(s->title(), QString::fromUtf8("Choix du bien ✓"));
  ASSERT_NE(s->chip("DPE"), nullptr);
  EXPECT_EQ(s->chip("DPE")->text(), QString::fromUtf8("DPE (95\u00A0€)"));  // the client's own tariff
  EXPECT_EQ(s->chip("Gaz")->text(), QString::fromUtf8("Gaz (70\u00A0€)"));
  EXPECT_EQ(s->chip("HAP")->text(), "HAP");
  QTest::mouseClick(s->chip("DPE"), Qt::LeftButton);
  QTest::mouseClick(s->chip("Gaz"), Qt::LeftButton);
  EXPECT_TRUE(s->chip("DPE")->isChecked());
  // 95 from the client plus 70 from the global tariffs.
  EXPECT_EQ(s->priceField()->text(), "165");
  // The field already holds the proposed 165, so it is emptied before typing.
  s->priceField()->clear();
  typeText(s->priceField(), "250,5");
  QTest::mouseClick(s->validateButton(), Qt::LeftButton);
  EXPECT_EQ(nav->log, QStringList{"pop"});
  const Mission m = *f.repo().byId(id);
  const auto stored = parseMissionBiens(m.biens);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].diagnostics, (QStringList{"DPE", "Gaz"}));
  EXPECT_EQ(stored[0].prixHt, 250.5);
  // Validating also updates the mission's total, not just the stored list of properties.
  EXPECT_EQ(m.prixHtTotal, 250.5);
}

TEST_F(BienSelectorScreenTest, ARefreshLeavesTheTypedPriceAsTyped) {
  auto s = open();
  tap(s->tiles()[0]);
  QTest::mouseClick(s->chip("DPE"), Qt::LeftButton);
  s->priceField()->clear();
  typeText(s->priceField(), "250,50");
  // The window may lose the keyboard while the user types (another window, a message).
  s->priceField()->clearFocus();
  // The tariff is written straight to the database, behind the screen's back, so only a refresh
  // can bring 99 to the chip.
  f.db().db().execute("UPDATE clients SET tarifs_client = ? WHERE id = ?",
                      {R"([{"type_diagnostic":"DPE","prix_ht":99}])", clientId});
  QApplication::processEvents();
  EXPECT_EQ(s->chip("DPE")->text(), QString::fromUtf8("DPE (99\u00A0€)")) << "the page followed the write";
  EXPECT_EQ(s->priceField()->text(), "250,50");
  QTest::mouseClick(s->chip("Gaz"), Qt::LeftButton);
  // The new client tariff counts: 99 for DPE plus 70 for Gaz replaces the typed text.
  EXPECT_EQ(s->priceField()->text(), "169") << "a ticked diagnostic still proposes its price";
}

TEST_F(BienSelectorScreenTest, UntickingTheSelectedPropertyStoresNothing) {
  // The fifth property would be outside the first three tiles if the selection did not move it to
  // the front.
  f.repo().setBiens(id, {MissionBien(biens[4], {"DPE"}, 120.0)});
  auto s = open();
  EXPECT_EQ(s->priceField()->text(), "120,0");
  EXPECT_TRUE(s->tiles()[0]->property("selected").toBool());  // selected first
  tap(s->tiles()[0]);
  EXPECT_FALSE(s->chip("DPE")->isVisible());
  s->validate();
  // An empty choice is stored as an empty JSON list, and the earlier 120 is gone from the total.
  EXPECT_EQ(f.repo().byId(id)->biens, "[]");
  EXPECT_EQ(f.repo().byId(id)->prixHtTotal, 0.0);
}

// The mission is stored: a choice left by the back arrow is stored as "Valider" stores it.
TEST_F(BienSelectorScreenTest, BackKeepsTheChoiceAndCreateOpensThePropertyForm) {
  auto s = open();
  const QString chosen = s->tiles()[1]->property("bienId").toString();
  tap(s->tiles()[1]);
  QTest::mouseClick(s->chip("DPE"), Qt::LeftButton);
  s->backButton()->click();
  const QString stored = f.repo().byId(id)->biens;
  EXPECT_TRUE(stored.contains(chosen)) << stored.toStdString();
  EXPECT_TRUE(stored.contains("DPE")) << stored.toStdString();
  for (QToolButton* b : s->findChildren<QToolButton*>())
    if (b->toolTip() == QString::fromUtf8("Créer un bien")) QTest::mouseClick(b, Qt::LeftButton);
  bool created = false;
  // The route carries the client and the choix=1 flag; the log is searched because going back has
  // added its own entry.
  for (const QString& l : nav->log) created |= l == "push /biens/nouveau?client=" + clientId + "&choix=1";
  EXPECT_TRUE(created) << nav->log.join(" | ").toStdString();
}

// A property made from the choice comes back to the mission, chosen.
TEST_F(BienSelectorScreenTest, APropertyMadeFromTheChoiceComesBackChosen) {
  auto s = open();
  for (QToolButton* b : s->findChildren<QToolButton*>())
    if (b->toolTip() == QString::fromUtf8("Créer un bien")) QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_EQ(nav->pending.size(), 1);
  // The property is created first, then its id is handed back as the result of the page still
  // pending in the navigation.
  const QString made = f.bien(clientId, "rue 9", "Nîmes");
  nav->closeLast(made);
  EXPECT_TRUE(s->selection().isSelected(made));
  s->validate();
  EXPECT_TRUE(f.repo().byId(id)->biens.contains(made));
}

}  // namespace
