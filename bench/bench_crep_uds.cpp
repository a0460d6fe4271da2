// One change of a unit card on a lead survey of 500 units (the card's measure typed, the
// class worked out, the whole list written back), against the floor of that work: the
// same list read, decoded, changed, encoded and written with the bare JSON library and
// one prepared UPDATE, timed in turn in the same run.
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "data/dossier/dossier_db.h"
#include "features/plomb/crep_repository.h"
#include "interleaved.h"
#include "qt_benchmark_main.h"
#include "shared/random.h"

namespace {

// Sets both the survey's length and the unit changed, kUnits / 2 = 250, which the two timed halves
// must share to do the same work.
constexpr int kUnits = 500;

// Spreads the units twenty to a room, so i = 45 gives "Pièce 3", numUd 46 and mark B. First
// measures cycle from 0.12 to 0.72, all under the 1.0 at which the floor switches class.
QList<UniteDiagCrep> survey() {
  QList<UniteDiagCrep> units;
  const char* marks = "ABCD";
  for (int i = 0; i < kUnits; ++i) {
    UniteDiagCrep u;
    u.id = newUuid();
    u.pieceNom = "Pièce " + QString::number(i / 20 + 1);
    u.numUd = i + 1;
    u.nomUd = "Mur";
    u.nomUdLabel = QString("Mur ") + marks[i % 4];
    u.reperePlan = QString(marks[i % 4]);
    u.substrat = "Plâtre";
    u.revetementApparent = "Peinture";
    u.mesure1 = 0.12 + (i % 7) * 0.1;
    u.mesure2 = 0.35;
    u.classement = 0;
    u.observations = "Peinture écaillée en partie basse";
    u.photos = {"dossiers/2024/P/photos/crep_ud" + QString::number(i) + ".jpg"};
    units << u;
  }
  return units;
}

// Each iteration times the repository's change, then the bare one, on the same row and connection.
// The directory is declared before the database, so it is destroyed after it.
void BM_CrepCardChange(benchmark::State& state) {
  QTemporaryDir docs;
  auto dossier = DossierDb::open(docs.path(), "dossiers/2024/P");
  CrepRepository repo(dossier, "CREP");
  repo.saveUds(survey());
  const QString rowId = repo.diag().value("id").toString();

  sqlite3* raw = dossier->db().handle();
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* update = nullptr;
  // Both statements are prepared once, outside the timed work, so the floor pays only for binding,
  // stepping and resetting them.
  sqlite3_prepare_v2(raw, "SELECT uds_json FROM diag_crep WHERE id = ?", -1, &select, nullptr);
  sqlite3_prepare_v2(raw, "UPDATE diag_crep SET uds_json = ?, updated_at = ? WHERE id = ?", -1, &update, nullptr);
  const std::string id = rowId.toStdString();

  Interleaved timing;
  int n = 0;
  for (auto _ : state) {
    // Steps through ten values from 0.5 to 2.3, so consecutive iterations write different measures
    // and both classes occur.
    const double value = 0.5 + (n++ % 10) * 0.2;
    const double subject = Interleaved::time([&] {
      QList<UniteDiagCrep> units = repo.uds();
      UniteDiagCrep& u = units[kUnits / 2];
      u.mesure1 = value;
      u.classement = calculerClassementCrep(u.mesure1, u.mesure2, u.mesure3, u.typeDegradation);
      repo.saveUds(units);
    });
    const double floor = Interleaved::time([&] {
      sqlite3_bind_text(select, 1, id.c_str(), int(id.size()), SQLITE_STATIC);
      sqlite3_step(select);
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
      Json list = Json::parse(text, text + sqlite3_column_bytes(select, 0));
      // Resetting invalidates the column text, so it must follow the parse, which has already
      // copied what it needs into list.
      sqlite3_reset(select);
      list[kUnits / 2]["mesure1"] = value;
      // Testing the new value alone is enough here: 0.9 gives 0 and 1.1 gives 1, while the second
      // measure stays at 0.35.
      list[kUnits / 2]["classement"] = value >= 1.0 ? 1 : 0;
      const std::string out = list.dump();
      const std::string now = "2026-03-05T09:00:00.000000Z";
      // SQLITE_STATIC makes no copy, so out, now and id must outlive the step.
      sqlite3_bind_text(update, 1, out.c_str(), int(out.size()), SQLITE_STATIC);
      sqlite3_bind_text(update, 2, now.c_str(), int(now.size()), SQLITE_STATIC);
      sqlite3_bind_text(update, 3, id.c_str(), int(id.size()), SQLITE_STATIC);
      sqlite3_step(update);
      sqlite3_reset(update);
    });
    timing.add(subject, floor);
  }
  timing.report(state, "bare_json");
  // Finalized while dossier still holds the connection open.
  sqlite3_finalize(select);
  sqlite3_finalize(update);
}
// The 200 iterations run the ten values twenty times.
BENCHMARK(BM_CrepCardChange)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

QT_BENCHMARK_MAIN();
