// Ten live queries over 10,000 clients and 10,000 missions: the cost of one
// single-row update until every affected query has re-run and emitted, and the
// proof that the queries over the other table did not run. Then every live list
// of the application over a busy firm's database, and one autosave-like write.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include "qt_benchmark_main.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/providers.h"
#include "data/db/drift_db.h"
#include "firm_data.h"
#include "interleaved.h"
#include "support/main_db_fixture.h"

namespace {

// Measures how long one row's write takes to reach the live queries that read its table. A
// database is filled first, then the queries are opened and their updated signals connected; the
// loop writes a row, lets the event loop deliver the re-runs and compares the emissions with the
// number expected. Filling and opening stay outside the loop, so the reported time leaves them
// out. TenQueries serves the benchmarks over synthetic rows, while the last benchmark takes its
// queries from the application's providers.
constexpr int kRows = 10'000;

// Pads i to six digits so that text order, which ORDER BY updated_at relies on, is also numeric
// order: 42 ends in .000042Z and sorts before 100. This holds up to 999,999.
QString stamp(int i) {
  return QStringLiteral("2026-01-01T00:00:00.%1Z").arg(i, 6, 10, QLatin1Char('0'));
}

// Client i and mission i form a pair, so mission-5000 belongs to client-5000, the two rows that
// runUpdates writes. Town and status cycle with i: row 5000 gets Villeurbanne (5000 % 6 = 2) and
// Brouillon (5000 % 5 = 0).
void fill(DriftDb& db) {
  const QStringList villes{"Lyon", "Saint-Étienne", "Villeurbanne", "Grenoble", "Annecy", "Valence"};
  const QStringList statuts{"Brouillon", "Planifiée", "En cours", "Terminée", "Annulée"};
  SqliteTransaction tx(db.db());
  for (int i = 0; i < kRows; ++i) {
    const QString id = QStringLiteral("client-%1").arg(i);
    db.clients().insert({.id = id,
                         .updatedAt = stamp(i),
                         .nom = QStringLiteral("DURAND%1").arg(i),
                         .prenom = "Jean-Pierre",
                         .adresseFacturationNumero = "12",
                         .adresseFacturationRue = "rue de la République",
                         .codePostal = "69002",
                         .ville = villes[i % villes.size()],
                         .telephones = R"([{"type":"Mobile","valeur":"06 12 34 56 78","principal":true}])",
                         .emails = R"([{"type":"Pro","valeur":"jp.durand@example.fr","principal":true}])"});
    MissionsCompanion m{.id = QStringLiteral("mission-%1").arg(i),
                        .syncStatus = std::optional<QString>("pending_sync"),
                        .updatedAt = std::optional<QString>(stamp(i)),
                        .clientId = id,
                        .reference = QStringLiteral("MIS-2026-%1").arg(i, 5, 10, QLatin1Char('0')),
                        .statut = statuts[i % statuts.size()],
                        .dateRdv = std::optional<QString>("2026-03-05"),
                        .heureRdv = std::optional<QString>("09:30"),
                        .biens = R"([{"bien_id":"b1","diagnostics":["DPE","Gaz"],"prix_ht":250.0,"notes":"","photo_principale":null}])",
                        .prixHtTotal = std::optional<double>(250.0)};
    // Marks 500 missions as deleted (0, 20, up to 9980) and leaves 9,500 live. Mission-5000 is one
    // of the deleted, so its updates touch a row of the deleted list, not of the live one.
    if (i % 20 == 0) m.deletedAt = std::optional<QString>(stamp(i));
    db.missions().insert(m);
  }
  tx.commit();
  db.db().flushChanges();
}

// Five queries per table, grouped by the table they read, so that a write to one table has an
// affected group and an unaffected one. The vectors own the queries; the object must live as long
// as their signals are awaited.
struct TenQueries {
  std::vector<std::unique_ptr<LiveQueryBase>> clients, missions;

