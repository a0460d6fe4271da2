#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "features/missions/mission_card_delegate.h"
#include "features/missions/missions_list_model.h"
#include "features/missions/missions_screen.h"
#include "missions_fixture.h"
#include "shared/empty_state.h"
#include "shared/snack_bar.h"
#include "shared/unreadable_rows_banner.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

QStringList cardTitles(const MissionsListModel& m) {
  QStringList out;
  for (int i = 0; i < m.rowCount(); ++i) out << m.card(i).title;
  return out;
}

QPushButton* buttonIn(QWidget* root, const QString& text) {
  for (QPushButton* b : root->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

QDialog* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

class MissionsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString martin = f.client("Martin", "Anne");
    const QString bernard = f.client("Bernard");
    const QString lyon = f.bien(martin, "rue des Lilas", "Lyon");
    a = f.mission(martin, "MIS-A", "Brouillon", {MissionBien(lyon, {"DPE"}), MissionBien("x", {"Gaz"})});
    b = f.mission(bernard, "MIS-B", QString::fromUtf8("Terminée"));
    c = f.mission(bernard, "MIS-C", QString::fromUtf8("Annulée"));
    nav = std::make_shared<FakeNavigation>();
    screen = std::make_unique<MissionsScreen>(f.scope, nav);
    screen->resize(900, 800);
    screen->show();
    QApplication::processEvents();
  }
  MissionsFixture f;
  QString a, b, c;
  std::shared_ptr<FakeNavigation> nav;
  std::unique_ptr<MissionsScreen> screen;
};

TEST_F(MissionsScreenTest, DefaultsHideClosedMissions) {
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));
  EXPECT_EQ(screen->closedToggle()->text(), QString::fromUtf8("Afficher les missions clôturées (1)"));
  EXPECT_FALSE(screen->transferredToggle()->isVisible());
  EXPECT_FALSE(screen->resultCount()->isVisible());
  screen->closedToggle()->click();
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-B", "MIS-A"}));
}

TEST_F(MissionsScreenTest, SearchFindsADiagnosticOfTheSecondProperty) {
  typeText(screen->searchField(), "gaz");
  EXPECT_EQ(cardTitles(*screen->model()), QStringList{"MIS-A"});
  EXPECT_TRUE(screen->resultCount()->isVisible());
  EXPECT_EQ(screen->resultCount()->text(), QString::fromUtf8("1 résultat(s)"));
  screen->searchField()->setText("zzz");
  EXPECT_EQ(screen->model()->rowCount(), 0);
  EXPECT_TRUE(screen->emptyState()->isVisible());
  EXPECT_EQ(screen->emptyState()->title(), "Aucune mission");
}

TEST_F(MissionsScreenTest, SortChipsFlipAndSwitch) {
  QPushButton* client = screen->sortChip("client");
  QPushButton* updated = screen->sortChip("updated_at");
  EXPECT_TRUE(updated->isChecked());
  QTest::mouseClick(client, Qt::LeftButton);
  EXPECT_TRUE(client->isChecked());
  EXPECT_FALSE(updated->isChecked());
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));  // Bernard, Martin Anne
  QTest::mouseClick(client, Qt::LeftButton);
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-A", "MIS-C"}));
}

TEST_F(MissionsScreenTest, TransferredToggleShowsOnlyTransferred) {
  f.db().db().execute("UPDATE missions SET transferred_at = ?, owner_device_name = 'iPad' WHERE id = ?",
                      {QString("2026-03-01T10:00:00Z"), b});
  EXPECT_EVENTUALLY_TRUE(screen->transferredToggle()->isVisible());
  EXPECT_EQ(screen->transferredToggle()->text(), QString::fromUtf8("Afficher les missions transférées (1)"));
  screen->transferredToggle()->click();
  EXPECT_EQ(cardTitles(*screen->model()), QStringList{"MIS-B"});
  EXPECT_TRUE(screen->model()->card(0).transferred);
  screen->transferredToggle()->click();
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));
}

TEST_F(MissionsScreenTest, TappingACardOpensIt) {
  QListView* list = screen->list();
  const QRect r = list->visualRect(screen->model()->index(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.topLeft() + QPoint(40, 30));
  EXPECT_EQ(nav->log, QStringList{"push /missions/" + a});
}

TEST_F(MissionsScreenTest, CloreAsksThenCloses) {
  QListView* list = screen->list();
  const QRect r = list->visualRect(screen->model()->index(1));
  const QRect clore = screen->delegate()->cloreRect(r, screen->model()->card(1));
  ASSERT_FALSE(clore.isEmpty());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, clore.center());
  EXPECT_TRUE(nav->log.isEmpty());
  QDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->findChildren<QLabel*>().size() >= 2);
  QTest::mouseClick(buttonIn(dialog, "Clore"), Qt::LeftButton);
  EXPECT_EQ(f.repo().byId(a)->statut, QString::fromUtf8("Terminée"));
  EXPECT_EVENTUALLY_EQ(cardTitles(*screen->model()), QStringList{"MIS-C"});
  EXPECT_EQ(screen->closedToggle()->text(), QString::fromUtf8("Afficher les missions clôturées (2)"));
}

TEST_F(MissionsScreenTest, FloatingButtons) {
  QTest::mouseClick(buttonIn(screen.get(), "Nouvelle mission"), Qt::LeftButton);
  EXPECT_EQ(nav->log, QStringList{"push /missions/nouvelle"});
  QTest::mouseClick(buttonIn(screen.get(), "Mission GPS"), Qt::LeftButton);
  ASSERT_NE(SnackBar::current(screen.get()), nullptr);
  EXPECT_EQ(SnackBar::current(screen.get())->message(), "Mission GPS (cadastre) — arrive avec le module cadastre.");
}

}  // namespace

namespace {

TEST(MissionsScreenWithoutDatabaseTest, ShowsTheErrorInsteadOfThrowing) {
  ProviderScope scope;  // no database prepared by the start-up
  MissionsScreen screen(scope, std::make_shared<FakeNavigation>());
  EXPECT_TRUE(screen.errorLabel()->text().startsWith("Erreur : "));
  EXPECT_TRUE(screen.errorLabel()->text().contains("AppDatabase.init()"));
}

// One mission whose stored duration is not whole minutes: the others are listed, and
// a banner says which row is not.
TEST_F(MissionsScreenTest, UnreadableMissionIsLeftOutAndSaid) {
  auto* banner = screen->findChild<UnreadableRowsBanner*>("unreadableRows");
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isVisible());
  f.db().db().execute("UPDATE missions SET duree_estimee = 1.5 WHERE id = ?", {a});
  EXPECT_EVENTUALLY_EQ(titles(*screen->model()), QStringList{"MIS-C"});
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), QString::fromUtf8("Une ligne illisible n'est pas affichée : Ligne illisible dans missions : "
                                              "la colonne duree_estimee contient un nombre décimal : 1.5"));
  f.db().db().execute("UPDATE missions SET duree_estimee = 90 WHERE id = ?", {a});
  EXPECT_EVENTUALLY_EQ(titles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));
  EXPECT_FALSE(banner->isVisible());
}

}  // namespace
