// The generated documents of a mission after its folder moved: 50 records, one of
// whose files is gone everywhere, over a Documents tree of 20,000 files. The first
// list of an opened page looks the missing file up by name in one walk of its
// mission's folder; it is timed against `find <Documents> -name <name>` on the same
// tree, interleaved.
// A later list (same page) must list no folder at all: its folder count is reported.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "data/db/drift_db.h"
#include "features/rapports/generated_documents.h"
#include "interleaved.h"
#include "qt_benchmark_main.h"
#include "support/main_db_fixture.h"

namespace {

void touch(const QString& path) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("x");
}

struct Tree {
  Tree() {
    const QString root = main.docs.root();
    // 20 years of 50 mission folders, each with photos and a few reports: 20,000 files.
    int files = 0;
    for (int y = 0; y < 20 && files < 20000; ++y)
      for (int m = 0; m < 50 && files < 20000; ++m) {
        const QString dir = root + QStringLiteral("/dossiers/%1/M-%2").arg(2000 + y).arg(m);
        QDir().mkpath(dir + "/photos");
        QDir().mkpath(dir + "/rapports");
        for (int p = 0; p < 16; ++p, ++files) touch(dir + QStringLiteral("/photos/photo_%1.jpg").arg(p));
        for (int r = 0; r < 4; ++r, ++files) touch(dir + QStringLiteral("/rapports/Rapport_%1.pdf").arg(r));
      }
    reports = root + "/dossiers/2026/M-0/rapports";
    QDir().mkpath(reports);
    db = main.open();
    db->execute(
        "INSERT INTO missions (id, client_id, reference, date_rdv, dossier_path) "
        "VALUES ('m1', 'c1', '2026-0001', '2026-03-05', 'dossiers/2026/M-0')");
    for (int i = 0; i < 50; ++i) {
      const QString path = reports + QStringLiteral("/Rapport_Gaz_%1.pdf").arg(i);
      if (i != 17) touch(path);
      db->execute(
          "INSERT INTO documents_generes (id, updated_at, mission_id, bien_id, type_document, label, file_uri, "
          "file_size, format, created_at) VALUES (?, ?, 'm1', '', 'rapport_pdf', 'Rapport Gaz', ?, 1, 'pdf', ?)",
          {QStringLiteral("r%1").arg(i), kStamp, path, QStringLiteral("2026-03-05T09:%1:00.000000Z").arg(i % 60, 2, 10, QChar('0'))});
    }
  }
  MainDbFixture main;
  std::unique_ptr<SqliteDb> db;
  QString reports;
};

void BM_FirstListAgainstFind(benchmark::State& state) {
  Tree tree;
  const QString root = tree.main.docs.root();
  DocumentsGeneresRepository repo(*tree.db);
  Interleaved runs;
  int laterListings = -1;
  double laterMs = 0;
  for (auto _ : state) {
    DocumentLocator locator(root);
    const double subject = Interleaved::time([&] { reportsWithFiles(repo, "m1", locator, root); });
    const double floor = Interleaved::time([&] {
      QProcess find;
      find.start("find", {root, "-name", "Rapport_Gaz_17.pdf"});
      find.waitForFinished(-1);
    });
    runs.add(subject, floor);
    const int before = locator.listings();
    laterMs = Interleaved::time([&] { reportsWithFiles(repo, "m1", locator, root); });
    laterListings = locator.listings() - before;
  }
  runs.report(state, "find");
  state.counters["later_ms"] = laterMs;
  state.counters["later_listings"] = laterListings;
}
BENCHMARK(BM_FirstListAgainstFind)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

QT_BENCHMARK_MAIN();
