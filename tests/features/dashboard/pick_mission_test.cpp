/*
 * Tests the sheet that lets the user pick a mission: the order of its rows, the answers it hands
 * to a callback, and the variant that reads missions from the database of a provider scope. Rows
 * are built from missions sorted by missionsForPicker(), and a click, a dismissal or an empty list
 * reports through the callback, unless the calling widget has been deleted.
 */
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "features/dashboard/tools/pick_mission.h"
#include "features/missions/missions_repository.h"
#include "shared/bottom_sheet.h"
#include "shared/snack_bar.h"
#include "support/main_db_fixture.h"
#include "support/sheet_rows.h"
#include "support/own_style_sheets.h"

namespace {

Mission missionIn(QString id, QString statut, QString reference = {}) {
  Mission m;
  m.id = std::move(id);
  m.statut = std::move(statut);
  m.reference = std::move(reference);
  return m;
}

QStringList idsOf(const std::vector<Mission>& missions) {
  QStringList out;
  for (const Mission& m : missions) out << m.id;
  return out;
}

// The split is stable: Planifiée, Brouillon and En cours move ahead, Terminée and Annulée follow,
// and neither group is sorted further.
TEST(PickMissionTest, OpenMissionsFirstEachGroupInListOrder) {
  const std::vector<Mission> missions{missionIn("t1", "Terminée"), missionIn("p1", "Planifiée"),
                                      missionIn("a1", "Annulée"),  missionIn("b1", "Brouillon"),
                                      missionIn("t2", "Terminée"), missionIn("e1", "En cours")};
  EXPECT_EQ(idsOf(missionsForPicker(missions)), QStringList({"p1", "b1", "e1", "t1", "a1", "t2"}));
  EXPECT_TRUE(missionsForPicker({}).empty());
}

TEST(PickMissionTest, ChosenDismissedOrNoMission) {
  QWidget window;
  window.resize(800, 600);
  window.show();

  // Two levels tell three states apart: outer empty means the callback has not run, inner empty
  // means it ran without a choice, and otherwise it holds the chosen id.
  std::optional<std::optional<QString>> answer;
  auto record = [&](std::optional<QString> id) { answer = id; };

  // With no missions the callback runs before pickMission() returns, and a message replaces the
  // sheet.
  pickMission(&window, {}, record);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), "Aucune mission — créez-en une d'abord.");
  EXPECT_EQ(window.findChild<BottomSheet*>(), nullptr);

  const std::vector<Mission> missions{missionIn("done", "Terminée", "REF-1"), missionIn("todo", "Planifiée")};
  answer.reset();
  pickMission(&window, missions, record);
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  EXPECT_EQ(ownStyleSheets(sheet).join('\n').toStdString(), "");
  const QList<QPushButton*> rows = sheet->findChildren<QPushButton*>();
  ASSERT_EQ(rows.size(), 2);
  // The open mission comes first although it was passed second. An empty reference is replaced by
  // a fixed text.
  EXPECT_EQ(rows[0]->text(), "Mission sans référence · Planifiée");
  EXPECT_EQ(rows[1]->text(), "REF-1 · Terminée");
  rows[1]->click();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, QString("done"));
  // The closed sheet lingers until its deletion is processed. Without this wait, the next
  // findChild() could return it instead of the new sheet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<BottomSheet*>() == nullptr; }, 2000));

  answer.reset();
  pickMission(&window, missions, record);
  sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  // Dismissing answers at once with an empty choice, so no wait is needed before the check.
  QTest::keyClick(sheet, Qt::Key_Escape);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);
}

TEST(PickMissionTest, NoAnswerOnceTheCallerIsGone) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  // A child of the window, so it can be deleted while the window and the sheet it carries live on.
  auto* caller = new QWidget(&window);
  bool answered = false;
  pickMission(caller, {missionIn("m", "Planifiée")}, [&](std::optional<QString>) { answered = true; });
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  delete caller;
  // Result 0 would otherwise choose the only row, so silence here is due to the deleted caller.
  sheet->done(0);
  EXPECT_FALSE(answered);
}

TEST(PickMissionTest, ReadsTheLiveMissionsOfTheScope) {
  MainDbFixture main;
  auto db = std::make_shared<DriftDb>(main.path());
  ProviderScope scope;
  // The override must be in place before pickMission() reads the scope. The same database object
  // receives the mission below.
  scope.override(driftDbProvider, db);
  MissionsCompanion m;
  m.clientId = QString("c1");
  m.reference = QString("MIS-1");
  const QString id = MissionsRepository(*db).create(m).id;
  QWidget window;
  window.resize(800, 600);
  window.show();
  std::optional<std::optional<QString>> answer;
  pickMission(&window, scope, [&](std::optional<QString> chosen) { answer = chosen; });
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  const QList<QPushButton*> rows = sheet->findChildren<QPushButton*>();
  ASSERT_EQ(rows.size(), 1);
  // No status was set on creation, so "Brouillon" comes from the repository's default.
  EXPECT_EQ(rows[0]->text(), "MIS-1 · Brouillon");
  rows[0]->click();
  EXPECT_EQ(answer, std::optional<std::optional<QString>>(id));
}

}  // namespace
