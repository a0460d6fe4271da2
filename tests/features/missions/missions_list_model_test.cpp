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
