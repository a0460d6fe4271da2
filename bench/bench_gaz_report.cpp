// The gas report of a large survey (60 control points, 4 appliances with 10 photos of
// about 800 KB each) against its floor: reading and Base64-encoding the same 40 files
// (bytes to bytes),
// timed in turn in the same run. A second figure is memory: the growth of the peak
// resident size over one call, measured in a fresh process (this program run with
// "--memory"), against the size of the HTML it returns.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include "data/dossier/dossier_db.h"
#include "features/rapports/report_builders.h"
#include "shared/documents_paths.h"
#include "interleaved.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"

namespace {

constexpr int kPoints = 60;
constexpr int kAppareils = 4;
constexpr int kPhotosPerAppareil = 10;
constexpr int kPhotoKb = 800;

struct Survey {
  Json diag;
  QList<Json> appareils;
  QStringList photoPaths;  // absolute
};

Survey writeSurvey(ReportDossier& dossier) {
  const Json grid = ReportDossier::gazGrid();
  QStringList codes;
  for (const Json& s : grid)
    for (const Json& c : s["controles"]) codes << json::qstr(c["code"].get<std::string>());
  Json points = Json::array();
  const char* statuts[] = {"O", "N", "SO", "NV"};
  for (int i = 0; i < kPoints; ++i)
    points.push_back(Json{{"code", json::str(codes[i % codes.size()])}, {"domaine", "C"}, {"statut", statuts[i % 4]},
                          {"pieces", Json::array({"Cuisine"})}, {"photos", Json::array()},
                          {"observations", "Observation du point " + std::to_string(i)}});
  dossier.insert("diag_gaz", {{"points_controle", points}, {"numero_compteur", "GZ-1"}, {"date_visite", "2026-03-05"}});
  Survey s;
  for (int a = 0; a < kAppareils; ++a) {
    Json photos = Json::array();
    for (int p = 0; p < kPhotosPerAppareil; ++p) {
      const QString relative = dossier.photo(QString("app%1_%2").arg(a).arg(p), kPhotoKb);
      photos.push_back(json::str(relative));
      s.photoPaths << dossier.documentsDir() + "/" + relative;
    }
    dossier.insert("gaz_appareils",
                   {{"type_appareil", "Chaudière"}, {"marque", "M"}, {"modele", std::to_string(a)}, {"photos", photos},
                    {"controles_json", R"([{"code":"D.1.1","statut":"N","observations":"","pieces":[],"photos":[]}])"}});
  }
  s.diag = dossier.row("diag_gaz");
  s.appareils = dossier.liveRows("gaz_appareils");
  return s;
}

qsizetype encodeFloor(const QStringList& paths) {
  qsizetype total = 0;
  for (const QString& p : paths) {
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) continue;
    total += f.readAll().toBase64().size();
  }
  return total;
}

// Peak resident size (VmHWM): unlike ru_maxrss, it can be reset by clear_refs.
long maxRssKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Fresh process on the dossier the benchmark wrote: loads the rows, then prints
// "<growth of the peak resident size over the call, kB> <HTML size, kB>".
int memoryProbe(const QString& documentsDir) {
  DocumentsPaths::setRootOverride(documentsDir);
  ReportDossier dossier(DossierDb::open(documentsDir, ReportDossier::kDir), documentsDir);
  const Json diag = dossier.row("diag_gaz");
  const QList<Json> appareils = dossier.liveRows("gaz_appareils");
  const Json defs = ReportDossier::gazAppareilDefinitions();
  const Json grid = ReportDossier::gazGrid();
  const ReportRecords records = ReportDossier::records();
  ReportBuilders builders(documentsDir);
  // A child keeps its parent's peak across fork and exec (ru_maxrss cannot be reset):
  // the peak is reset to the present size and read from /proc.
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
  clear.close();
  const long before = maxRssKb();
  const QString html = builders.buildGazPdf(defs, appareils, records, {}, diag, grid);
  const long after = maxRssKb();
  std::printf("%ld %lld\n", after - before, static_cast<long long>(html.size() * sizeof(QChar) / 1024));
  return 0;
}

void BM_GazReport(benchmark::State& state) {
  TempDocuments docs;
  ReportDossier dossier = ReportDossier::open();
  const Survey s = writeSurvey(dossier);
  const Json defs = ReportDossier::gazAppareilDefinitions();
  const Json grid = ReportDossier::gazGrid();
  const ReportRecords records = ReportDossier::records();
  ReportBuilders builders(docs.root());
  Interleaved runs;
  qsizetype htmlChars = 0;
  for (auto _ : state) {
    const double subject = Interleaved::time([&] {
      htmlChars = builders.buildGazPdf(defs, s.appareils, records, {}, s.diag, grid).size();
    });
    const double floor = Interleaved::time([&] { benchmark::DoNotOptimize(encodeFloor(s.photoPaths)); });
    runs.add(subject, floor);
  }
  runs.report(state, "base64");
  state.counters["html_MB"] = htmlChars * 2 / 1e6;
  qint64 photoBytes = 0;
  for (const QString& p : s.photoPaths) photoBytes += QFileInfo(p).size();
  state.counters["photo_avg_KB"] = photoBytes / 1024.0 / s.photoPaths.size();

  QProcess probe;
  probe.start(QCoreApplication::applicationFilePath(), {"--memory", docs.root()});
  if (probe.waitForFinished(600000)) {
    const QString output = QString::fromLatin1(probe.readAllStandardOutput()).trimmed();
    state.SetLabel(("probe: " + output + ' ' + QString::fromLocal8Bit(probe.readAllStandardError()).left(200)).toStdString());
    const QStringList figures = output.split(' ');
    if (figures.size() == 2) {
      const double growth = figures[0].toDouble();
      const double html = figures[1].toDouble();
      state.counters["rss_growth_MB"] = growth / 1024;
      state.counters["rss_over_html"] = html > 0 ? growth / html : 0;
    }
  }
}
BENCHMARK(BM_GazReport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 2 && QString(argv[1]) == "--memory") return memoryProbe(QString::fromLocal8Bit(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
