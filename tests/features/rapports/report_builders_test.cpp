/*
 * Checks the pieces that the HTML reports share: frame, style sheet, header, footer, signature
 * block, report number, insurance line, pictures and JSON list readers. A test takes the records
 * below, changes the few keys it is about and compares the HTML as exact text or as fragments, so
 * a change of markup or punctuation fails here. The fixture sets the clock and gives the builders
 * a temporary Documents folder; the picture tests write files inside and outside that folder to
 * show which paths are read. The deferred photo test names photos first and converts them
 * afterwards, in that order.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include "features/rapports/report_builders.h"
#include "support/temp_documents.h"
#include "support/unreadable_pictures.h"
#include "support/test_clock.h"

namespace {

// An unreadable file gives an empty string and no failure, so a caller has to assert that the text
// is not empty before comparing with it.
QString fixture(const QString& name) {
  QFile file(QStringLiteral(TEST_FIXTURES_DIR) + "/rapports/" + name);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ASSERT_TRUE leaves this helper only: a file that cannot be opened is reported as a failure, but
// the calling test goes on. The folders are made first because QFile does not create them.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Holds no logo, signature or insurance key, so a test that needs one adds it and the others get a
// profile without pictures.
Json profile() {
  return Json{{"prenom", "Marie"},       {"nom", "Durand"},         {"raison_sociale", "Diag Conseil"},
              {"siret", "12345678900011"}, {"adresse_numero", "12"}, {"adresse_rue", "rue des Lilas"},
              {"code_postal", "69003"},  {"ville", "Lyon"},        {"telephone_mobile", "0612345678"},
              {"email", "marie@diag.fr"}, {"certifications", Json::array()}};
}

ReportRecords records() {
  ReportRecords r;
  r.profile = profile();
  // The visit date is present but null while the appointment is set, so a null has to be treated
  // like a missing date for the fallback to the appointment to work.
  r.mission = Json{{"reference", "2026-0042"}, {"date_rdv", "2026-03-02"}, {"date_visite", nullptr}};
  r.client = Json{{"prenom", "Jean"},         {"nom", "Martin"},        {"adresse_facturation_numero", "3"},
                  {"adresse_facturation_rue", "place Bellecour"}, {"code_postal", "69002"}, {"ville", "Lyon"}};
  r.bien = Json{{"type_bien", "Appartement"}, {"annee_construction", 1975}, {"adresse_numero", "8"},
                {"adresse_rue", "quai Saint-Vincent"}, {"code_postal", "69001"}, {"ville", "Lyon"}};
  return r;
}

class ReportBuildersTest : public ::testing::Test {
 protected:
  TempDocuments docs;
  // At 11:00 UTC the calendar day is 5 March in time zones from UTC-11 to UTC+12, so the printed
  // day does not hang on the zone of the machine running the tests.
  TestClock clock{"2026-03-05T11:00:00Z"};
  // Has to stay below docs: members are initialised in the order of their declaration, and this
  // one takes the root folder of docs.
  ReportBuilders builders{docs.root()};
};

TEST_F(ReportBuildersTest, MinimalDocumentMatchesTheGoldenFile) {
  const ReportBuilders::Frame frame{"Rapport Gaz", "#1E40AF", {}, "État de l'installation intérieure de gaz",
                                    "NF P45-500", "GAZ", "2026-03-02"};
  const QString html = builders.document(frame, records(), "<p>Corps du rapport</p>\n");
  const QString golden = fixture("frame_minimal.html");
  ASSERT_FALSE(golden.isEmpty());
  // Compares the whole page, spaces and line ends included. As std::string, gtest can print the
  // two texts and a line by line difference.
  EXPECT_EQ(html.toStdString(), golden.toStdString());
}

TEST_F(ReportBuildersTest, BaseStyleSheetPutsTheAccentAtItsEightPlaces) {
  const QString css = ReportBuilders::baseCss("#C2410C");
  // An exact count catches a rule that lost the accent as well as one that gained it. Adding an
  // accented rule means changing this number and the test's name.
  EXPECT_EQ(css.count("#C2410C"), 8);
  EXPECT_TRUE(css.startsWith("<style>\n  @page { margin: 14mm 12mm 16mm 12mm; @bottom-center"));
  EXPECT_TRUE(css.contains("content: \"Page \" counter(page) \" / \" counter(pages)"));
  EXPECT_TRUE(css.endsWith("  .page-break { page-break-before: always; }\n</style>\n"));
}

TEST_F(ReportBuildersTest, PrintsTodayInFrench) {
  // The day keeps its leading zero and the month is written out in French, in lower case.
  EXPECT_EQ(ReportBuilders::printDate(), "05 mars 2026");
  const ReportRecords r = records();
  EXPECT_TRUE(builders.sharedHeader(r, "T", "N", "gaz", {}).contains("Imprimé le : <strong>05 mars 2026</strong>"));
  // The visit date is accepted in three forms: an ISO day, an ISO day with a time, whose time is
  // dropped, and a day already written dd/mm/yyyy, which is kept. So 2026-03-02T09:30:00 prints as
  // 02/03/2026.
  const QString signature = ReportBuilders::signatureBlock(r.profile, "2026-03-02");
  EXPECT_TRUE(signature.contains("Visite effectuée le <strong>02/03/2026</strong><br>"));
  EXPECT_TRUE(ReportBuilders::signatureBlock(r.profile, "2026-03-02T09:30:00")
                  .contains("Visite effectuée le <strong>02/03/2026</strong><br>"));
  EXPECT_TRUE(ReportBuilders::signatureBlock(r.profile, "04/03/2026").contains("Visite effectuée le <strong>04/03/2026</strong>"));
  // The place is the profile's town and the day is the clock's, not the visit's: the visit was on
  // 2 March, the signing is on 5 March.
  EXPECT_TRUE(signature.contains("Fait à <strong>Lyon</strong>, le <strong>05 mars 2026</strong>"));
  // Takes over from the fixture's clock, as the next expectation shows, and gives a month with an
  // accent in its name.
  TestClock august("2025-08-14T11:00:00Z");
  EXPECT_EQ(ReportBuilders::printDate(), "14 août 2025");
}

// A file path as logo counts as no picture for the header and the signature block, which show
// image data only. Turning a path into image data is a separate step, checked further down.
TEST_F(ReportBuildersTest, LogoCompanyAndStampFollowTheProfile) {
  const QString dataLogo = "data:image/png;base64,iVBORw0KGgo=";
  // An absent company and an empty one differ: without the key, the text logo and the footer fall
  // back to a fixed name, while an empty string is printed as empty. Neither gives a company line
  // above the SIRET.
  struct Case {
    const char* name;
    Json logo;            // null: key absent
    Json raisonSociale;   // null: key absent
    QString textLogo;     // expected text logo, empty when an image is shown
    QString footerCompany;
    bool companyLine;
    bool stamp;
  } cases[] = {
      {"no logo", nullptr, "Diag Conseil", "Diag Conseil", "Diag Conseil", true, false},
      {"file path logo", "/home/marie/logo.png", "Diag Conseil", "Diag Conseil", "Diag Conseil", true, false},
      {"data logo", dataLogo.toStdString(), "Diag Conseil", {}, "Diag Conseil", true, true},
      {"company absent", nullptr, nullptr, "TARVELINKO", "TARVELINKO", false, false},
      {"company empty", nullptr, "", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRecords r = records();
    // A null in the case leaves the key out of the profile or erases it; it does not store a JSON
    // null, which would be a third situation.
    if (!c.logo.is_null()) r.profile["logo_uri"] = c.logo;
    if (c.raisonSociale.is_null()) r.profile.erase("raison_sociale");
    else r.profile["raison_sociale"] = c.raisonSociale;

    const QString header = builders.sharedHeader(r, "Titre", "Norme", "gaz", {});
    // Has to be isNull and not isEmpty: {} makes a null QString and means that an image is
    // expected, while "" is empty without being null and means a text logo holding no text, as in
    // the "company empty" case.
    if (c.textLogo.isNull()) {
      EXPECT_TRUE(header.contains("<img src=\"" + dataLogo + "\""));
      EXPECT_FALSE(header.contains("report-logo"));
    } else {
      EXPECT_TRUE(header.contains("<div class=\"report-logo\">" + c.textLogo + "</div>"));
      EXPECT_FALSE(header.contains("<img"));
    }
    EXPECT_EQ(header.contains("<strong>Marie Durand</strong><br>Diag Conseil<br>SIRET : "), c.companyLine);
    // Seen from the other side: without a company, the SIRET follows the name directly, with no
    // blank line left between them.
    EXPECT_TRUE(header.contains("<strong>Marie Durand</strong><br>" + QString(c.companyLine ? "Diag Conseil<br>" : "") +
                                "SIRET : 12345678900011"));
    EXPECT_EQ(ReportBuilders::sharedFooter(r.profile),
              "<div class=\"report-footer\">Document établi conformément à la réglementation en vigueur — " +
                  c.footerCompany + " — Marie Durand</div>");
    // An empty visit date removes the whole sentence about the visit, not just the date in it.
    const QString signature = ReportBuilders::signatureBlock(r.profile, {});
    EXPECT_EQ(signature.contains("max-height:56px"), c.stamp);
    EXPECT_FALSE(signature.contains("Visite effectuée"));
  }
}

TEST_F(ReportBuildersTest, RecordValuesAreEscapedAndImageSourcesStayInTheirAttribute) {
  // In text, only &, < and > are replaced; a quote stays, since it ends nothing outside an
  // attribute. Text that is already escaped is escaped again, "&lt;" giving "&amp;lt;", so callers
  // have to pass raw values. Null gives an empty text, and 1975.0 keeps its decimal where 12 has
  // none.
  struct Case {
    Json value;
    QString text;
  } cases[] = {
      {"<b>Dupont & fils</b>", "&lt;b&gt;Dupont &amp; fils&lt;/b&gt;"},
      {"l'\"atelier\"", "l'\"atelier\""},
      {"&lt;", "&amp;lt;"},
      {nullptr, ""},
      {12, "12"},
      {2.5, "2.5"},
      {1975.0, "1975.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportBuilders::esc(c.value), c.text) << c.value.dump();

  ReportRecords r = records();
  r.profile["nom"] = "<b>Durand</b>";
  r.client["nom"] = "Martin & Cie";
  // The quote in this value would close the src attribute and begin a second one. Inside an
  // attribute it therefore has to come out as &quot;, unlike in text.
  r.profile["signature_uri"] = "data:image/png;base64,AA\" onerror=\"alert(1)";
  const QString header = builders.sharedHeader(r, "Titre <i>", "Norme & co", "gaz", {});
  EXPECT_TRUE(header.contains("Marie &lt;b&gt;Durand&lt;/b&gt;"));
  EXPECT_TRUE(header.contains("Jean Martin &amp; Cie"));
  EXPECT_TRUE(header.contains("<h1>Titre &lt;i&gt;</h1>"));
  // Holds because the header writes no b tag of its own, so one found here would come from a
  // record.
  EXPECT_FALSE(header.contains("<b>"));
  // A visit date that cannot be read as a date is printed as given, but escaped.
  const QString signature = ReportBuilders::signatureBlock(r.profile, "<x>");
  EXPECT_TRUE(signature.contains("src=\"data:image/png;base64,AA&quot; onerror=&quot;alert(1)\""));
  EXPECT_TRUE(signature.contains("<strong>&lt;x&gt;</strong>"));
}

TEST_F(ReportBuildersTest, HeaderFallbacks) {
  ReportRecords r = records();
  // One visit date per report: the survey's, else the appointment, else the mission's.
  EXPECT_EQ(ReportBuilders::signatureVisitDate(Json{{"date_visite", "2026-03-04"}}, r.mission), "2026-03-04");
  EXPECT_EQ(ReportBuilders::signatureVisitDate(Json::object(), r.mission), "2026-03-02");
  // The date passed for the report wins over the mission's appointment of 2 March.
  EXPECT_TRUE(builders.sharedHeader(r, "T", "N", "gaz", "2026-03-04").contains("Date de visite : <strong>04/03/2026</strong>"));
  r.mission.erase("date_rdv");
  r.mission["date_visite"] = "2026-03-03";
  EXPECT_EQ(ReportBuilders::signatureVisitDate(Json::object(), r.mission), "2026-03-03");
  r.mission.erase("date_visite");
  // With no date at all the result is an empty string, which the header prints as N/A and the
  // signature block leaves out.
  EXPECT_EQ(ReportBuilders::signatureVisitDate(Json::object(), r.mission), "");
  r.profile.erase("siret");
  r.bien.erase("annee_construction");
  // Each missing value has its own mark: N/A for the visit date and the year, a dash for the
  // SIRET, a sentence for the certification.
  const QString header = builders.sharedHeader(r, "T", "N", "gaz", {});
  EXPECT_TRUE(header.contains("Date de visite : <strong>N/A</strong>"));
  EXPECT_TRUE(header.contains("SIRET : —"));
  EXPECT_TRUE(header.contains("<strong>Appartement</strong> — construit en N/A"));
  EXPECT_TRUE(header.contains("<h3>Certification</h3><p>Aucune certification enregistrée pour ce domaine</p>"));

  // Both the certifications table's keys and the profile form's are read; a report
  // shows the certification of its own domain only, and surfaces need none.
  r.profile["certifications"] = Json::array(
      {Json{{"type", "Amiante"}, {"numero_certificat", "C-1"}, {"date_expiration", "2027-01-31"}},
       "pas un objet",
       Json{{"type", "Gaz"}, {"organisme", "Qualixpert"}, {"numero", "C-2"}, {"fin", "2028-06-30"}}});
  // The plain string in the list is passed over without losing the gas entry behind it. HAP shows
  // the asbestos certificate, lead has none in the list and gets the sentence, and a null card
  // means that the header has no certification card at all.
  struct Case {
    const char* domain;
    QString card;
  } cases[] = {
      {"amiante", "<h3>Certification</h3><p>Amiante, n° C-1, valable jusqu'au 31/01/2027</p>"},
      {"hap", "<h3>Certification</h3><p>Amiante, n° C-1, valable jusqu'au 31/01/2027</p>"},
      {"gaz", "<h3>Certification</h3><p>Gaz — Qualixpert, n° C-2, valable jusqu'au 30/06/2028</p>"},
      {"plomb", "<h3>Certification</h3><p>Aucune certification enregistrée pour ce domaine</p>"},
      {"mesurage", QString()},
  };
  for (const Case& c : cases) {
    const QString h = builders.sharedHeader(r, "T", "N", c.domain, {});
    if (c.card.isEmpty())
      EXPECT_FALSE(h.contains("<h3>Certification</h3>")) << c.domain;
    else
      EXPECT_TRUE(h.contains(c.card)) << c.domain << h.toStdString();
    // Looks for the gas certificate in every header, so one that slips into another domain's
    // report is caught.
    EXPECT_EQ(h.contains("Gaz — Qualixpert"), QString(c.domain) == "gaz") << c.domain;
    // The insurance on every report, its dates as every page writes them.
    EXPECT_TRUE(h.contains("<h3>Assurance RC Pro</h3><p>")) << c.domain;
  }
  // These kinds are the endings that numeroRapport puts on a report number; the domain they give
  // selects the certification.
  EXPECT_EQ(ReportBuilders::domainOfKind("AMT"), "amiante");
  EXPECT_EQ(ReportBuilders::domainOfKind("MES"), "mesurage");
}

TEST_F(ReportBuildersTest, ReportNumberEndAndInsuranceLine) {
  EXPECT_EQ(ReportBuilders::numeroRapport(Json{{"reference", "2024-0012"}}, "AMT"), "2024-0012-AMT");
  // An empty reference is treated like a missing one, so the number never begins with a bare dash.
  EXPECT_EQ(ReportBuilders::numeroRapport(Json{{"reference", ""}}, "MES"), "RAPPORT-MES");
  EXPECT_EQ(ReportBuilders::numeroRapport(Json::object(), "CREP"), "RAPPORT-CREP");
  EXPECT_EQ(ReportBuilders::reportEnd("A&B"),
            "<div class=\"report-end\">— Fin du rapport —</div><div class=\"report-ref\">Rapport n° A&amp;B</div>");

  // The insurance is stored as JSON text. Text that does not parse, an array, or an object without
  // a company gives an empty line, not half a sentence. Two sets of key names are read,
  // numero_contrat or police and date_fin or fin, and a start date turns "jusqu'au" into "du ...
  // au".
  struct Case {
    Json assurance;  // null: key absent
    QString line;
  } cases[] = {
      {nullptr, ""},
      {"pas du json", ""},
      {"[1,2]", ""},
      {R"({"numero_contrat":"X"})", ""},
      {R"({"compagnie":"AXA"})", "Assurance RC Pro : AXA"},
      {R"({"compagnie":"AXA","numero_contrat":"RC-9","date_fin":"2026-12-31"})",
       "Assurance RC Pro : AXA, contrat n° RC-9, valable jusqu'au 31/12/2026"},
      {R"({"compagnie":"MMA & co","police":"P-7","fin":"2027-01-01","pdf_uri":"x.pdf"})",
       "Assurance RC Pro : MMA &amp; co, contrat n° P-7, valable jusqu'au 01/01/2027"},
      {R"({"compagnie":"AXA","police":"P-7","debut":"2026-01-01","fin":"2026-12-31"})",
       "Assurance RC Pro : AXA, contrat n° P-7, valable du 01/01/2026 au 31/12/2026"},
  };
  for (const Case& c : cases) {
    Json p = profile();
    if (!c.assurance.is_null()) p["assurance_json"] = c.assurance;
    EXPECT_EQ(ReportBuilders::assuranceLine(p), c.line) << c.assurance.dump();
  }
}

TEST_F(ReportBuildersTest, PhotosBecomeDataUrisOnlyFromFilesInsideDocuments) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
  const QByteArray jpeg = jpegBytes({8, 8});
  // The extension in capitals has to give image/png all the same.
  writeFile(docs.path("dossiers/2026/R1/photos/x.PNG"), png);
  writeFile(docs.path("dossiers/2026/R1/photos/y.jpg"), jpeg);
  writeFile(docs.outside() + "/secret.png", png);
  // A missing file is dropped and the order of the rest is kept, so three paths give two results.
  // A file that exists but holds no picture is not dropped; a later test covers it.
  const QStringList uris = builders.convertPhotos(Json::array(
      {"dossiers/2026/R1/photos/missing.jpg", "dossiers/2026/R1/photos/x.PNG", "dossiers/2026/R1/photos/y.jpg"}));
  ASSERT_EQ(uris.size(), 2);
  // A small picture is carried byte for byte, not encoded again, so the base64 of the stored file
  // is the exact value to expect.
  EXPECT_EQ(uris[0], "data:image/png;base64," + png.toBase64());
  EXPECT_EQ(uris[1], "data:image/jpeg;base64," + jpeg.toBase64());

  EXPECT_EQ(builders.toDataUri(docs.path("dossiers/2026/R1/photos/x.PNG")), uris[0]) << "absolute, inside";
  EXPECT_EQ(builders.toDataUri(docs.outside() + "/secret.png"), "");
  EXPECT_EQ(builders.toDataUri("../secret.png"), "");
  // This path begins with the Documents folder and still leaves it, so comparing the beginning of
  // the text is not enough: the path has to be resolved first.
  EXPECT_EQ(builders.toDataUri(docs.path("../secret.png")), "");
  EXPECT_EQ(builders.toDataUri("/etc/hostname"), "");
  EXPECT_EQ(builders.toDataUri(""), "");
  EXPECT_TRUE(builders.convertPhotos(nullptr).isEmpty());

  // No photo gives no grid at all, not an empty one that would take up room on the page.
  EXPECT_EQ(ReportBuilders::photosHtml({}, "Vue"), "");
  EXPECT_EQ(ReportBuilders::photosHtml(uris, "Chaudière <1>"),
            "<div class=\"photos-grid\"><div><img class=\"photo-item\" src=\"" + uris[0] +
                "\"><p class=\"photo-caption\">Chaudière &lt;1&gt;</p></div><div><img class=\"photo-item\" src=\"" +
                uris[1] + "\"><p class=\"photo-caption\">Chaudière &lt;1&gt;</p></div></div>");
}

// A profile of an older version holds file paths for its logo and signature: each is read
// into image data from inside Documents only; what cannot be read gives no image at all
// (no "photo illisible" in the signature block), and image data stays as stored.
TEST_F(ReportBuildersTest, AProfilesImagePathsBecomeImageDataFromInsideDocumentsOnly) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
  writeFile(docs.path("diagnostiqueur/logo.png"), png);
  // Has the right extension but no picture inside, so the content decides and not the name.
  writeFile(docs.path("diagnostiqueur/notes.png"), "pas une image");
  writeFile(docs.outside() + "/secret.png", png);
  const QString data = "data:image/png;base64," + png.toBase64();
  const struct {
    QString stored;
    QString uri;
  } cases[] = {
      {"diagnostiqueur/logo.png", data},
      {docs.path("diagnostiqueur/logo.png"), data},
      {data, data},
      {"", ""},
      {"diagnostiqueur/absent.png", ""},
      {"diagnostiqueur/notes.png", ""},
      {"../secret.png", ""},
      {docs.outside() + "/secret.png", ""},
      {"/etc/hostname", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    EXPECT_EQ(builders.profileImageUri(c.stored), c.uri);
    Json profile = records().profile;
    profile["logo_uri"] = c.stored.toStdString();
    profile["signature_uri"] = c.stored.toStdString();
    // signatureBlock is static and knows no Documents folder, so the paths have to be turned into
    // image data before it is called.
    const QString block = ReportBuilders::signatureBlock(builders.withProfileImages(profile), "05/03/2026");
    EXPECT_EQ(block.count("<img"), c.uri.isEmpty() ? 0 : 2) << "the stamp and the signature";
    EXPECT_FALSE(block.contains(ReportBuilders::unreadablePhotoUri()));
  }
}

// A camera's photos go into a report at print size, as JPEG: a report of four 12 MP
// photos can be e-mailed; the photo files stay as they were, and a small photo is
// carried as it is.
TEST_F(ReportBuildersTest, PhotosAreScaledToPrintSize) {
  // A 4000 x 3000 photo taken upright (EXIF orientation 6: turned a quarter).
  QImage big(4000, 3000, QImage::Format_RGB32);
  // Two gradients and a fine pattern in blue, running from 96 to 159, give the JPEG encoder real
  // work. A flat picture would shrink to almost nothing and the size limit below would prove
  // little.
  for (int y = 0; y < big.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(big.scanLine(y));
    for (int x = 0; x < big.width(); ++x)
      line[x] = qRgb((x * 255) / big.width(), (y * 255) / big.height(), ((x ^ y) & 0x3F) + 96);
  }
  QByteArray camera;
  QBuffer buffer(&camera);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(big.save(&buffer, "JPEG", 95));
  // An APP1 Exif segment holding orientation 6, right after the SOI marker.
  const QByteArray exif = QByteArray::fromHex(
      "FFE10022457869660000" "4D4D002A00000008" "0001" "011200030000000100060000" "00000000");
  QByteArray rotated = camera;
  // The pixels stay 4000 by 3000; only this segment says that the picture is turned, so a reader
  // that ignores it gives a landscape print.
  rotated.insert(2, exif);
  QStringList stored;
  for (int i = 0; i < 4; ++i) {
    stored << QString("dossiers/2026/R1/photos/camera_%1.jpg").arg(i);
    writeFile(docs.path(stored.last()), i == 0 ? rotated : camera);
  }
  qint64 total = 0;
  for (const QString& path : stored) {
    const QString uri = builders.toDataUri(path);
    ASSERT_TRUE(uri.startsWith("data:image/jpeg;base64,"));
    const QByteArray bytes = QByteArray::fromBase64(uri.mid(uri.indexOf(',') + 1).toLatin1());
    const QImage printed = QImage::fromData(bytes, "JPEG");
    ASSERT_FALSE(printed.isNull());
    // The longer side goes from 4000 to 1600, a factor of 0.4, which makes the other side 1200.
    // The photo marked as turned comes out as 1200 by 1600.
    EXPECT_EQ(std::max(printed.width(), printed.height()), 1600);
    if (path == stored.first()) EXPECT_EQ(printed.size(), QSize(1200, 1600)) << "turned as the camera says";
    total += uri.size();
  }
  // The sum counts the base64 text, since that is what the report carries. Shared by four photos,
  // the limit is 786432 characters each, or about 590000 bytes of JPEG.
  EXPECT_LT(total, 3 * 1024 * 1024) << total;
  // The second file was written from camera without the orientation segment, which is why it can
  // be compared with camera.
  QFile original(docs.path(stored[1]));
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  EXPECT_EQ(original.readAll(), camera) << "the original stays untouched";
}

// A photo file that is no picture, or one beyond the size limits, is neither carried
// nor dropped without a word: the report shows "Photo illisible" in its place.
TEST_F(ReportBuildersTest, AnUnreadablePhotoIsSaidSoInItsPlace) {
  const QString placeholder = ReportBuilders::unreadablePhotoUri();
  ASSERT_TRUE(placeholder.startsWith("data:image/svg+xml;base64,"));
  const QByteArray svg = QByteArray::fromBase64(placeholder.mid(placeholder.indexOf(',') + 1).toLatin1());
  EXPECT_TRUE(svg.contains(">Photo illisible</text>")) << svg.toStdString();
  // Needs Qt's SVG image plugin: without it this line fails even when the placeholder's text is
  // right.
  EXPECT_FALSE(QImage::fromData(svg, "SVG").isNull());

  int n = 0;
  for (const auto& [name, bytes] : unreadablePictures()) {
    const QString stored = QString("dossiers/2026/R1/photos/illisible_%1.jpg").arg(++n);
    writeFile(docs.path(stored), bytes);
    EXPECT_EQ(builders.toDataUri(stored), placeholder) << name;
    // Both ways of asking give the placeholder, so the list keeps one entry for the photo where a
    // missing file would leave none.
    EXPECT_EQ(builders.convertPhotos(Json::array({stored.toStdString()})), QStringList{placeholder}) << name;
  }
}

// While a report is built for the window, its photos are only named; converted later on
// a thread of their own, they come out as they would have been converted at once, a
// photo gone meanwhile said unreadable, and a text that only looks like a name kept.
TEST_F(ReportBuildersTest, PhotosNamedWhileBuildingAreConvertedAfterTheSame) {
  const QByteArray jpeg = jpegBytes({8, 8});
  writeFile(docs.path("dossiers/2026/R1/photos/a.jpg"), jpeg);
  writeFile(docs.path("dossiers/2026/R1/photos/b.jpg"), jpegBytes({16, 8}));
  writeFile(docs.path("dossiers/2026/R1/photos/gone.jpg"), jpeg);
  const QString illisible = "dossiers/2026/R1/photos/illisible.jpg";
  writeFile(docs.path(illisible), unreadablePictures().front().second);
  // Holds a photo twice, an unreadable one and a missing one, so that repeats, the placeholder and
  // the empty result are all compared with direct conversion.
  const QStringList paths{"dossiers/2026/R1/photos/a.jpg", "dossiers/2026/R1/photos/b.jpg",
                          "dossiers/2026/R1/photos/a.jpg", illisible, "dossiers/2026/R1/photos/missing.jpg"};
  QStringList now;
  for (const QString& path : paths) now << builders.toDataUri(path);

  DeferredReportPhotos photos;
  QString text = "<p>deferred-photo:x:0; avant</p>";
  QString gone;
  {
    // Works by scope: while this object lives, toDataUri returns a name and photos keeps track of
    // it. After the closing brace toDataUri converts at once again, as the check below the block
    // shows.
    const DeferredReportPhotos::Collecting collecting(photos);
    for (const QString& path : paths) {
      const QString named = builders.toDataUri(path);
      EXPECT_FALSE(named.startsWith("data:image/jpeg")) << "nothing converted yet";
      text += "<img src=\"" + named + "\">";
    }
    gone = builders.toDataUri("dossiers/2026/R1/photos/gone.jpg");
  }
  text += "<img src=\"" + gone + "\">";
  EXPECT_EQ(builders.toDataUri("dossiers/2026/R1/photos/a.jpg"), now[0]) << "converted at once once collected";
  // Removed after it was named and before resolve. It then becomes the placeholder, whereas the
  // path that was missing from the start gives an empty source.
  ASSERT_TRUE(QFile::remove(docs.path("dossiers/2026/R1/photos/gone.jpg")));

  QString expected = "<p>deferred-photo:x:0; avant</p>";
  for (const QString& uri : now) expected += "<img src=\"" + uri + "\">";
  expected += "<img src=\"" + ReportBuilders::unreadablePhotoUri() + "\">";
  EXPECT_EQ(photos.resolve(text), expected);
}

TEST_F(ReportBuildersTest, JsonListReaders) {
  EXPECT_EQ(ReportBuilders::jsonList(R"([{"a":1},{"b":"x"}])").size(), 2);
  EXPECT_EQ(ReportBuilders::jsonList(Json::array({Json{{"a", 1}}})).size(), 1) << "already decoded";
  // A list of objects is all or nothing: in the last case the number 1 makes the whole list empty,
  // although a valid object follows it.
  for (const Json& bad : {Json(nullptr), Json("{\"a\":1}"), Json("pas du json"), Json("[1,{\"a\":1}]")})
    EXPECT_TRUE(ReportBuilders::jsonList(bad).isEmpty()) << bad.dump();
  // Numbers become text, and a null becomes the word "null" here, while esc turns it into nothing.
  EXPECT_EQ(ReportBuilders::jsonStrList(R"(["a",2,2.5,null])"), QStringList({"a", "2", "2.5", "null"}));
  EXPECT_TRUE(ReportBuilders::jsonStrList("{}").isEmpty());
  EXPECT_TRUE(ReportBuilders::jsonStrList(nullptr).isEmpty());
}

}  // namespace