  explicit TenQueries(DriftDb& db) {
    auto& c = db.clients();
    auto& m = db.missions();
    clients.push_back(c.watch({.where = "deleted_at IS NULL", .orderBy = "updated_at DESC"}));
    clients.push_back(c.watchMapById({.where = "deleted_at IS NULL"}));
    clients.push_back(c.watchById("client-5000"));
    // SQLite's LIKE ignores ASCII case by default, so the pattern finds DURAND12, DURAND120 to 129
    // and DURAND1200 to 1299: 111 rows. The leading % rules out an index search, which makes a
    // re-run test the rows one by one.
    clients.push_back(c.watch({.where = "deleted_at IS NULL AND (nom LIKE ? OR ville LIKE ?)",
                               .params = {"%durand12%", "%durand12%"},
                               .orderBy = "updated_at DESC"}));
    clients.push_back(db.watchSql("SELECT count(*) AS c FROM clients WHERE deleted_at IS NULL", {}, {"clients"}));
    missions.push_back(m.watch({.where = "deleted_at IS NULL", .orderBy = "updated_at DESC"}));
    missions.push_back(m.watch({.where = "deleted_at IS NOT NULL", .orderBy = "deleted_at DESC"}));
    missions.push_back(m.watchById("mission-5000"));
    // The only mission of client-5000 is a deleted one, so this count stays at 0 through the
    // updates. The loop still expects an emission from it: what counts is the table written, not a
    // changed result.
    missions.push_back(db.watchSql(
        "SELECT count(*) AS c FROM missions WHERE client_id = ? AND deleted_at IS NULL", {"client-5000"},
        {"missions"}));
    // Matches the 2,000 missions with i % 5 = 2, none of them deleted, since deleted rows have i %
    // 5 = 0. They share one date and time, so the sort keys all tie.
    missions.push_back(m.watch({.where = "deleted_at IS NULL AND statut = ?", .params = {"En cours"},
                                .orderBy = "date_rdv, heure_rdv"}));
  }
  static int runs(const std::vector<std::unique_ptr<LiveQueryBase>>& qs) {
    int n = 0;
    for (const auto& q : qs) n += q->runCount();
    return n;
  }
};

// One row of `table` changes; until the affected queries have emitted.
void runUpdates(benchmark::State& state, bool updateClient) {
  MainDbFixture main;
  DriftDb db(main.path());
  fill(db);
  TenQueries queries(db);
  auto& affected = updateClient ? queries.clients : queries.missions;
  auto& unaffected = updateClient ? queries.missions : queries.clients;

  int emitted = 0;
  for (auto& q : affected) QObject::connect(q.get(), &LiveQueryBase::updated, [&] { ++emitted; });
  // Taken after the queries are opened, so the runs made while opening them drop out of the
  // differences reported at the end.
  const int affectedBefore = TenQueries::runs(affected);
  const int unaffectedBefore = TenQueries::runs(unaffected);

  std::vector<double> total, reruns;
  int i = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    emitted = 0;
    // A new text on each pass, so the stored row really changes.
    const QString value = QStringLiteral("valeur %1").arg(++i);
    if (updateClient)
      db.clients().update({.notes = value}, {.where = "id = ?", .params = {"client-5000"}});
    else
      db.missions().update({.notes = value}, {.where = "id = ?", .params = {"mission-5000"}});
    const qint64 written = timer.nsecsElapsed();
    // The re-runs happen in the event loop; without this pass the counter would be read before the
    // queries had emitted.
    QCoreApplication::processEvents();
    // Tests for equality: five emissions are wanted, and a query emitting twice stops the run just
    // as a silent one does.
    if (emitted != int(affected.size())) state.SkipWithError("an affected query did not emit");
    const qint64 done = timer.nsecsElapsed();
    total.push_back(done / 1e6);
    reruns.push_back((done - written) / 1e6);
    state.SetIterationTime(done / 1e9);
  }
  // Works on a copy, so the samples keep their order. With 50 samples it returns v[25], the upper
  // of the two middle values; with none it returns 0.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  // From the update call to the last emission, and the re-runs alone (without the commit).
  state.counters["median_ms"] = median(total);
  state.counters["median_rerun_ms"] = median(reruns);
  state.counters["affected_queries"] = double(affected.size());
  // One re-run per query and write gives 5 x 50 = 250 here, and the counter after it should read
  // 0.
  state.counters["affected_reruns"] = TenQueries::runs(affected) - affectedBefore;
  state.counters["unaffected_reruns"] = TenQueries::runs(unaffected) - unaffectedBefore;
}

