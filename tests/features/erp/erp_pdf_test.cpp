// The ERP document assembled with qpdf from converted pages, the shipped forms
// and the annexes, against local stand-ins for the map and risk services.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include "features/erp/erp_annexes.h"
#include "features/erp/erp_pdf.h"
#include "features/erp/erp_synthesis.h"
#include "services/service_urls.h"
#include "shared/asset_bundle.h"
#include "shared/clock.h"
#include "support/local_http_server.h"
#include "support/program_output.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// A PDF of n A4 pages, each reading "<label> <page>".
QByteArray pagesPdf(int n, const QString& label) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) writer.newPage();
    painter.drawText(QPointF(200, 200), QStringLiteral("%1 %2").arg(label).arg(i));
  }
  painter.end();
  return bytes;
}

// A noisy PNG, large enough to count as a picture.
QByteArray noisyPng() {
  QImage image(48, 31, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, QRandomGenerator::global()->generate());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile file(dir.filePath(name));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return file.fileName();
}

int pageCount(const QString& path) {
  return programOutput("qpdf", {"--show-npages", path}).trimmed().toInt();
}

QString pageText(const QString& path, int page = 0) {
  QStringList args{"-layout"};
  if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
  return programOutput("pdftotext", args << path << "-");
}

// Every service of the document answered by one local server.
struct ErpServicesFake {
  LocalHttpServer server;
  QByteArray overlay = noisyPng();
  QByteArray baseMap = noisyPng();
  Json decrees = Json::array();
  TempDocuments documents;

  ErpServicesFake() {
    server.setHandler([this](const Request& r) {
      const QString path = r.url.path();
      if (path == "/api/v1/gaspar/catnat")
        return Response{200, Json{{"data", decrees}}.dump().c_str(), "application/json"};
      if (path == "/wms-r/wms") return Response{200, "JPEGBYTES", "image/jpeg"};
      if (path == "/osm/service") return Response{200, baseMap, "image/png"};
      return Response{200, overlay, "image/png"};
    });
    for (const char* key : {ServiceUrls::kAerialImageryKey, ServiceUrls::kRiskMapServerKey, ServiceUrls::kOsmWmsKey,
                            ServiceUrls::kRiskApiKey})
      ServiceUrls::write(key, server.baseUrl());
  }
  int requestsTo(const QString& path) const {
    int n = 0;
    for (const Request& r : server.requests) n += r.url.path() == path;
    return n;
  }
};

Json erpReport(int radon, int zone) {
  Json report = Json::parse(R"({
    "lookup": {"label": "12 Rue de l'Église 13200 Arles", "housenumber": "12", "street": "Rue de l'Église",
               "postcode": "13200", "citycode": "13004", "city": "Arles", "lat": 43.6766, "lon": 4.6278},
    "cadastre": {"codeFull": "13004000AB0012", "section": "AB", "numero": "0012", "prefixe": "000", "codeInsee": "13004"},
    "avis": {"summary": {"commune": {"nomCommune": "Arles", "codePostal": "13200", "codeINSEE": "13004"}}},
    "synth": []})");
  report["avis"]["summary"]["commune"]["classePotentielRadon"] = std::to_string(radon);
  report["avis"]["summary"]["commune"]["codeZoneSismicite"] = std::to_string(zone);
  return report;
}

struct ErpRun {
  std::optional<QByteArray> pdf;
  QString error;
  std::vector<std::pair<QString, int>> steps;
  bool finished = false;
};

// Generates with a converter that makes the cover coverPages long (0: no converter)
// and, when asked, keeps the pages it was given.
ErpRun generate(const Json& report, int coverPages, ErpPdfServices services = {}, QStringList* htmls = nullptr) {
  ErpRun run;
  QObject context;
  auto calls = std::make_shared<int>(0);
  services.htmlToPdf = [calls, coverPages, htmls](const QString& html, const QString&, const QObject* ctx,
                                                  PdfBytesDone done) {
    if (htmls) *htmls << html;
    const int call = ++*calls;
    QTimer::singleShot(0, ctx, [=] {
      if (coverPages == 0) return done(std::nullopt);
      done(call == 1 ? pagesPdf(coverPages, "Garde") : call == 2 ? pagesPdf(2, "Formulaire") : pagesPdf(1, "Conclusion"));
    });
  };
  services.coverTimeoutMs = 5000;
  services.annexTimeoutMs = 5000;
  erp::generateErpPdf(
      QStringLiteral("M. Martin"), std::nullopt, [&](const QString& s, int p) { run.steps.emplace_back(s, p); },
      report, QDir::tempPath(), QStringLiteral("SCI Les Arènes"), &context,
      [&](std::optional<QByteArray> pdf, QString error) {
        run.pdf = std::move(pdf);
        run.error = error;
        run.finished = true;
      },
      services);
  EXPECT_TRUE(waitFor([&] { return run.finished; }, 60000));
  return run;
}

