// The whole ERP document (cover and form printed by the headless browser, the
// aircraft-noise form filled, both sheets, the map annexes over local map
// servers, the assembly) against its floor: the two HTML pages printed alone,
// timed in turn in the same run. Goal: at most 1.5 times the floor.
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "features/erp/erp_cover.h"
#include "features/erp/erp_cover_data.h"
#include "features/erp/erp_form.h"
#include "features/erp/erp_pdf.h"
#include "features/rapports/pdf_conversion.h"
#include "interleaved.h"
#include "qt_benchmark_main.h"
#include "services/service_urls.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"

namespace {

QByteArray mapPicture(int seed) {
  QImage image(480, 310, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x + seed) % 256, (y * 3) % 256, (x ^ y) % 256));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

Json benchReport() {
  Json report = Json::parse(R"({
    "lookup": {"label": "4 Rue de la République 13200 Arles", "housenumber": "4", "street": "Rue de la République",
               "postcode": "13200", "citycode": "13004", "city": "Arles", "lat": 43.6766, "lon": 4.6278},
    "cadastre": {"codeFull": "13004000AB0012", "section": "AB", "numero": "0012", "prefixe": "000", "codeInsee": "13004"},
    "avis": {"summary": {"commune": {"nomCommune": "Arles", "codePostal": "13200", "codeINSEE": "13004",
                                     "classePotentielRadon": "3", "codeZoneSismicite": "3"}}},
    "synth": []})");
  for (int i = 0; i < 20; ++i) {
    report["avis"]["planPreventionRisquesDTOs"].push_back(
        {{"libelleGaspar", "PPR " + std::to_string(i)}, {"dateApprobation", "2015-02-03"},
         {"alea", {{"familleAlea", {{"aleaNiv1", {{{"libelle", "Inondation"}}}}}}}}});
    report["avis"]["installationClasseeRayonParcelleDTOs"].push_back({{"raisonSociale", "Site " + std::to_string(i)}});
  }
  return report;
}

void waitUntil(const bool& done) {
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  tick.start(5);
  loop.exec();
}

void BM_ErpPdfAgainstItsTwoPrints(benchmark::State& state) {
  TempDocuments documents;
  const QByteArray picture = mapPicture(1);
  Json decrees = Json::array();
  for (int i = 0; i < 30; ++i) decrees.push_back({{"code_national_catnat", "INTE" + std::to_string(i)}});
  LocalHttpServer server([&](const LocalHttpServer::Request& r) {
    if (r.url.path() == "/api/v1/gaspar/catnat")
      return LocalHttpServer::Response{200, QByteArray::fromStdString(Json{{"data", decrees}}.dump())};
    return LocalHttpServer::Response{200, picture, "image/png"};
  });
  for (const char* key : {ServiceUrls::kAerialImageryKey, ServiceUrls::kRiskMapServerKey, ServiceUrls::kOsmWmsKey,
                          ServiceUrls::kRiskApiKey})
    ServiceUrls::write(key, server.baseUrl());
  ConversionSetupScope installed{ConversionSetup{}};
  if (!findHeadlessBrowser()) return state.SkipWithError("chromium is not installed");

  const Json report = benchReport();
  const Json cover = erp::buildErpCoverData(report, std::nullopt, "SCI", "M. Martin", {}, QDateTime::currentDateTime());
  const Json form = erp::buildErpFormData(report["avis"], report["lookup"], "SCI", "M. Martin", nullptr, nullptr,
                                          nullptr, report["synth"]);
  const QString coverHtml = erp::renderErpCoverHtml(cover), formHtml = erp::renderErpFormHtml(form);
  QObject context;
  Interleaved runs;
  qsizetype size = 0;
  for (auto _ : state) {
    const double floor = Interleaved::time([&] {
      for (const QString& html : {coverHtml, formHtml}) {
        bool done = false;
        htmlToPdf(html, &context, [&](std::optional<QByteArray>) { done = true; });
        waitUntil(done);
      }
    });
    const double subject = Interleaved::time([&] {
      bool done = false;
      erp::generateErpPdf(QString("M. Martin"), std::nullopt, {}, report, QDir::tempPath(), QString("SCI"), &context,
                          [&](std::optional<QByteArray> pdf, QString error) {
                            if (!pdf) state.SkipWithError(error.toStdString().c_str());
                            size = pdf ? pdf->size() : 0;
                            done = true;
                          });
      waitUntil(done);
    });
    runs.add(subject, floor);
  }
  runs.report(state, "two_prints");
  state.counters["pdf_kb"] = double(size) / 1024;
}

BENCHMARK(BM_ErpPdfAgainstItsTwoPrints)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QT_WIDGETS_BENCHMARK_MAIN();
