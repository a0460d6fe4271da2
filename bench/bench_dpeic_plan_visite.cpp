// Proposing the visit sample of a 500-dwelling building, against the sqlite3 shell
// running the same final UPDATEs (one per dwelling) in one transaction.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "qt_benchmark_main.h"
#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_repository.h"

namespace {

constexpr int kLogements = 500;

// 500 dwellings on 10 levels, five types, three lower and two upper floor kinds.
std::shared_ptr<DossierDb> building(const QString& docs) {
  auto dossier = DossierDb::open(docs, "dossiers/2026/IMMEUBLE");
  DpeicRepository repo(dossier);
  repo.updateImmeuble({{"nb_niveaux", 10}, {"niveau_min", 0}, {"niveau_max", 9}});
  SqliteTransaction tx(dossier->db());
  const char* types[] = {"T1", "T2", "T3", "T4", "T5"};
  const char* bas[] = {"terre-plein", "vide-sanitaire", "sur-local-chauffe"};
  const char* hauts[] = {"sur-local-chauffe", "toiture-terrasse"};
  for (int i = 0; i < kLogements; ++i)
    repo.insert(DpeicRepository::kLogements,
                {{"numero_lot", QString::number(i + 1)},
                 {"etage", i % 10 == 0 ? QString("RDC") : "R+" + QString::number(i % 10)},
                 {"typologie", types[(i * 7) % 5]},
                 {"plancher_bas", bas[i % 3]},
                 {"plancher_haut", hauts[(i / 50) % 2]},
                 {"ordre", i}});
  tx.commit();
  return dossier;
}

void BM_GenererPlanVisite500(benchmark::State& state) {
  QTemporaryDir docs;
  auto dossier = building(docs.path());
  DpeicRepository repo(dossier);
  for (auto _ : state) {
    state.PauseTiming();
    dossier->db().execute("UPDATE logements_dpeic SET a_visiter = 0");
    state.ResumeTiming();
    repo.genererPlanVisite();
  }
  state.counters["selection"] =
      dossier->db().scalar("SELECT COUNT(*) FROM logements_dpeic WHERE a_visiter = 1").toDouble();
}
BENCHMARK(BM_GenererPlanVisite500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SqliteShellSameUpdates500(benchmark::State& state) {
  QTemporaryDir docs;
  auto dossier = building(docs.path());
  DpeicRepository repo(dossier);
  repo.genererPlanVisite();
  QByteArray script = "BEGIN;\n";
  for (const SqlRow& l : repo.logements())
    script += "UPDATE logements_dpeic SET a_visiter = " + l.value("a_visiter").toString().toUtf8() +
              ", updated_at = '2026-03-05T09:15:30.123456Z' WHERE id = '" + l.value("id").toString().toUtf8() +
              "';\n";
  script += "COMMIT;\n";
  const QString path = dossier->db().path();
  dossier->close();
  for (auto _ : state) {
    QProcess shell;
    shell.start("sqlite3", {path});
    shell.write(script);
    shell.closeWriteChannel();
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0) state.SkipWithError("sqlite3 a échoué");
  }
}
BENCHMARK(BM_SqliteShellSameUpdates500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

QT_BENCHMARK_MAIN();
