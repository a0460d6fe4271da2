#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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

namespace {

// Missions as a live list holds them: by rowid, handed out in the stored order
// (most recently updated first, then by rowid).
struct StoredMissions {
  std::map<int64_t, std::shared_ptr<const Mission>> byRowid;
  RowList<Mission> list;
  std::vector<int64_t> rowids;

  void put(int64_t rowid, const Mission& m) { byRowid[rowid] = std::make_shared<const Mission>(m); }
  const Mission& at(int64_t rowid) const { return *byRowid.at(rowid); }
  void publish() {
    std::vector<std::pair<int64_t, std::shared_ptr<const Mission>>> rows(byRowid.begin(), byRowid.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a.second->updatedAt.value_or(QString()) > b.second->updatedAt.value_or(QString());
    });
    list = RowList<Mission>();
    rowids.clear();
    for (const auto& [rowid, m] : rows) {
      list.ptrs().push_back(m);
      rowids.push_back(rowid);
    }
  }
};

// Two clients, Martin (c1) and Bernard (c2), and a property in Lyon (b1).
std::pair<QHash<QString, Client>, Bien> martinBernardAndLyon() {
  QHash<QString, Client> clientRows;
  for (const char* c : {"c1", "c2"}) {
    Client client;
    client.id = c;
    client.nom = QString(c) == "c1" ? "Martin" : "Bernard";
    client.updatedAt = "1";
    clientRows.insert(client.id, client);
  }
  Bien bien;
  bien.id = "b1";
  bien.ville = "Lyon";
  bien.updatedAt = "1";
  return {clientRows, bien};
}

