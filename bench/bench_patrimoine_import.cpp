// Importing a landlord's estate of 10,000 properties into a database that
// already holds 10,000 properties of that client (half of the file updates
// them, half is new; the other half of the stored rows become orphans).
#include <benchmark/benchmark.h>

#include "qt_benchmark_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "data/db/drift_db.h"
#include "support/main_db_fixture.h"
#include "features/clients/import_file.h"
#include "features/clients/import_service.h"

namespace {

// Times an import of 10,000 properties for a client who already has 10,000, once from JSON in
// memory and once from a file that must be read and checked first. Both inputs come from the same
// row generator over overlapping ranges, which fixes the expected counts in advance. Each
// iteration rebuilds the database and its stored half with the clock paused, because an import
// changes the rows the next one would meet.
constexpr int kRows = 10000;

// The same i gives the same row in both ranges, and the lot number is unique to it: row 5000 is
// lot L5000 in group G50, door 2. Most other fields repeat across rows.
Json estateRow(int i) {
  return Json{{"numero_groupe", "G" + std::to_string(i / 100)},
              {"numero_lot", "L" + std::to_string(i)},
              {"numero_porte", std::to_string(i % 7)},
              {"adresse_numero", std::to_string(i % 200)},
              {"adresse_rue", "rue de la République"},
              {"code_postal", "69003"},
              {"ville", "Lyon"},
              {"type_bien", "Appartement"},
              {"nom_residence", "Les Tilleuls"},
              {"niveau", std::to_string(i % 9)},
              {"code_batiment", "B" + std::to_string(i % 12)},
              {"typologie", "T3"},
              {"annee_construction", 1975},
              {"surface_habitable", "54,5"},
              {"nb_pieces", 3},
              {"type_chauffage", "Collectif"},
              {"energie_chauffage", "Gaz"},
              {"nom_locataire", "Locataire " + std::to_string(i)},
              {"tel_locataire", "0600000000"}};
}

// Covers from up to but not including to. Starting from Json::array() keeps an empty range an
// empty list rather than null.
Json estate(int from, int to) {
  Json rows = Json::array();
  for (int i = from; i < to; ++i) rows.push_back(estateRow(i));
  return Json{{"type", "tarvelinko_patrimoine"}, {"biens", std::move(rows)}};
}

void BM_ImportIntoTenThousand(benchmark::State& state) {
  const Json stored = estate(0, kRows);
  // Lots L5000 to L14999 against stored lots L0 to L9999: L5000 to L9999 are updated, L10000 to
  // L14999 created, and L0 to L4999 left as orphans, 5,000 of each.
  const Json incoming = estate(kRows / 2, kRows + kRows / 2);
  for (auto _ : state) {
    state.PauseTiming();
    MainDbFixture main;
  DriftDb db{main.path()};
    db.clients().insert(ClientsCompanion{.id = QString("c1"), .updatedAt = QString("2026-01-01T00:00:00Z")});
    ImportService service(db);
    service.importBiens("c1", stored);
    state.ResumeTiming();

    const BiensImportResult r = service.importBiens("c1", incoming);
    benchmark::DoNotOptimize(r);
    if (r.created != kRows / 2 || r.updated != kRows / 2 || r.orphans != kRows / 2)
      state.SkipWithError("unexpected counts");
  }
  // Counts the rows of the incoming file, not the stored ones.
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportIntoTenThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same, from the file on disk: reading and decoding included.
void BM_ReadFileAndImportIntoTenThousand(benchmark::State& state) {
  const Json stored = estate(0, kRows);
  QTemporaryDir dir;
  const QString path = dir.path() + "/patrimoine.json";
  {
    // The inner block closes the file, so its content is fully written before the loop reads it.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray::fromStdString(estate(kRows / 2, kRows + kRows / 2).dump(2)));
  }
  for (auto _ : state) {
    state.PauseTiming();
    MainDbFixture main;
    DriftDb db(main.path());
    db.clients().insert(ClientsCompanion{.id = QString("c1"), .updatedAt = QString("2026-01-01T00:00:00Z")});
    ImportService service(db);
    service.importBiens("c1", stored);
    state.ResumeTiming();

    const Json file = ImportFile::read(path);
    // Runs inside the timed part, between decoding and import.
    ImportService::checkBiensFile(file);
    const BiensImportResult r = service.importBiens("c1", file);
    if (r.created != kRows / 2 || r.updated != kRows / 2) state.SkipWithError("unexpected counts");
  }
}
BENCHMARK(BM_ReadFileAndImportIntoTenThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

QT_BENCHMARK_MAIN()
