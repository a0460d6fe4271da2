// The Liciel package of a mission with 200 photos (about 5 MB) against `zip -r` on the
// same photo files.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "data/dossier/dossier_db.h"
#include "features/missions/exports/liciel_export_service.h"
#include "shared/json.h"

namespace {

constexpr int kPhotoBytes = 25 * 1024;
const QString kDossier = QStringLiteral("dossiers/2025/BENCH");

// A mission folder: 50 electricity points with 2 photos each, 50 gas points with one,
// 10 appliances with 5 photos each; photo bytes are random (as incompressible as JPEG).
struct Mission {
  QTemporaryDir docs;
  std::shared_ptr<DossierDb> dossier = DossierDb::open(docs.path(), kDossier);
  int photoCount = 0;

  Mission() {
    QDir().mkpath(docs.path() + "/" + kDossier + "/photos");
    const auto photo = [this] {
      const QString relative = kDossier + "/photos/p" + QString::number(photoCount++) + ".jpg";
      QByteArray bytes(kPhotoBytes, Qt::Uninitialized);
      QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), kPhotoBytes / 4);
      QFile f(docs.path() + "/" + relative);
      f.open(QIODevice::WriteOnly);
      f.write(bytes);
      return relative.toStdString();
    };
    Json elec = Json::array(), gaz = Json::array();
    for (int i = 0; i < 50; ++i) {
      elec.push_back({{"code", "B" + std::to_string(i)}, {"statut", "N"}, {"photos", {photo(), photo()}}});
      gaz.push_back({{"code", "C." + std::to_string(i)}, {"statut", "O"}, {"photos", {photo()}}});
    }
    SqliteDb& db = dossier->db();
    db.execute("INSERT INTO diag_electricite (id, updated_at, points_controle) VALUES ('e', 'u', ?)", {json::dump(elec)});
    db.execute("INSERT INTO diag_gaz (id, updated_at, points_controle) VALUES ('g', 'u', ?)", {json::dump(gaz)});
    for (int a = 0; a < 10; ++a) {
      Json photos = Json::array();
      for (int i = 0; i < 5; ++i) photos.push_back(photo());
      db.execute("INSERT INTO gaz_appareils (id, updated_at, photos) VALUES (?, 'u', ?)",
                 {"a" + QString::number(a), json::dump(photos)});
    }
    for (int r = 0; r < 30; ++r)
      db.execute("INSERT INTO pieces_mesures (id, updated_at, nom) VALUES (?, 'u', ?)",
                 {"r" + QString::number(r), QString::fromUtf8("Pièce %1").arg(r)});
  }
};

void BM_LicielExport200Photos(benchmark::State& state) {
  Mission mission;
  const LicielExportService service = LicielExportService::load();
  for (auto _ : state) {
    const QString file = service.createExport(mission.docs.path(), *mission.dossier, "BENCH");
    benchmark::DoNotOptimize(file);
  }
  state.counters["photos"] = mission.photoCount;
  state.SetBytesProcessed(state.iterations() * int64_t(mission.photoCount) * kPhotoBytes);
}
BENCHMARK(BM_LicielExport200Photos)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference: the zip command over the same photo folder.
void BM_ZipCommand200Photos(benchmark::State& state) {
  Mission mission;
  const QString out = mission.docs.path() + "/zip-r.zip";
  for (auto _ : state) {
    QFile::remove(out);
    QProcess zip;
    zip.setWorkingDirectory(mission.docs.path() + "/" + kDossier);
    zip.start("zip", {"-q", "-r", out, "photos"});
    if (!zip.waitForFinished(60000) || zip.exitCode() != 0) state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(mission.photoCount) * kPhotoBytes);
}
BENCHMARK(BM_ZipCommand200Photos)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
