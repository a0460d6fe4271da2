// The missions list with 10,000 missions: filtering and sorting at each keystroke.
#include <benchmark/benchmark.h>

#include "qt_benchmark_main.h"

#include <QCoreApplication>

#include "features/missions/missions_list_query.h"

namespace {

QList<MissionListItem> makeItems(int n) {
  const QStringList villes{"Lyon", "Saint-Étienne", "Villeurbanne", "Grenoble", "Annecy", "Valence"};
  const QStringList statuts{"Brouillon", "Planifiée", "En cours", "Terminée", "Annulée"};
  const QStringList diags{"DPE", "Gaz", "Électricité", "Amiante DAPP", "Plomb (CREP)", "Termites", "ERP"};
  QList<MissionListItem> items;
  items.reserve(n);
  for (int i = 0; i < n; ++i) {
    MissionSearchFields f;
    f.reference = QStringLiteral("MIS-2026-%1").arg(i);
    f.statut = statuts[i % statuts.size()];
    f.notes = i % 3 ? QStringLiteral("Clé chez le gardien, code %1").arg(i * 7) : QString();
    f.donneurOrdre = i % 4 ? QStringLiteral("Agence %1").arg(i % 97) : QString();
    f.dateRdv = i % 5 ? QStringLiteral("2026-%1-%2").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'))
                      : QString();
    f.updatedAt = QStringLiteral("2026-03-05T09:%1:%2.000000Z").arg(59 - (i / 60) % 60, 2, 10, QChar('0')).arg(59 - i % 60, 2, 10, QChar('0'));
    f.transferredAt = i % 50 == 0 ? QStringLiteral("2026-03-01T10:00:00Z") : QString();
    f.clientKnown = true;
    f.clientName = QStringLiteral("DUPONT%1 Jean").arg(i % 1000);
    f.bienKnown = true;
    f.adresseRue = QStringLiteral("rue Victor Hugo %1").arg(i % 300);
    f.ville = villes[i % villes.size()];
    f.numeroLot = QString::number(i % 200);
    f.numeroPorte = QString::number(i % 40);
    f.niveau = QString::number(i % 8);
    f.nomResidence = QStringLiteral("Résidence des Pins %1").arg(i % 20);
    f.diagnostics = {diags[i % diags.size()], diags[(i + 3) % diags.size()]};
    items << makeMissionListItem(i, f);
  }
  return items;
}

// Each keystroke of "grenoble" re-runs the filter and sort over every mission.
void BM_KeystrokeSearch(benchmark::State& state) {
  const auto items = makeItems(10000);
  const QString typed = "grenoble";
  const QString sortKey = state.range(0) == 0 ? "updated_at" : state.range(0) == 1 ? "client" : "date_rdv";
  int k = 0;
  for (auto _ : state) {
    MissionsListQuery q;
    q.sortKey = sortKey;
    q.search = typed.left(1 + k % typed.size());
    ++k;
    benchmark::DoNotOptimize(applyMissionsListQuery(items, q));
  }
}
BENCHMARK(BM_KeystrokeSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The worst keystroke: a search that keeps every mission, sorted by client.
void BM_SearchKeepingAll(benchmark::State& state) {
  const auto items = makeItems(10000);
  MissionsListQuery q;
  q.sortKey = "client";
  q.ascending = true;
  q.showClosed = true;
  q.search = "e";
  for (auto _ : state) benchmark::DoNotOptimize(applyMissionsListQuery(items, q));
}
BENCHMARK(BM_SearchKeepingAll)->Unit(benchmark::kMillisecond);

// Building the searchable items again after a change of the data (not per keystroke).
void BM_BuildItems(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(makeItems(10000));
}
BENCHMARK(BM_BuildItems)->Unit(benchmark::kMillisecond);

}  // namespace

QT_BENCHMARK_MAIN()