// Writes followed row by row give the rows a model made afresh from the same lists
// gives, under every sort and filter; only the missions written (or whose client or
// property was) are prepared again, and the model is never reset for them.
TEST(MissionsListModelTest, WritesFollowedRowByRowMatchAFreshModel) {
  const auto [clientRows, bien] = martinBernardAndLyon();
  RowMap<Client> clients(clientRows);
  RowMap<Bien> biens(QHash<QString, Bien>{{"b1", bien}});
  StoredMissions stored;
  for (int i = 0; i < 12; ++i) {
    Mission m = mission(QString("m%1").arg(i), i % 2 ? "c1" : "c2", QString("0%1").arg(i % 5), i % 3 ? "" : "b1");
    if (i % 4 == 0) m.dateRdv = QString("2026-0%1-01").arg(1 + i % 9);
    if (i == 7) m.statut = "Terminée";
    stored.put(i + 1, m);
  }
  stored.publish();

  using Writes = MissionsListModel::Writes;
  struct Step {
    const char* name;
    std::function<Writes()> write;
  };
  auto edit = [&](int64_t rowid, const std::function<void(Mission&)>& change) {
    Mission m = stored.at(rowid);
    change(m);
    stored.put(rowid, m);
  };
  const std::vector<Step> steps{
      {"notes", [&] { edit(3, [](Mission& m) { m.notes = "Clé chez le gardien"; }); return Writes{{3}, {}, {}}; }},
      {"moved to the top", [&] { edit(5, [](Mission& m) { m.updatedAt = "09"; }); return Writes{{5}, {}, {}}; }},
      {"same stamp as others", [&] { edit(12, [](Mission& m) { m.updatedAt = "02"; }); return Writes{{12}, {}, {}}; }},
      {"closed", [&] { edit(2, [](Mission& m) { m.statut = "Terminée"; }); return Writes{{2}, {}, {}}; }},
      {"transferred", [&] { edit(4, [](Mission& m) { m.transferredAt = "2026-03-01T10:00:00Z"; }); return Writes{{4}, {}, {}}; }},
      {"inserted",
       [&] {
         stored.put(20, mission("m20", "c1", "03", "b1"));
         return Writes{{20}, {}, {}};
       }},
      {"deleted",
       [&] {
         stored.byRowid.erase(6);
         return Writes{{6}, {}, {}};
       }},
      {"two at once",
       [&] {
         edit(1, [](Mission& m) { m.updatedAt = "10"; });
         edit(9, [](Mission& m) { m.reference = "MIS-ZZ"; m.updatedAt = "00"; });
         return Writes{{1, 9}, {}, {}};
       }},
      {"client renamed",
       [&] {
         Client c = clients["c1"];
         c.nom = "Aubert";
         clients.ptrs().insert("c1", std::make_shared<const Client>(c));
         return Writes{{}, {"c1"}, {}};
       }},
      {"property moved",
       [&] {
         Bien b = biens["b1"];
         b.ville = "Grenoble";
         biens.ptrs().insert("b1", std::make_shared<const Bien>(b));
         return Writes{{}, {}, {"b1"}};
       }},
  };
  const std::vector<MissionsListQuery> queries{
      {},
      {.sortKey = "client", .ascending = true},
      {.sortKey = "date_rdv", .showClosed = true},
      {.search = "lyon"},
      {.showTransferred = true},
  };
  for (const MissionsListQuery& query : queries) {
    StoredMissions s = stored;
    QHash<QString, Client> clientsNow = clientRows;
    MissionsListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setQuery(query);
    model.setSource(stored.list, clients, biens, stored.rowids);
    const int resets = model.resets();
    for (const Step& step : steps) {
      const int prepared = model.prepared();
      const Writes writes = step.write();
      stored.publish();
      model.applyWrites(
          [&stored](int64_t rowid) -> const std::shared_ptr<const Mission>* {
            const auto it = stored.byRowid.find(rowid);
            return it == stored.byRowid.end() ? nullptr : &it->second;
          },
          clients, biens, writes);
      MissionsListModel fresh;
      fresh.setQuery(query);
      fresh.setSource(stored.list, clients, biens, stored.rowids);
      EXPECT_EQ(titles(model), titles(fresh)) << step.name << " / " << query.sortKey.toStdString();
      EXPECT_EQ(model.closedCount(), fresh.closedCount()) << step.name;
      EXPECT_EQ(model.transferredCount(), fresh.transferredCount()) << step.name;
      // A client or property reaches only its own missions.
      int concerned = writes.missions.size();
      if (!writes.clients.isEmpty() || !writes.biens.isEmpty())
        for (const Mission& m : stored.list)
          if (writes.clients.contains(m.clientId) || (writes.biens.contains("b1") && m.biens.contains("b1"))) ++concerned;
      EXPECT_LE(model.prepared() - prepared, concerned) << step.name;
    }
    EXPECT_EQ(model.resets(), resets);
    stored = s;
    clients = RowMap<Client>(clientsNow);
    biens = RowMap<Bien>(QHash<QString, Bien>{{"b1", bien}});
  }
}