// The fields of a form as qpdf reports them: name -> value.
std::map<QString, QString> formFields(const QString& path) {
  const Json json = Json::parse(programOutput("qpdf", {"--json", "--json-key=acroform", path}).toStdString());
  std::map<QString, QString> fields;
  for (const Json& field : json["acroform"]["fields"]) {
    const Json& value = field["value"];
    QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    if (text.startsWith("u:")) text.remove(0, 2);  // qpdf marks Unicode strings
    fields[QString::fromStdString(field["fullname"].get<std::string>())] = text;
  }
  return fields;
}

QStringList ticked(const std::map<QString, QString>& fields) {
  QStringList names;
  for (const auto& [name, value] : fields)
    if (name.startsWith("checkbox_") && value != "/Off") names << name;
  return names;
}

TEST(ErpPdfTest, EnsaWithoutPlanTicksTheFourBoxesAndFlattensWithItsAccents) {
  QTemporaryDir dir;
  const QByteArray blank = AssetBundle::bytes(erp::kEnsaAsset);
  ASSERT_FALSE(blank.isEmpty());
  const Json form = {{"adresse", "12 Rue de l'Église"}, {"codePostal", "13200"}};
  const Json avis = Json::object();
  const QDate today(2026, 12, 13);

  const QString open = writeTemp(dir, "open.pdf", erp::fillEnsaForm(blank, avis, form, "Arles", "SCI Les Arènes",
                                                                    today, false));
  const auto fields = formFields(open);
  EXPECT_EQ(fields.size(), 18u) << "the stand-in carries the 8 text fields and 10 check boxes";
  EXPECT_EQ(ticked(fields),
            QStringList({"checkbox_11yiyi", "checkbox_13beqb", "checkbox_29peba", "checkbox_9uvke"}));
  QStringList filled;
  for (const auto& [name, value] : fields)
    if (!name.startsWith("checkbox_") && !value.isEmpty()) filled << name;
  EXPECT_EQ(filled, QStringList({"text_24rwlr", "text_25au", "text_4pmf"}));
  EXPECT_EQ(fields.at("text_4pmf"), "12 Rue de l'Église, 13200 Arles");
  EXPECT_EQ(fields.at("text_25au"), "Arles, le 13/12/2026");

  const QString flat = writeTemp(dir, "flat.pdf", erp::fillEnsaForm(blank, avis, form, "Arles", "SCI Les Arènes",
                                                                    today));
  EXPECT_TRUE(formFields(flat).empty());
  const QString text = pageText(flat);
  EXPECT_TRUE(text.contains("12 Rue de l'Église, 13200 Arles")) << text.toStdString();
  EXPECT_TRUE(text.contains("SCI Les Arènes"));
}

