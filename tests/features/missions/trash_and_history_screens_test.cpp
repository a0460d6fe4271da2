/*
 * Runs the trash page and the audit log page over a fixture database and compares what they show.
 * Each test writes rows through a repository, the log or plain SQL, builds the page, then reads
 * its visible labels or looks up its child widgets by name. Changes that reach a page later are
 * waited for, while results expected at once are checked without a wait, so the tests also fix
 * when a page updates.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "data/db/audit_log.h"
#include "features/missions/audit_log_screen.h"
#include "features/missions/corbeille_screen.h"
#include "missions_fixture.h"
#include "shared/empty_state.h"
#include "support/wait_for.h"

namespace {

// Lets pending events run first, so that queued updates are in the labels. A widget counts as
// visible only when its parents are shown too, so a page that was not shown gives an empty list.
QStringList labels(QWidget* w) {
  QApplication::processEvents();
  QStringList out;
  for (QLabel* l : w->findChildren<QLabel*>())
    if (l->isVisible() && !l->text().isEmpty()) out << l->text();
  return out;
}

TEST(CorbeilleScreenTest, ListsAndRestores) {
  MissionsFixture f;
  const QString c = f.client("Martin", "Anne");
  const QString gone = f.client("Oublié");
  const QString a = f.mission(c, "MIS-A", QString::fromUtf8("Planifiée"));
  const QString b = f.mission(gone, "");
  f.repo().softDelete(a);
  f.repo().softDelete(b);
  // A known deletion time, so that the text expected below can be worked out.
  f.db().db().execute("UPDATE missions SET deleted_at = '2026-03-05T09:30:00.000000Z' WHERE id = ?", {a});
  // A date that can't be parsed must not keep the tile from showing.
  f.db().db().execute("UPDATE missions SET deleted_at = 'illisible' WHERE id = ?", {b});
  ClientsRepository(f.db()).softDelete(gone);
  CorbeilleScreen screen(f.scope, std::make_shared<FakeNavigation>());
  screen.resize(800, 600);
  screen.show();
  EXPECT_EVENTUALLY_TRUE(labels(&screen).contains("MIS-A"));
  const QStringList t = labels(&screen);
  EXPECT_TRUE(t.contains("Brouillon"));
  // Computed through the local zone, as the page shows local time: 09:30 UTC reads 10:30 on a
  // machine one hour ahead.
  const QString when = QDateTime(QDate(2026, 3, 5), QTime(9, 30), Qt::UTC).toLocalTime().toString("dd/MM/yyyy 'à' HH:mm");
  EXPECT_TRUE(t.contains(QString::fromUtf8("Martin Anne\nSupprimé le ") + when));
  // the client of b is gone: only the deletion line
  bool onlyDeletion = false;
  for (const QString& s : t) onlyDeletion |= s.startsWith(QString::fromUtf8("Supprimé le "));
  EXPECT_TRUE(onlyDeletion);

  QPushButton* restore = nullptr;
  for (QPushButton* p : screen.findChildren<QPushButton*>())
    if (p->text() == "Restaurer" && p->isVisible()) {
      restore = p;
      break;
    }
  // Stops here, as the click below needs a real button.
  ASSERT_NE(restore, nullptr);
  QTest::mouseClick(restore, Qt::LeftButton);
  // Looked up right after the click, with no wait: the dialog has to open without blocking, or
  // mouseClick would not return.
  auto* dialog = screen.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  // The confirming button has the same text as those of the tiles, so the search stays inside the
  // dialog.
  for (QPushButton* p : dialog->findChildren<QPushButton*>())
    if (p->text() == "Restaurer") QTest::mouseClick(p, Qt::LeftButton);
  // Both missions were in the trash, so one live row means that one click restored one mission.
  const int live = f.db().db().scalar("SELECT count(*) FROM missions WHERE deleted_at IS NULL").toInt();
  EXPECT_EQ(live, 1);
}

// The trash follows its rows in place: a write of a mission outside it, or of a
// client none of its missions names, changes nothing; a mission deleted adds its tile,
// the others staying; hidden, the page waits until shown.
TEST(CorbeilleScreenTest, FollowsItsRowsInPlace) {
  MissionsFixture f;
  const QString c = f.client("Martin", "Anne");
  const QString a = f.mission(c, "MIS-A");
  const QString live = f.mission(c, "MIS-LIVE");
  const QString later = f.mission(c, "MIS-LATER");
  f.repo().softDelete(a);
  CorbeilleScreen screen(f.scope, std::make_shared<FakeNavigation>());
  screen.resize(800, 600);
  screen.show();
  EXPECT_EVENTUALLY_TRUE(labels(&screen).contains("MIS-A"));
  QWidget* tile = screen.findChild<QWidget*>("trashTile");
  // Both counts are taken once the first load is done: builds must stay the same to the end,
  // passes goes up by one for the renamed client.
  const int builds = screen.builds();
  const int passes = screen.passes();
  f.db().db().execute("UPDATE missions SET notes = 'x' WHERE id = ?", {live});
  f.client("Autre");
  // That nothing happens can't be waited for, so this leaves time for a wrong update to show.
  QTest::qWait(5);
  EXPECT_EQ(screen.findChild<QWidget*>("trashTile"), tile);
  EXPECT_EQ(screen.passes(), passes) << "nothing it shows was written";
  // Its mission's client renamed: that tile only is made again.
  f.db().db().execute("UPDATE clients SET nom = 'Moreau' WHERE id = ?", {c});
  EXPECT_EVENTUALLY_TRUE(labels(&screen).join(' ').contains("Moreau"));
  EXPECT_EQ(screen.passes(), passes + 1);
  // The rename replaced the tile, so the old pointer can't be used any more.
  tile = screen.findChild<QWidget*>("trashTile");

  f.repo().softDelete(later);
  EXPECT_EVENTUALLY_TRUE(labels(&screen).contains("MIS-LATER"));
  // The same pointer is still there: the new tile came beside it without remaking it.
  EXPECT_TRUE(screen.findChildren<QWidget*>("trashTile").contains(tile));
  EXPECT_EQ(screen.builds(), builds);

  screen.hide();
  f.repo().softDelete(live);
  QTest::qWait(5);
  EXPECT_EQ(screen.findChildren<QWidget*>("trashTile").size(), 2);
  screen.show();
  // No wait here: showing the page must itself catch up on the deletion made while it was hidden.
  EXPECT_EQ(screen.findChildren<QWidget*>("trashTile").size(), 3);
}

TEST(CorbeilleScreenTest, EmptyTrash) {
  MissionsFixture f;
  CorbeilleScreen screen(f.scope, std::make_shared<FakeNavigation>());
  // The page is not shown, so its empty state has to be there once it is built.
  auto* empty = screen.findChild<EmptyState*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), QString::fromUtf8("La corbeille est vide."));
  EXPECT_EQ(empty->message(), "");
}

TEST(AuditLogScreenTest, RowsOfOneMission) {
  MissionsFixture f;
  AuditLog log(f.db());
  // The new value is passed before the old one: this row reads "Avant : Planifiée" and "Après : En
  // cours".
  log.logChange("m1", "statut", "m1", QString::fromUtf8("En cours"), QString::fromUtf8("Planifiée"));
  log.logChange("m1", "date_rdv", "m1", QVariant(), QString("2026-03-07"));
  log.logChange("m1", "notes", "m1", QString("Code 12"), QVariant());
  // A row of another mission, left out of the three for m1 and counted among the four of the whole
  // log.
  log.logChange("m2", "statut", "m2", QString("x"), QString("y"));
  AuditLogScreen screen(f.scope, nullptr, QString("m1"));
  screen.resize(800, 600);
  screen.show();
  EXPECT_EQ(screen.rowCount(), 3);
  const QStringList t = labels(&screen);
  EXPECT_TRUE(t.contains(QString::fromUtf8("missions · statut")));
  EXPECT_TRUE(t.contains(QString::fromUtf8("Avant : Planifiée")));
  EXPECT_TRUE(t.contains(QString::fromUtf8("Après : En cours")));
  EXPECT_TRUE(t.contains(QString::fromUtf8("Après : —")));
  EXPECT_TRUE(t.contains(QString::fromUtf8("Après : Code 12")));
  EXPECT_EQ(t.count(QString::fromUtf8("Avant : 2026-03-07")), 1);
  EXPECT_EQ(AuditLogScreen::shownTimestamp("2026-03-05T09:30:00Z"),
            QDateTime(QDate(2026, 3, 5), QTime(9, 30), Qt::UTC).toLocalTime().toString("dd/MM/yy\nHH:mm"));
  // A text that is no timestamp gives an empty string.
  EXPECT_EQ(AuditLogScreen::shownTimestamp("hier"), "");
  AuditLogScreen all(f.scope, nullptr, std::nullopt);
  EXPECT_EQ(all.title(), "Journal d'audit");
  EXPECT_EQ(all.rowCount(), 4);
}

TEST(AuditLogScreenTest, EmptyAndFailedReads) {
  MissionsFixture f;
  AuditLogScreen none(f.scope, nullptr, QString("jamais"));
  auto* empty = none.findChild<EmptyState*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), QString::fromUtf8("Aucune modification enregistrée"));
  EXPECT_EQ(empty->message(), QString::fromUtf8("Les changements de la mission apparaîtront ici."));
  AuditLogScreen noneAll(f.scope, nullptr, std::nullopt);
  EXPECT_EQ(noneAll.findChild<EmptyState*>()->message(), QString::fromUtf8("Les changements des missions apparaîtront ici."));

  ProviderScope broken;  // no database: the read fails and says so
  AuditLogScreen failed(broken, nullptr, QString("m1"));
  auto* error = failed.findChild<QLabel*>("auditError");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text().startsWith("Erreur : "));
}

}  // namespace