void BM_UpdateOneClient(benchmark::State& state) { runUpdates(state, true); }
void BM_UpdateOneMission(benchmark::State& state) { runUpdates(state, false); }
// Manual time counts just what SetIterationTime receives, in seconds. The fixed iteration count
// spares the trial runs the library would otherwise make, each with its own fill.
BENCHMARK(BM_UpdateOneClient)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_UpdateOneMission)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// What each of the five client queries costs when it re-runs.
void BM_EachClientQuery(benchmark::State& state) {
  MainDbFixture main;
  DriftDb db(main.path());
  fill(db);
  TenQueries queries(db);
  // The argument is the position in the constructor's push_back order: 0 list, 1 map, 2 single
  // row, 3 search, 4 count. Reordering those calls changes what each result means.
  auto& q = queries.clients[state.range(0)];
  for (auto _ : state) q->refresh();
}
BENCHMARK(BM_EachClientQuery)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
// Every live list and map of the global providers, as the application holds them
// once its lists have been opened, over a busy firm's database. Each iteration
// writes one row of the table given by the first argument (0 missions, 1 biens,
// 2 clients) the way an autosave does, with a new updated_at, and runs the event
// loop until every live query that reads the table has followed. The second
// argument 1 commits without waiting for the disk (synchronous NORMAL), to show
// what the flush of each commit costs; the application runs with 0 (FULL).
// Each following query's own time is reported under its provider's name.
void BM_WriteSeenByEveryLiveList(benchmark::State& state) {
  MainDbFixture main;
  {
    SqliteDb db(main.path());
    firm_data::fill(db);
  }
  ProviderScope scope;
  auto db = std::make_shared<DriftDb>(main.path());
  // Must come before the first read, so that the providers build their queries on this database.
  scope.override(driftDbProvider, db);
  // The synchronous setting belongs to a connection, so it is set on the one that performs the
  // writes below.
  if (state.range(1) == 1) db->db().exec("PRAGMA synchronous = NORMAL");
  const QString someClient = firm_data::clientId(42);
  const std::vector<std::pair<const char*, std::shared_ptr<LiveQueryBase>>> live = {
      {"missionsList", scope.read(missionsListProvider)},
      {"missionsCorbeille", scope.read(missionsCorbeilleProvider)},
      {"clientsById", scope.read(clientsByIdProvider)},
      {"biensById", scope.read(biensByIdProvider)},
      {"clientsList", scope.read(clientsListProvider)},
      {"biensList", scope.read(biensListProvider)},
      {"biensCountByClient", scope.read(biensCountByClientProvider)},
      {"diagnostiqueursList", scope.read(diagnostiqueursListProvider)},
      {"currentDiagnostiqueur", scope.read(currentDiagnostiqueurProvider)},
      {"missionById", scope.read(missionByIdProvider, firm_data::missionId(42))},
      {"clientById", scope.read(clientByIdProvider, someClient)},
      {"biensOfClient", scope.read(biensOfClientProvider, someClient)},
      {"missionsCountOfClient", scope.read(missionsCountOfClientProvider, someClient)}};
  const char* table = state.range(0) == 0 ? "missions" : state.range(0) == 1 ? "biens" : "clients";
  int followed = 0;
  int expected = 0;
  QElapsedTimer timer;
  qint64 last = 0;
  std::map<std::string, std::vector<double>> each;
  for (const auto& [name, q] : live) {
    // Queries over other tables stay open but get no handler, so expected counts just those that
    // must follow the write.
    if (!q->tables().contains(table)) continue;
    ++expected;
    // The queries run one after another, so a query's own time is the gap since the previous
    // emission, or since the write for the first. Written at 3 ms with emissions at 5 and 9 ms
    // gives 2 and 4 ms.
    QObject::connect(q.get(), &LiveQueryBase::updated, [&, name = std::string(name)] {
      ++followed;
      const qint64 now = timer.nsecsElapsed();
      each[name].push_back((now - last) / 1e6);
      last = now;
    });
  }
  std::vector<double> total, after;
  int i = 0;
  for (auto _ : state) {
    followed = 0;
    ++i;
    // Steps of 37 spread the writes over the table instead of hitting neighbouring rows: 37, 74,
    // 111, wrapping at the row count.
    const QString id = state.range(0) == 0 ? firm_data::missionId(i * 37 % firm_data::kMissions)
                       : state.range(0) == 1 ? firm_data::bienId(i * 37 % firm_data::kBiens)
                                             : firm_data::clientId(i * 37 % firm_data::kClients);
    timer.start();
    // Placeholders cannot stand for table or column names, so these two are inserted as text from
    // the literals above, while the values are bound. The stamps grow with i, making each written
    // row newer than the one written before it.
    db->db().execute(QStringLiteral("UPDATE %1 SET %2 = ?, updated_at = ? WHERE id = ?")
                         .arg(table, state.range(0) == 1 ? "nom_residence" : "notes"),
                     {QStringLiteral("saisie %1").arg(i), QStringLiteral("2027-01-01T00:00:00.%1Z").arg(i, 6, 10, QChar('0')),
                      id});
    const qint64 written = timer.nsecsElapsed();
    last = written;
    QCoreApplication::processEvents();
    const qint64 done = timer.nsecsElapsed();
    if (followed != expected) state.SkipWithError("a live query did not follow the write");
    total.push_back(done / 1e6);
    after.push_back((done - written) / 1e6);
    state.SetIterationTime(done / 1e9);
  }
  state.counters["median_ms"] = Interleaved::median(total);
  state.counters["after_commit_ms"] = Interleaved::median(after);
  state.counters["live_queries"] = expected;
  for (const auto& [name, ms] : each) state.counters[name] = Interleaved::median(ms);
  reportLoad(state);
}
BENCHMARK(BM_WriteSeenByEveryLiveList)->ArgsProduct({{0, 1, 2}, {0, 1}})->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

QT_BENCHMARK_MAIN()
