// The missions list with 10,000 missions: what one keystroke in the search field
// costs (filter, sort and the model's reset), and what a change of the data costs;
// then the real screen, offscreen, over a busy firm's database: from a keystroke
// until the list is laid out and painted, the first letter after opening included.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>

#include "services/providers.h"
#include "features/missions/mission_navigation.h"
#include "features/missions/missions_screen.h"
#include "firm_data.h"
#include "no_navigation.h"
#include "interleaved.h"
#include "support/main_db_fixture.h"

#include "features/missions/mission_bien.h"
#include "features/missions/missions_list_model.h"

namespace {

struct Data {
  std::vector<Mission> missions;
  QHash<QString, Client> clients;
  QHash<QString, Bien> biens;
};

// The same rows shared, as the live lists hand them out.
struct Shared {
  RowList<Mission> missions;
  RowMap<Client> clients;
  RowMap<Bien> biens;
};

Data makeData(int n) {
  const QStringList villes{"Lyon", "Saint-Étienne", "Villeurbanne", "Grenoble", "Annecy", "Valence"};
  const QStringList statuts{"Brouillon", "Planifiée", "En cours", "Terminée", "Annulée"};
  const QStringList diags{"DPE", "Gaz", "Électricité", "Amiante DAPP", "Plomb (CREP)", "Termites", "ERP"};
  Data d;
  for (int c = 0; c < 1000; ++c) {
    Client client;
    client.id = QStringLiteral("c%1").arg(c);
    client.nom = QStringLiteral("DUPONT%1").arg(c);
    client.prenom = "Jean";
    client.updatedAt = "2026-01-01T00:00:00.000000Z";
    d.clients.insert(client.id, client);
  }
  for (int i = 0; i < n; ++i) {
    Bien b;
    b.id = QStringLiteral("b%1").arg(i);
    b.adresseNumero = QString::number(i % 90);
    b.adresseRue = QStringLiteral("rue Victor Hugo %1").arg(i % 300);
    b.codePostal = "69003";
    b.ville = villes[i % villes.size()];
    b.numeroLot = QString::number(i % 200);
    b.nomResidence = QStringLiteral("Résidence des Pins %1").arg(i % 20);
    b.updatedAt = "2026-01-01T00:00:00.000000Z";
    d.biens.insert(b.id, b);
    Mission m;
    m.id = QStringLiteral("m%1").arg(i);
    m.clientId = QStringLiteral("c%1").arg(i % 1000);
    m.reference = QStringLiteral("MIS-2026-%1").arg(i);
    m.statut = statuts[i % statuts.size()];
    m.notes = i % 3 ? QStringLiteral("Clé chez le gardien, code %1").arg(i * 7) : QString();
    if (i % 5) m.dateRdv = QStringLiteral("2026-%1-%2").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'));
    m.updatedAt = QStringLiteral("2026-03-05T09:%1:%2.000000Z").arg(59 - (i / 60) % 60, 2, 10, QChar('0')).arg(59 - i % 60, 2, 10, QChar('0'));
    if (i % 50 == 0) m.transferredAt = QStringLiteral("2026-03-01T10:00:00Z");
    m.biens = encodeMissionBiens({MissionBien(b.id, {diags[i % diags.size()], diags[(i + 3) % diags.size()]}, 150.0)});
    m.prixHtTotal = 150.0;
    d.missions.push_back(m);
  }
  return d;
}

const Shared& data() {
  static const Shared d = [] {
    Data made = makeData(10000);
    return Shared{RowList<Mission>(made.missions), RowMap<Client>(made.clients), RowMap<Bien>(made.biens)};
  }();
  return d;
}

// Each keystroke of "grenoble" filters and sorts every mission and resets the model.
void BM_Keystroke(benchmark::State& state) {
  MissionsListModel model;
  model.setSource(data().missions, data().clients, data().biens);
  const QString typed = "grenoble";
  const QString sortKey = state.range(0) == 0 ? "updated_at" : state.range(0) == 1 ? "client" : "date_rdv";
  int k = 0;
  for (auto _ : state) {
    MissionsListQuery q;
    q.sortKey = sortKey;
    q.search = typed.left(1 + k++ % typed.size());
    model.setQuery(q);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The worst keystroke: a search that keeps almost every mission, sorted by client name.
void BM_KeystrokeKeepingAll(benchmark::State& state) {
  MissionsListModel model;
  model.setSource(data().missions, data().clients, data().biens);
  MissionsListQuery q;
  q.sortKey = "client";
  q.ascending = true;
  q.showClosed = true;
  q.search = "e";
  for (auto _ : state) {
    model.setQuery(q);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_KeystrokeKeepingAll)->Unit(benchmark::kMillisecond);

// One mission written: the live list re-emits and only that mission is prepared again.
void BM_OneMissionChanged(benchmark::State& state) {
  MissionsListModel model;
  RowList<Mission> missions = data().missions;
  model.setSource(missions, data().clients, data().biens);
  int k = 0;
  for (auto _ : state) {
    Mission written = missions[size_t(k % 100)];
    written.updatedAt = QStringLiteral("2026-03-06T10:00:%1.000000Z").arg(k % 60, 2, 10, QChar('0'));
    missions.ptrs()[size_t(k % 100)] = std::make_shared<const Mission>(std::move(written));
    ++k;
    model.setSource(missions, data().clients, data().biens);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_OneMissionChanged)->Unit(benchmark::kMillisecond);

// The same write followed row by row, as the screen does: only that mission's row
// is prepared and moved to its place.
void BM_OneMissionWritten(benchmark::State& state) {
  MissionsListModel model;
  RowList<Mission> missions = data().missions;
  std::vector<int64_t> rowids(missions.size());
  for (size_t i = 0; i < rowids.size(); ++i) rowids[i] = int64_t(i + 1);
  model.setSource(missions, data().clients, data().biens, rowids);
  int k = 0;
  for (auto _ : state) {
    // The most recently written mission goes to the top, as a saved mission does.
    const size_t at = size_t(1 + k % 100);
    Mission written = missions[at];
    written.updatedAt = QStringLiteral("2026-03-06T10:%1:%2.000000Z").arg(k / 60 % 60, 2, 10, QChar('0')).arg(k % 60, 2, 10, QChar('0'));
    const int64_t rowid = rowids[at];
    missions.ptrs().erase(missions.ptrs().begin() + qsizetype(at));
    rowids.erase(rowids.begin() + qsizetype(at));
    missions.ptrs().insert(missions.ptrs().begin(), std::make_shared<const Mission>(std::move(written)));
    rowids.insert(rowids.begin(), rowid);
    ++k;
    const auto rowOf = [&](int64_t r) -> const std::shared_ptr<const Mission>* {
      const auto at = std::find(rowids.begin(), rowids.end(), r);
      return at == rowids.end() ? nullptr : &missions.ptrs()[size_t(at - rowids.begin())];
    };
    model.applyWrites(rowOf, data().clients, data().biens, {.missions = {rowid}});
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_OneMissionWritten)->Unit(benchmark::kMillisecond);

// Opening the list: every mission prepared from scratch.
void BM_FirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    MissionsListModel model;
    model.setSource(data().missions, data().clients, data().biens);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond);

// Runs the event loop until nothing is left to do: queued layouts, batches, paints.
void settle() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  while (dispatcher->processEvents(QEventLoop::AllEvents)) {
  }
}

void type(QWidget* field, QChar c) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
  QApplication::sendEvent(field, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
  QApplication::sendEvent(field, &release);
}

// The screen as the application shows it, 1280 wide, over a busy firm's
// database: each iteration opens it, then types "grenoble" letter by letter.
void BM_ScreenKeystroke(benchmark::State& state) {
  MainDbFixture main;
  {
    SqliteDb db(main.path());
    firm_data::fill(db);
  }
  ProviderScope scope;
  scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  std::vector<double> open, first, next;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto screen = std::make_unique<MissionsScreen>(scope, std::make_shared<NoNavigation>());
    screen->resize(1280, 800);
    screen->show();
    settle();
    open.push_back(timer.nsecsElapsed() / 1e6);
    auto* search = screen->findChild<QLineEdit*>();
    const QString typed = "grenoble";
    for (int i = 0; i < typed.size(); ++i) {
      timer.restart();
      type(search, typed[i]);
      settle();
      (i == 0 ? first : next).push_back(timer.nsecsElapsed() / 1e6);
    }
    state.SetIterationTime(first.back() / 1e3);
  }
  state.counters["first_open_ms"] = open.empty() ? 0.0 : open.front();  // the live lists read the database
  state.counters["open_ms"] = Interleaved::median(open);
  state.counters["first_letter_ms"] = Interleaved::median(first);
  state.counters["next_letters_ms"] = Interleaved::median(next);
  std::sort(next.begin(), next.end());
  state.counters["slowest_letter_ms"] = std::max(next.empty() ? 0.0 : next.back(), Interleaved::median(first));
  reportLoad(state);
}
BENCHMARK(BM_ScreenKeystroke)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
