// The visit report of a 60-dwelling building with 180 photos of 1 MB, against reading
// and Base64-encoding those photos alone; and the memory the document takes at its
// peak, against the size of the document.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "qt_benchmark_main.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_pdf_report.h"
#include "features/dpeic/dpeic_repository.h"
#include "shared/json.h"

namespace {

constexpr int kLogements = 60;
constexpr int kPhotosParLogement = 3;
constexpr qint64 kPhotoBytes = 1 << 20;

struct ReportBuilding {
  QTemporaryDir docs;
  std::shared_ptr<DossierDb> dossier;
  QStringList photos;  // absolute paths
};

// 60 dwellings on 6 levels, all visited, three 1 MB photos each; a few walls, windows
// and bridges so that every section is there.
ReportBuilding& building() {
  static ReportBuilding b = [] {
    ReportBuilding out;
    out.dossier = DossierDb::open(out.docs.path(), "dossiers/2026/IMMEUBLE");
    DpeicRepository repo(out.dossier);
    repo.updateImmeuble({{"adresse", "12 avenue des Tilleuls, Lyon"}, {"nb_niveaux", 6}, {"niveau_min", 0},
                         {"niveau_max", 5}, {"types_planchers_bas", R"(["terre-plein"])"}});
    const QString photoDir = out.docs.path() + "/dossiers/2026/IMMEUBLE/photos";
    QDir().mkpath(photoDir);
    QByteArray bytes(kPhotoBytes, Qt::Uninitialized);
    SqliteTransaction tx(out.dossier->db());
    for (int t = 0; t < 4; ++t)
      repo.insert(DpeicRepository::kMenuiseriesTypes, {{"id", "W" + QString::number(t)}, {"code", "F" + QString::number(t)},
                                                       {"largeur", 1.2}, {"hauteur", 1.35}});
    for (int p = 0; p < 8; ++p)
      repo.insert(DpeicRepository::kParoisTypes, {{"id", "P" + QString::number(p)}, {"orientation", "S"},
                                                  {"type_paroi", p % 2 ? "mur-exterieur" : "plancher-bas"}});
    for (int i = 0; i < 20; ++i)
      repo.insert(DpeicRepository::kComptages,
                  {{"menuiserie_type_id", "W" + QString::number(i % 4)}, {"paroi_type_id", "P" + QString::number(i % 8)},
                   {"orientation", "S"}, {"nb", 2}});
    repo.insert(DpeicRepository::kPonts, {{"type_pont", "menuiserie"}, {"longueur", 40}, {"psi", 0.04}});
    for (int i = 0; i < kLogements; ++i) {
      const QString id = "L" + QString::number(i);
      repo.insert(DpeicRepository::kLogements, {{"id", id}, {"ordre", i}, {"numero_lot", QString::number(i + 1)},
                                                {"etage", i < 10 ? QString("RDC") : "R+" + QString::number(i / 10)},
                                                {"typologie", "T" + QString::number(1 + i % 4)}, {"surface", 62.5},
                                                {"visite", 1}});
      Json stored = Json::array();
      for (int k = 0; k < kPhotosParLogement; ++k) {
        const QString name = QString("photos/%1_%2.jpg").arg(id).arg(k);
        auto* words = reinterpret_cast<quint32*>(bytes.data());
        QRandomGenerator::global()->fillRange(words, bytes.size() / 4);
        bytes[0] = char(0xFF), bytes[1] = char(0xD8), bytes[2] = char(0xFF);
        QFile f(photoDir + "/" + name.section('/', 1));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        out.photos << f.fileName();
        stored.push_back(json::str("dossiers/2026/IMMEUBLE/" + name));
      }
      repo.updateReleve(id, {{"photos", json::dump(stored)},
                             {"menuiseries_placees", DpeicRepository::encodeMenuiseriesPlacees({{"W1", 2}})},
                             {"chauffage", R"({"generateur":"Chaudière","energie":"Gaz"})"}});
    }
    tx.commit();
    return out;
  }();
  return b;
}

// The process's resident memory, kB: now, and its highest since the last reset.
qint64 statusKb(const char* field) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
  return -1;
}
void resetPeak() {
  QFile f("/proc/self/clear_refs");
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

void BM_DpeicReportHtml60x3Photos(benchmark::State& state) {
  ReportBuilding& b = building();
  DpeicRepository repo(b.dossier);
  DpeicPdfReport report(repo, {"2026-0042", "Syndic des Tilleuls", "Marie Durand"}, b.docs.path());
  double ratio = 0, size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetPeak();
    const qint64 before = statusKb("VmRSS:");
    state.ResumeTiming();
    QByteArray html = report.generateHtml();
    state.PauseTiming();
    const qint64 peak = statusKb("VmHWM:");
    size = double(html.size());
    ratio = double(peak - before) * 1024.0 / size;
    html = QByteArray();
    state.ResumeTiming();
  }
  state.counters["html_MB"] = size / (1 << 20);
  // Memory taken above what the process held before, over the document's size.
  state.counters["peak_over_html"] = ratio;
}
BENCHMARK(BM_DpeicReportHtml60x3Photos)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor: the same photos read and encoded, nothing else.
void BM_ReadAndBase64ThePhotosAlone(benchmark::State& state) {
  ReportBuilding& b = building();
  for (auto _ : state) {
    qint64 total = 0;
    for (const QString& path : b.photos) {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      total += f.readAll().toBase64().size();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadAndBase64ThePhotosAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

QT_BENCHMARK_MAIN();
