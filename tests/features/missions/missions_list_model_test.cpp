#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "features/missions/mission_bien.h"
#include "features/missions/missions_list_model.h"

namespace {

Mission mission(const QString& id, const QString& client, const QString& stamp, const QString& bien = {}) {
  Mission m;
  m.id = id;
  m.reference = id.toUpper();
  m.clientId = client;
  m.updatedAt = stamp;
  if (!bien.isEmpty()) m.biens = encodeMissionBiens({MissionBien(bien, {"DPE"})});
  return m;
}

QStringList titles(const MissionsListModel& model) {
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i) out << model.card(i).title;
  return out;
}

TEST(MissionsListModelTest, PreparedTextsFollowTheData) {
  QHash<QString, Client> clients;
  Client c;
  c.id = "c1";
  c.nom = "Martin";
  c.updatedAt = "1";
  clients.insert(c.id, c);
  QHash<QString, Bien> biens;
  Bien b;
  b.id = "b1";
  b.ville = "Lyon";
  b.updatedAt = "1";
  biens.insert(b.id, b);
  std::vector<Mission> missions{mission("m2", "c1", "2", "b1"), mission("m1", "c9", "1")};

  MissionsListModel model;
  model.setSource(missions, clients, biens);
  model.setQuery({.search = "martin"});
  EXPECT_EQ(titles(model), QStringList{"M2"});

  // A renamed client is searched under its new name.
  clients["c1"].nom = "Bernard";
  clients["c1"].updatedAt = "2";
  model.setSource(missions, clients, biens);
  EXPECT_TRUE(titles(model).isEmpty());
  model.setQuery({.search = "bernard"});
  EXPECT_EQ(titles(model), QStringList{"M2"});

  // A moved property too, and its card shows the new town.
  biens["b1"].ville = "Grenoble";
  biens["b1"].updatedAt = "2";
  model.setSource(missions, clients, biens);
  model.setQuery({.search = "grenoble"});
  ASSERT_EQ(titles(model), QStringList{"M2"});
  EXPECT_TRUE(model.card(0).linesBeforeChips[1].text.contains("Grenoble"));

  // What was written counts, not its stamp: a rename that kept updated_at shows too.
  clients["c1"].nom = "Petit";
  model.setSource(missions, clients, biens);
  model.setQuery({.search = "petit"});
  EXPECT_EQ(titles(model), QStringList{"M2"});

  // A written mission is prepared again; a removed one is gone.
  missions[1].notes = "urgent";
  missions[1].updatedAt = "3";
  missions.erase(missions.begin());
  model.setSource(missions, clients, biens);
  model.setQuery({.search = "urgent"});
  EXPECT_EQ(titles(model), QStringList{"M1"});
  model.setQuery({});
  EXPECT_EQ(titles(model), QStringList{"M1"});
}

// Each card is measured once for a width; again only when its shape or the width changes.
TEST(MissionsListModelTest, CardHeightsAreKeptUntilTheShapeOrTheWidthChanges) {
  RowList<Mission> missions{mission("m1", "c1", "2"), mission("m2", "c1", "1")};  // m1 first
  const RowMap<Client> clients;
  const RowMap<Bien> biens;
  MissionsListModel model;
  model.setSource(missions, clients, biens);
  int measured = 0;
  auto height = [&](int row, int width) {
    return model.cardHeight(row, width, [&](const MissionCardShape& card) {
      ++measured;
      return 100 + 10 * card.linesAfterChips;
    });
  };
  EXPECT_EQ(height(0, 600), 100);
  EXPECT_EQ(height(1, 600), 100);
  model.setQuery({.search = "m"});  // a keystroke resets the model, not the heights
  model.setSource(missions, clients, biens);  // the same rows again
  EXPECT_EQ(height(0, 600) + height(1, 600), 200);
  EXPECT_EQ(measured, 2);

  // A longer reference is elided in the same height: the card is written again, not measured.
  Mission written = missions[1];
  written.reference = "MIS-2026-0002";
  missions.ptrs()[1] = std::make_shared<const Mission>(written);
  model.setSource(missions, clients, biens);
  EXPECT_EQ(model.card(1).title, "MIS-2026-0002");
  EXPECT_EQ(height(1, 600), 100);
  EXPECT_EQ(measured, 2);

  // An ordering party adds a line.
  written.donneurOrdre = "Notaire Durand";
  missions.ptrs()[1] = std::make_shared<const Mission>(written);
  model.setSource(missions, clients, biens);
  EXPECT_EQ(height(1, 600), 110);
  EXPECT_EQ(measured, 3);
  EXPECT_EQ(height(0, 900), 100);
  EXPECT_EQ(measured, 4);
}

}  // namespace

namespace {

// A change of the data patches the rows of the missions that changed: one updated
// mission is one dataChanged, a mission moved to the top is one row removed and one
// inserted, a mission gone is one row removed, a new one is one row inserted; the
// model is never reset for them, and every step keeps the rows right.
TEST(MissionsListModelTest, AChangeOfTheDataPatchesOnlyTheRowsThatChanged) {
  std::vector<Mission> missions;
  // Stamps sort as text, as the stored ones do.
  for (int i = 0; i < 6; ++i) missions.push_back(mission(QString("m%1").arg(i), "c1", QString("0%1").arg(9 - i)));
  MissionsListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.setSource(missions, {}, {});
  const int resets = model.resets();
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

  missions[3].notes = "Clé chez le gardien";
  model.setSource(missions, {}, {});
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 3);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 3);
  EXPECT_EQ(inserted.size() + removed.size() + reset.size(), 0);

  // Written again: the most recently updated comes first.
  Mission moved = missions[4];
  moved.updatedAt = "10";
  missions.erase(missions.begin() + 4);
  missions.insert(missions.begin(), moved);
  model.setSource(missions, {}, {});
  EXPECT_EQ(titles(model), QStringList({"M4", "M0", "M1", "M2", "M3", "M5"}));
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);

  missions.erase(missions.begin() + 2);
  model.setSource(missions, {}, {});
  EXPECT_EQ(titles(model), QStringList({"M4", "M0", "M2", "M3", "M5"}));
  EXPECT_EQ(removed.size(), 2);

  missions.insert(missions.begin(), mission("m9", "c1", "11"));
  model.setSource(missions, {}, {});
  EXPECT_EQ(titles(model), QStringList({"M9", "M4", "M0", "M2", "M3", "M5"}));
  EXPECT_EQ(inserted.size(), 2);
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(model.resets(), resets);

  // A new query lays the list out anew.
  model.setQuery({.search = "m2"});
  EXPECT_EQ(titles(model), QStringList({"M2"}));
  EXPECT_EQ(model.resets(), resets + 1);
  // Behind a search, a mission that comes to match is inserted where it belongs.
  missions[1].reference = "M2-bis";
  model.setSource(missions, {}, {});
  EXPECT_EQ(titles(model), QStringList({"M2-bis", "M2"}));
  EXPECT_EQ(model.resets(), resets + 1);
}

}  // namespace