// A write changes the rows of what it wrote and looks at no other: the rows it compares
// grow with the length of the list as a halving does, not as a walk. An update that keeps
// its place is one dataChanged; a row that moves leaves its place and comes in at its new
// one; nothing else is signalled.
TEST(MissionsListModelTest, AWriteLooksAtAFewRowsHoweverLongTheList) {
  using Writes = MissionsListModel::Writes;
  struct Signals {
    int changed = 0, inserted = 0, removed = 0, resets = 0;
    int firstInserted = -1;
    bool operator==(const Signals&) const = default;
  };
  struct Step {
    const char* name;
    Signals expected;
  };
  const std::vector<Step> steps{
      {"notes", {.changed = 1}},
      {"moved to the top", {.inserted = 1, .removed = 1, .firstInserted = 0}},
      {"inserted", {.inserted = 1, .firstInserted = -2}},
      {"deleted", {.removed = 1}},
      {"client of two missions renamed", {.changed = 2}},
  };
  std::map<int, std::vector<int>> lookedAt;  // by length of the list, per step
  for (const int n : {1000, 8000}) {
    SCOPED_TRACE(n);
    QHash<QString, Client> clientRows;
    for (const char* c : {"c1", "c2"}) {
      Client client;
      client.id = c;
      client.nom = c;
      client.updatedAt = "1";
      clientRows.insert(client.id, client);
    }
    RowMap<Client> clients(clientRows);
    const RowMap<Bien> biens;
    StoredMissions stored;
    auto stamp = [](int i) { return QString("%1").arg(i, 6, 10, QChar('0')); };
    for (int i = 1; i <= n; ++i)
      stored.put(i, mission(QString("m%1").arg(i), i == 10 || i == n - 10 ? "c2" : "c1", stamp(i)));
    stored.publish();
    MissionsListModel model;
    model.setSource(stored.list, clients, biens, stored.rowids);
    Signals seen;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++seen.changed; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first) {
      ++seen.inserted;
      seen.firstInserted = first;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++seen.removed; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++seen.resets; });
    auto edit = [&](int64_t rowid, const std::function<void(Mission&)>& change) {
      Mission m = stored.at(rowid);
      change(m);
      stored.put(rowid, m);
    };
    std::vector<std::function<Writes()>> writes{
        [&] {
          edit(n / 2, [](Mission& m) { m.notes = "Clé chez le gardien"; });
          return Writes{{n / 2}, {}, {}};
        },
        [&] {
          edit(n / 3, [](Mission& m) { m.updatedAt = "999999"; });
          return Writes{{n / 3}, {}, {}};
        },
        [&] {
          stored.put(n + 1, mission("new", "c1", stamp(n / 4) + "5"));
          return Writes{{n + 1}, {}, {}};
        },
        [&] {
          stored.byRowid.erase(n / 5);
          return Writes{{n / 5}, {}, {}};
        },
        [&] {
          Client c = clients["c2"];
          c.nom = "Aubert";
          clients.ptrs().insert("c2", std::make_shared<const Client>(c));
          return Writes{{}, {"c2"}, {}};
        },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(steps[i].name);
      seen = {};
      const int before = model.rowsLookedAt();
      const Writes w = writes[i]();
      stored.publish();
      model.applyWrites(
          [&stored](int64_t rowid) -> const std::shared_ptr<const Mission>* {
            const auto it = stored.byRowid.find(rowid);
            return it == stored.byRowid.end() ? nullptr : &it->second;
          },
          clients, biens, w);
      Signals expected = steps[i].expected;
      if (expected.firstInserted == -2) expected.firstInserted = seen.firstInserted;  // checked below by titles
      EXPECT_EQ(seen, expected);
      lookedAt[n].push_back(model.rowsLookedAt() - before);
      EXPECT_LE(lookedAt[n].back(), 64);
    }
    MissionsListModel fresh;
    fresh.setSource(stored.list, clients, biens, stored.rowids);
    EXPECT_EQ(titles(model), titles(fresh));
  }
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_LE(lookedAt[8000][i], lookedAt[1000][i] + 16) << steps[i].name << ": eight times the rows";
}