TEST(ErpPdfTest, EnsaZoneAndPlansPickTheirBoxesAndDates) {
  QTemporaryDir dir;
  const QByteArray blank = AssetBundle::bytes(erp::kEnsaAsset);
  struct Case {
    const char* avis;
    QStringList boxes;
    std::map<QString, QString> texts;
  };
  const Case cases[] = {
      {R"({"zonePlanExpositionBruit": "ab"})",
       {"checkbox_11yiyi", "checkbox_13beqb", "checkbox_17mzal", "checkbox_29peba", "checkbox_8ezdc"},
       {{"textarea_27ckq", ""}, {"text_22zdxf", "Arles"}}},
      {R"({"zonePlanExpositionBruit": {"libelle": "Zone C"}, "plansExpositionBruit": [
           {"nom_aerodrome": "Marseille Provence", "date_approbation": "2013-01-07"},
           {"nom": "Salon", "date_approbation": "7/1/2013"}]})",
       {"checkbox_11yiyi", "checkbox_12utlv", "checkbox_19qlyv", "checkbox_29peba", "checkbox_8ezdc"},
       {{"textarea_27ckq", "Marseille Provence"}, {"text_7ynci", "07/01/2013"}, {"text_16zaoz", "07/01/2013"},
        {"text_21hxez", "Marseille Provence"}}},
      {R"({"plansExpositionBruit": [{"nom": "Istres", "date_approbation": "janvier"}]})",
       {"checkbox_11yiyi", "checkbox_13beqb", "checkbox_29peba", "checkbox_8ezdc"},
       {{"text_7ynci", "//"}, {"text_21hxez", "Istres"}}},
  };
  for (const Case& c : cases) {
    const QString path = writeTemp(dir, "ensa.pdf",
                                   erp::fillEnsaForm(blank, Json::parse(c.avis), Json::object(), "Arles", {},
                                                     QDate(2026, 1, 2), false));
    const auto fields = formFields(path);
    EXPECT_EQ(ticked(fields), c.boxes) << c.avis;
    for (const auto& [name, value] : c.texts) EXPECT_EQ(fields.at(name), value) << c.avis << " " << name.toStdString();
    EXPECT_EQ(fields.at("text_24rwlr"), "") << "no seller: the field stays empty";
  }
}

// A notice that was not fetched ticks neither "yes" nor "no" of the statement.
TEST(ErpPdfTest, EnsaWithoutItsNoticeSaysSoAndTicksNoAnswer) {
  QTemporaryDir dir;
  const QByteArray blank = AssetBundle::bytes(erp::kEnsaAsset);
  const Json form = {{"adresse", "12 Rue de l'Église"}, {"codePostal", "13200"}};
  const QString path = writeTemp(dir, "ensa.pdf", erp::fillEnsaForm(blank, nullptr, form, "Arles", "SCI Les Arènes",
                                                                    QDate(2026, 12, 13), false, true));
  const auto fields = formFields(path);
  EXPECT_EQ(ticked(fields), QStringList({"checkbox_11yiyi", "checkbox_29peba"}));
  EXPECT_EQ(fields.at("textarea_27ckq"), "Information indisponible");
  EXPECT_EQ(fields.at("text_4pmf"), "12 Rue de l'Église, 13200 Arles");
}