// The whole list read elsewhere and taken over after the first rows: a later write of a
// client or a property reaches every one of its missions, those shown first included.
TEST(MissionsListModelTest, AWholeReadTakenOverFollowsLaterClientAndPropertyWrites) {
  const auto [clientRows, bien] = martinBernardAndLyon();
  RowMap<Client> clients(clientRows);
  RowMap<Bien> biens(QHash<QString, Bien>{{"b1", bien}});
  StoredMissions stored;
  for (int i = 1; i <= 20; ++i)
    stored.put(i, mission(QString("m%1").arg(i), i % 2 ? "c1" : "c2", QString("%1").arg(i, 2, 10, QChar('0')),
                          i % 3 ? "" : "b1"));
  stored.publish();
  MissionsListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  RowList<Mission> first;
  for (size_t i = 0; i < 5; ++i) first.ptrs().push_back(stored.list.ptr(i));
  model.showFirstRows(first, std::vector<int64_t>(stored.rowids.begin(), stored.rowids.begin() + 5), clients, biens, 0, 0);
  model.adopt(std::move(*MissionsListModel::prepareAll(stored.list, clients, biens, stored.rowids)));
  ASSERT_EQ(model.rowCount(), 20);

  const auto rowOf = [&stored](int64_t rowid) -> const std::shared_ptr<const Mission>* {
    const auto it = stored.byRowid.find(rowid);
    return it == stored.byRowid.end() ? nullptr : &it->second;
  };
  Client c = clients["c1"];
  c.nom = "Aubert";
  clients.ptrs().insert("c1", std::make_shared<const Client>(c));
  model.applyWrites(rowOf, clients, biens, {{}, {"c1"}, {}});
  Bien b = biens["b1"];
  b.ville = "Grenoble";
  biens.ptrs().insert("b1", std::make_shared<const Bien>(b));
  model.applyWrites(rowOf, clients, biens, {{}, {}, {"b1"}});

  for (const auto& [search, expected] : std::vector<std::pair<QString, int>>{{"aubert", 10}, {"grenoble", 6}}) {
    model.setQuery({.search = search});
    MissionsListModel fresh;
    fresh.setQuery({.search = search});
    fresh.setSource(stored.list, clients, biens, stored.rowids);
    EXPECT_EQ(model.rowCount(), expected) << search.toStdString();
    EXPECT_EQ(titles(model), titles(fresh)) << search.toStdString();
  }
}

// A long list read and made ready elsewhere, then taken over: the window's thread looks
// at the rows shown first only (no mission walked, no sort); the rest comes in after
// them in one insertion. A search typed meanwhile is applied to what was read.
TEST(MissionsListModelTest, AWholeReadIsTakenOverWithoutWalkingIt) {
  const auto [clientRows, bien] = martinBernardAndLyon();
  RowMap<Client> clients(clientRows);
  RowMap<Bien> biens(QHash<QString, Bien>{{"b1", bien}});
  StoredMissions stored;
  constexpr int kCount = 2000;
  for (int i = 1; i <= kCount; ++i)
    stored.put(i, mission(QString("m%1").arg(i), i % 2 ? "c1" : "c2", QString("%1").arg(i, 5, 10, QChar('0')),
                          i % 3 ? "" : "b1"));
  stored.publish();
  RowList<Mission> first;
  for (size_t i = 0; i < 5; ++i) first.ptrs().push_back(stored.list.ptr(i));
  const std::vector<int64_t> firstRowids(stored.rowids.begin(), stored.rowids.begin() + 5);

  for (const bool searchTyped : {false, true}) {
    SCOPED_TRACE(searchTyped ? "a search typed during the read" : "the same query");
    MissionsListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.showFirstRows(first, firstRowids, clients, biens, 0, 0);
    titles(model);
    auto prepared = MissionsListModel::prepareAll(stored.list, clients, biens, stored.rowids);
    if (searchTyped) model.setQuery({.search = "bernard"});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const int lookedAt = model.rowsLookedAt();
    model.adopt(std::move(*prepared));
    const int written = model.cardsWritten();

    MissionsListModel fresh;
    if (searchTyped) fresh.setQuery({.search = "bernard"});
    fresh.setSource(stored.list, clients, biens, stored.rowids);
    EXPECT_EQ(titles(model), titles(fresh));
    if (searchTyped) continue;
    EXPECT_EQ(model.rowsLookedAt() - lookedAt, 5);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 5);
    EXPECT_EQ(inserted[0][2].toInt(), kCount - 1);
    EXPECT_EQ(reset.size(), 0);
    // The cards shown first keep their texts: none written again for them.
    EXPECT_EQ(model.cardsWritten() - written, kCount - 5);
  }
}

}  // namespace