// The whole document of a report whose notice did not answer, or was not asked for
// without a parcel: the form, the statement and the annexes say "Information
// indisponible" where they would have said there is nothing.
TEST(ErpPdfTest, AReportWithFailedSourcesPrintsUnavailableNeverNone) {
  ErpServicesFake fake;
  const struct {
    const char* what;
    QStringList failed;
    const char* annexText;
  } cases[] = {
      {"notice failed", {"avis", "old"},
       "Information indisponible : l'avis ERRIAL de la parcelle n'a pas pu être obtenu."},
      {"no parcel", {}, "Information indisponible : aucune parcelle cadastrale n'est connue pour cette adresse."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json report = erpReport(1, 1);
    report["avis"] = nullptr;
    if (c.failed.isEmpty()) report["cadastre"] = nullptr;
    Json failed = Json::array();
    for (const QString& source : c.failed) failed.push_back(source.toStdString());
    if (!c.failed.isEmpty()) report["sourcesEnEchec"] = failed;
    report["synth"] = erp::buildSynthesis(nullptr, 0, nullptr, Json::array(), nullptr, nullptr, nullptr, c.failed);
    QStringList pages;
    const ErpRun run = generate(report, 1, {}, &pages);
    ASSERT_TRUE(run.pdf) << run.error.toStdString();
    ASSERT_EQ(pages.size(), 3);
    const QString form = pages[1];
    EXPECT_TRUE(form.contains("Information indisponible"));
    if (!c.failed.isEmpty()) EXPECT_EQ(form.count(R"(data-v="non">✓)"), 0);
    for (const char* id : {"sis", "rtc"}) {
      const qsizetype from = form.indexOf(QStringLiteral("<section id=\"%1\"").arg(id));
      const QString section = form.mid(from, form.indexOf("</section>", from) - from);
      EXPECT_TRUE(section.contains("Information indisponible")) << id;
      EXPECT_FALSE(section.contains(R"(class="cb on")")) << id;
    }

    QTemporaryDir dir;
    const QString text = pageText(writeTemp(dir, "erp.pdf", *run.pdf));
    EXPECT_TRUE(text.contains(c.annexText)) << text.toStdString();
    EXPECT_FALSE(text.contains("Aucun PPR ne concerne"));
    EXPECT_FALSE(text.contains("site(s) à proximité"));
    EXPECT_TRUE(pageText(writeTemp(dir, "all.pdf", *run.pdf), 5).contains("Information indisponible"))
        << "the noise statement";
    // The diagnostician's conclusion says which risks are not known, and is signed.
    EXPECT_TRUE(pages[2].contains("Information indisponible</strong> pour : "));
    EXPECT_TRUE(pages[2].contains("Signature de l'opérateur"));
  }
}

TEST(ErpPdfTest, SheetsFollowRadonAndSeismicZoneAndTheCoverKeepsOnePage) {
  ErpServicesFake fake;
  const ErpRun both = generate(erpReport(3, 3), 1);
  ASSERT_TRUE(both.pdf) << both.error.toStdString();
  const ErpRun neither = generate(erpReport(2, 1), 3);
  ASSERT_TRUE(neither.pdf) << neither.error.toStdString();

  QTemporaryDir dir;
  // cover 1, form 2, signed conclusion 1, ENSA 1, sheets, annexes: five map pages and the plans page
  const QString withSheets = writeTemp(dir, "a.pdf", *both.pdf);
  EXPECT_EQ(pageCount(withSheets), 1 + 2 + 1 + 1 + 2 + 6);
  EXPECT_TRUE(pageText(withSheets, 4).contains("Conclusion 1"));
  EXPECT_TRUE(pageText(withSheets, 6).contains("potentiel radon"));
  EXPECT_TRUE(pageText(withSheets, 7).contains("risque sismique"));
  const QString without = writeTemp(dir, "b.pdf", *neither.pdf);
  EXPECT_EQ(pageCount(without), 1 + 2 + 1 + 1 + 6) << "a three-page cover gives one page";
  EXPECT_TRUE(pageText(without, 1).contains("Garde 1"));
  EXPECT_FALSE(pageText(without).contains("Garde 2"));
  EXPECT_TRUE(pageText(without, 5).contains("SCI Les Arènes")) << "the ENSA statement follows the conclusion";
  EXPECT_TRUE(programOutput("qpdf", {"--check", without}).contains("No syntax or stream encoding errors"));

  EXPECT_EQ(fake.requestsTo("/wms-r/wms"), 2) << "one aerial view per document";
  EXPECT_EQ(fake.requestsTo("/osm/service"), 2) << "one base map per document";
}

TEST(ErpPdfTest, ProgressStepsAndAMissingConverter) {
  ErpServicesFake fake;
  const ErpRun run = generate(erpReport(1, 1), 1);
  ASSERT_TRUE(run.pdf);
  std::vector<std::pair<QString, int>> expected = {
      {"Préparation des données", 3},
      {"Téléchargement de la vue satellite", 10},
      {"Génération de la page de garde", 22},
      {"Génération du formulaire ERP (pages 1-2)", 38},
      {"Conclusion et signature de l'opérateur", 48},
      {"Remplissage de l'état nuisances sonores aériennes", 55},
      {"Assemblage du PDF", 65},
      {"Préparation des cartes de risques", 78},
      {"Téléchargement du fond de carte", 79},
      {"Téléchargement : Retrait-gonflement des argiles (2025)", 81},
      {"Téléchargement : Zonage sismique", 82},
      {"Téléchargement : Potentiel radon", 83},
      {"Téléchargement : Inondation (aléa fort)", 85},
      {"Téléchargement : Mouvement de terrain (PPR + évènements)", 86},
      {"Téléchargement : Feu de forêt (PPR + SUP + commune)", 87},
      {"Téléchargement : Obligations Légales de Débroussaillement (OLD)", 89},
      {"Téléchargement : Périmètres PPR (tous risques)", 90},
      {"Téléchargement : Zones inondation TRI", 91},
      {"Chargement des arrêtés de catastrophes naturelles", 93},
      {"Chargement des plans de prévention (PPR)", 94},
      {"Assemblage final du document", 95},
      {"Terminé", 100},
  };
  EXPECT_EQ(run.steps, expected);

  const ErpRun none = generate(erpReport(1, 1), 0);
  EXPECT_FALSE(none.pdf);
  EXPECT_EQ(none.error, "Conversion HTML→PDF indisponible sur cette plateforme.");

  ErpPdfServices noEnsa;
  noEnsa.asset = [](const QString&) { return QByteArray(); };
  const ErpRun missing = generate(erpReport(1, 1), 1, noEnsa);
  EXPECT_FALSE(missing.pdf);
  EXPECT_TRUE(missing.error.contains("ENSA")) << missing.error.toStdString();
}

TEST(ErpPdfTest, AFailingProgressCallbackDoesNotStopTheDocument) {
  ErpServicesFake fake;
  ErpRun run;
  QObject context;
  ErpPdfServices services;
  services.htmlToPdf = [](const QString&, const QString&, const QObject*, PdfBytesDone done) {
    done(pagesPdf(1, "Page"));
  };
  erp::generateErpPdf(
      std::nullopt, std::nullopt, [](const QString&, int) { throw std::runtime_error("vue fermée"); },
      erpReport(1, 1), QDir::tempPath(), std::nullopt, &context,
      [&](std::optional<QByteArray> pdf, QString) {
        run.pdf = std::move(pdf);
        run.finished = true;
      },
      services);
  ASSERT_TRUE(waitFor([&] { return run.finished; }, 60000));
  EXPECT_TRUE(run.pdf);
}

// ---- Annexes ----

QByteArray annexes(const Json& report, ErpServicesFake& fake) {
  std::optional<QByteArray> pdf;
  QObject context;
  ErpPdfServices services;
  services.annexTimeoutMs = 5000;
  erp::addErpAnnexPages(report, {}, &context, [&](QByteArray bytes) { pdf = bytes; }, services, QDate(2026, 12, 13));
  EXPECT_TRUE(waitFor([&] { return pdf.has_value(); }, 60000));
  (void)fake;
  return pdf.value_or(QByteArray());
}

TEST(ErpPdfTest, NineMapsOnFivePagesOverOneBaseMap) {
  ErpServicesFake fake;
  fake.overlay = QByteArray(100, 'x');
  QTemporaryDir dir;
  const QString path = writeTemp(dir, "maps.pdf", annexes(erpReport(1, 1), fake));
  EXPECT_EQ(pageCount(path), 6);
  const QString first = pageText(path, 1);
  EXPECT_TRUE(first.contains("Cartes des risques — 12 Rue de l'Église 13200 Arles"));
  EXPECT_TRUE(first.contains("Retrait-gonflement des argiles (2025)") && first.contains("Zonage sismique"));
  EXPECT_TRUE(first.contains("Source : 127.0.0.1 (Géorisques / BRGM)"));
  EXPECT_TRUE(pageText(path, 5).contains("Cartes des risques (suite)"));
  EXPECT_TRUE(pageText(path, 5).contains("Zones inondation TRI"));
  EXPECT_EQ(pageText(path).count("Cartes des risques (suite)"), 4);
  EXPECT_TRUE(pageText(path, 6).contains("Aucun PPR ne concerne directement ce bien selon Géorisques."));
  EXPECT_TRUE(pageText(path, 6).contains("Sites et sols pollués (0 site(s) à proximité)"));

  EXPECT_EQ(fake.requestsTo("/osm/service"), 1);
  EXPECT_EQ(fake.requestsTo("/wxs/georisques/risques") + fake.requestsTo("/wxs/georisques/errial_risques"), 12)
      << "nine layers and three extra overlays";
  // Overlays too small to be pictures leave only the base map drawn.
  EXPECT_FALSE(erp::annexBitmap(QByteArray(100, 'x')));
  EXPECT_FALSE(erp::annexBitmap(QByteArray(400, 'x'))) << "not an image";
  EXPECT_FALSE(erp::annexBitmap(std::nullopt));
  EXPECT_TRUE(erp::annexBitmap(noisyPng()));
  EXPECT_EQ(programOutput("pdfimages", {"-list", path}).count(" image "), 9) << "the base map alone under each map";
}

TEST(ErpPdfTest, DecreesPlansAndSitesContinueOnNewPagesAndTheFooterEndsTheLastOne) {
  ErpServicesFake fake;
  for (int i = 1; i <= 60; ++i)
    fake.decrees.push_back({{"code_national_catnat", QStringLiteral("INTE%1").arg(i, 4, 10, QChar('0')).toStdString()},
                            {"libelle_risque_jo", "Inondations et coulées de boue"},
                            {"date_debut_evt", "01/01/2020"}});
  Json report = erpReport(1, 1);
  Json plans = Json::array();
  for (int i = 1; i <= 50; ++i)
    plans.push_back({{"libelleGaspar", QStringLiteral("PPR %1").arg(i).toStdString()},
                     {"modeleProcedure", "Plan de Prévention des Risques naturels"},
                     {"dateApprobation", "2015-02-03T00:00:00"},
                     {"alea", {{"aleaNiv2", {{{"libelle", "Crue"}}}}}}});
  report["avis"]["planPreventionRisquesDTOs"] = plans;
  Json sites = Json::array();
  for (int i = 1; i <= 45; ++i)
    sites.push_back({{"raisonSociale", QStringLiteral("Site%1").arg(i, 2, 10, QChar('0')).toStdString()}});
  report["avis"]["siteIndustrielBasiasRayonParcelleDTOs"] = sites;

  QTemporaryDir dir;
  const QString path = writeTemp(dir, "tables.pdf", annexes(report, fake));
  const int pages = pageCount(path);
  const QString all = pageText(path);
  EXPECT_TRUE(all.contains("Arrêtés de catastrophe naturelle — Arles (60)"));
  EXPECT_TRUE(all.contains("Arrêtés Cat-Nat (suite)"));
  EXPECT_TRUE(all.contains("INTE0001") && all.contains("INTE0060"));
  EXPECT_TRUE(all.contains("Total : 60 arrêté(s) de catastrophe naturelle"));
  EXPECT_TRUE(all.contains("Plans de prévention des risques (suite)")) << "50 plans pass the page's end";
  EXPECT_TRUE(all.contains("PPR naturels") && all.contains("2015-02-03") && all.contains("PPR 50"));
  EXPECT_TRUE(all.contains("Sites et sols pollués (45 site(s) à proximité)"));
  EXPECT_TRUE(all.contains("Site30"));
  EXPECT_FALSE(all.contains("Site31")) << "at most 30 rows";
  EXPECT_EQ(all.count("< 500m"), 30);
  EXPECT_EQ(all.count("Annexes générées le 13/12/2026 · Source Géorisques ("), 1);
  EXPECT_TRUE(pageText(path, pages).contains("Annexes générées le 13/12/2026"));
}

TEST(ErpPdfTest, AnnexRequestsAndTheirBox) {
  TempDocuments documents;
  ServiceUrls::write(ServiceUrls::kOsmWmsKey, "https://osm.example.org/");
  ServiceUrls::write(ServiceUrls::kRiskMapServerKey, "https://brgm.example.org");
  EXPECT_EQ(erp::annexBbox(48.5, 2.25), "2.235,48.49025,2.265,48.50975");
  EXPECT_EQ(erp::annexOsmUrl(48.5, 2.25).toString(QUrl::FullyEncoded),
            "https://osm.example.org/osm/service?service=WMS&request=GetMap&version=1.1.1&layers=OSM-WMS&styles="
            "&format=image/png&srs=EPSG:4326&width=480&height=310&bbox=2.235,48.49025,2.265,48.50975");
  EXPECT_EQ(erp::annexLayerUrl("TRI_ALEA", "errial", 48.5, 2.25).toString(QUrl::FullyEncoded),
            "https://brgm.example.org/wxs/georisques/errial_risques?service=WMS&request=GetMap&version=1.1.1"
            "&layers=TRI_ALEA&styles=&format=image/png&transparent=true&srs=EPSG:4326&width=480&height=310"
            "&bbox=2.235,48.49025,2.265,48.50975");
  EXPECT_TRUE(erp::annexLayerUrl("ALEARG", "risques", 48.5, 2.25).path().endsWith("/wxs/georisques/risques"));
  ServiceUrls::write(ServiceUrls::kOsmWmsKey, "http://osm.example.org");
  EXPECT_FALSE(erp::annexOsmUrl(48.5, 2.25).isValid()) << "plain http only on this machine";
}

}  // namespace
