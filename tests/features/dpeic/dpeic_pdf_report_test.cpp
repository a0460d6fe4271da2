/*
 * Checks the French building-survey report both as HTML and as an exported PDF. Tests fill a
 * temporary dossier through the repository, have the report read it back, and look for exact HTML
 * fragments, so labels, number formats and section numbers are all pinned. The clock is fixed
 * because the edition date, the footer and the PDF name depend on it. The export tests reuse the
 * same fixture, wait for an asynchronous callback, then inspect the file on disk and the requests
 * recorded by a fake sharer. Rendering is not read-only: it can add visit records to the dossier.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QWidget>

#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_pdf_report.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "support/program_output.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"
#include "support/real_converters.h"
#include "support/wait_for.h"

namespace {

using R = DpeicRepository;

// Gives a test its own documents folder, dossier, repository and sharer. The repository is built
// on the dossier opened just before it, and tests write through that repository before asking for
// the HTML, since the report is created anew at each html() call.
class DpeicPdfReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/IMM");
    repo = std::make_unique<DpeicRepository>(dossier);
    sharer = std::make_shared<FakeFileSharer>();
    // The sharer is installed through a static setter, so a fresh fake per test keeps the requests
    // of one test from being counted in another. The fixture keeps its own pointer to read them
    // afterwards.
    Platform::setFileSharer(sharer);
  }

  // The default "<docs>" is a marker meaning the real temporary root, which a default argument
  // could not name because it is a member. Any other value goes through unchanged, so a null
  // QString renders the report with no documents folder.
  QString html(const QString& documents = "<docs>") {
    DpeicPdfReport report(*repo, {"MIS-7", "Syndic Lumière", "M. Jean Martin"},
                          documents == "<docs>" ? docs.root() : documents);
    return QString::fromUtf8(report.generateHtml());
  }

  // A picture file: JPEG or PNG by format.
  static void writeImage(const QString& path, const char* format) {
    // QImage::save does not create folders, so the parent path has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // A fatal assertion needs a void function and returns from this helper only; the calling test
    // carries on after a failed save.
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
  }

  // Declared first so that it is destroyed last, after the repository and the dossier that was
  // opened inside this folder.
  TempDocuments docs;
  // This one instant appears as "05 mars 2026" on the cover, "05/03/2026 09:04" in the footer and
  // 2026-03-05 in the PDF name. Changing it means changing those expectations too.
  TestClock clock{"2026-03-05T09:04:00"};
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeicRepository> repo;
  std::shared_ptr<FakeFileSharer> sharer;
};

TEST_F(DpeicPdfReportTest, AnEmptySurveyHasTheCoverBuildingQuotasAndEmptyLibrariesOnly) {
  const QString doc = html();
  EXPECT_TRUE(doc.startsWith("<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"UTF-8\">\n<title>DPE Immeuble — "
                             "MIS-7</title>\n<style>* { box-sizing: border-box; }"));
  // Missing values print as a dash, and the two libraries keep their section with a sentence
  // saying nothing was entered. With no dwellings the overall quota verdict stays unmet even
  // though both rows quoted here read OK.
  for (const char* expected :
       {"@page { size: A4 portrait; margin: 15mm 12mm; }", "<h1>Rapport de visite DPE Immeuble</h1>",
        "<div class=\"ref\">MIS-7</div>", "<div class=\"meta\">Syndic Lumière</div>", "Édité le 05 mars 2026",
        "Diagnostiqueur : M. Jean Martin", "1. Caractéristiques de l'immeuble", "<b>Année construction :</b> —",
        "<b>Surface totale Sh :</b> — m²", "Aucun type renseigné", "<h3 class=\"ko\">✗ Quotas non couverts</h3>",
        "<td>Typologies présentes</td><td>—</td><td>—</td><td class=\"ok\">OK</td>",
        "<td>Quota quantitatif</td><td>0 logements min.</td><td>0</td><td class=\"ok\">OK</td>",
        "Aucune menuiserie saisie.", "Aucune paroi saisie.",
        "<div class=\"footer\">Rapport DPE Immeuble · Tarvelinko · 05/03/2026 09:04</div>\n</body></html>"})
    EXPECT_TRUE(doc.contains(QString::fromUtf8(expected))) << expected;
  // Sections that depend on dwellings, thermal bridges or photos disappear completely when there
  // is no data, while the remaining sections keep their fixed numbers.
  for (const char* absent : {"3. Liste", "5b.", "6. Détail", "7. Reportage", "Étage intermédiaire", "Échantillon conforme"})
    EXPECT_FALSE(doc.contains(QString::fromUtf8(absent))) << absent;
}

TEST_F(DpeicPdfReportTest, NumbersUseADecimalCommaWithTiesAwayFromZero) {
  // 0.125 is exact in binary, so it is a true tie at two decimals: away from zero gives 0,13,
  // where rounding to even would give 0,12. The angle brackets in the building name check that
  // user text is escaped.
  repo->updateImmeuble({{"surface_totale", 0.125}, {"hauteur_sous_plafond", 2.5}, {"groupe_code", "G1"},
                        {"batiment_nom", "Les <Tilleuls>"}, {"types_planchers_hauts", R"(["toiture-terrasse"])"},
                        {"gestion_homogene", 1}});
  repo->insert(R::kLogements, {{"id", "L1"}, {"numero_lot", "7"}, {"numero_porte", "7"}, {"surface", 12.5},
                               {"plancher_haut", "toiture-terrasse"}, {"visite", 1}});
  repo->insert(R::kLogements, {{"id", "L2"}, {"ordre", 1}, {"numero_lot", "8"}, {"a_visiter", 1}});
  // With calcul_auto at 0 the row is labelled "Manuel". The loss is length times psi, 10 × 0.04 =
  // 0,40 W/K, and psi itself is shown with three decimals.
  repo->insert(R::kPonts, {{"type_pont", "menuiserie"}, {"longueur", 10}, {"psi", 0.04}, {"calcul_auto", 0}});
  // The two flags add "(manuel)" and "(isolée)" after their values. Aue is left unset to show a
  // dash beside a filled Aiu, and the two linked dwelling ids are reported as a count.
  repo->insert(R::kParoisTypes, {{"type_paroi", "plancher-haut"}, {"code", "PH1"}, {"epaisseur_isolant", 100},
                                 {"coefficient_b", 0.8}, {"coefficient_b_override", 1}, {"aiu", 12}, {"aiu_isolee", 1},
                                 {"logements_lies_ids", R"(["L1","L2"])"}});
  const QString doc = html();
  for (const char* expected :
       {"<b>Surface totale Sh :</b> 0,13 m²", "<b>Hauteur sous plafond :</b> 2,50 m", "<b>Groupe :</b> G1",
        "<b>Bâtiment :</b> Les &lt;Tilleuls&gt;", "<b>Gestion homogène :</b> ✓",
        "<span class=\"tag\">Toiture-terrasse</span>", "<td>7</td><td>7</td><td>—</td><td>—</td><td>12,50</td>",
        "<td>Toiture-terrasse</td><td><span class=\"ok\">Visité</span>", "<h3>Logement 7<span class=\"ok\"",
        "<td>Menuiserie / mur</td><td>Manuel</td><td>10,00 m</td><td>0,040</td><td>0,40</td>", "0,40 W/K",
        "<b>Coefficient b :</b> 0,800 (manuel)", "<b>Épaisseur isolant :</b> 100.0 cm",
        "<b>Aiu :</b> 12,00 m² <span class=\"muted\">(isolée)</span>", "<b>Aue :</b> — m²",
        "<b>Logements liés :</b> 2", "<h3>Plafond (1)</h3>",
        // A dwelling whose lot and door are the same shows no door.
        "<h3>Logement 8<span class=\"warn\""})
    EXPECT_TRUE(doc.contains(QString::fromUtf8(expected))) << expected;
  // Lot and door of L1 are both 7, so the heading must not repeat the number as a door.
  EXPECT_FALSE(doc.contains("Porte 7"));
  // The quota table names floors by their labels.
  EXPECT_TRUE(doc.contains(QString::fromUtf8("<td>Planchers hauts</td><td>Toiture-terrasse</td>")));
}

TEST_F(DpeicPdfReportTest, WindowCardCountsOrientationsAndWallsListTheirBackedOnWindows) {
  // One unit is 1.2 × 1.5 = 1,80 m². The counts below add up to 3 + 2 = 5 units, hence 9,00 m² for
  // the type.
  repo->insert(R::kMenuiseriesTypes, {{"id", "W1"}, {"code", "F1"}, {"nature", "fenetre"}, {"largeur", 1.2},
                                      {"hauteur", 1.5}, {"a_battant", 1}, {"vir", 1}});
  repo->insert(R::kMenuiseriesTypes, {{"id", "W2"}, {"code", "PF1"}, {"nature", "porte-fenetre"}, {"largeur", 1},
                                      {"hauteur", 2}});
  repo->insert(R::kParoisTypes, {{"id", "P1"}, {"code", "M1"}, {"type_paroi", "mur-exterieur"}, {"orientation", "S"}});
  // The three counts differ in how they are attached: this one names a wall and an orientation,
  // the next names neither, the last has an orientation but no wall. The south wall lists the
  // first and the last, 3 × 1,80 + 1 × 2,00 = 7,40 m² for 4 units, and leaves out the two
  // unoriented windows.
  repo->insert(R::kComptages, {{"menuiserie_type_id", "W1"}, {"paroi_type_id", "P1"}, {"orientation", "S"}, {"nb", 3}});
  repo->insert(R::kComptages, {{"menuiserie_type_id", "W1"}, {"nb", 2}});
  repo->insert(R::kComptages, {{"menuiserie_type_id", "W2"}, {"orientation", "S"}, {"nb", 1}});
  const QString doc = html();
  for (const char* expected :
       {"<div class=\"page-break\"></div><h2>4. Bibliothèque des menuiseries types (2)</h2>",
        "<h3>F1 — fenetre <span class=\"tag\">×5 sur l'immeuble</span></h3>", "<b>Surface unitaire :</b> 1,80 m²",
        "<b>Surface totale :</b> 9,00 m²", "<b>Mode d'ouverture :</b> battant", "<b>VIR (faible-émissivité) :</b> ✓",
        "<tr><td>S</td><td>3</td><td>5,40</td></tr>", "<tr><td>non orientée</td><td>2</td><td>3,60</td></tr>",
        "<h3>Mur extérieur (1)</h3>",
        // The count on the wall and the count of its orientation that is on no wall.
        "Menuiseries adossées (4 unités · 7,40 m²)",
        "<tr><td>F1</td><td>fenetre</td><td>1,20 × 1,50 m</td><td>S</td><td>3</td><td>5,40 m²</td></tr>",
        "<tr><td>PF1</td><td>porte-fenetre</td><td>1,00 × 2,00 m</td><td>S</td><td>1</td><td>2,00 m²</td></tr>"})
    EXPECT_TRUE(doc.contains(QString::fromUtf8(expected))) << expected;
}

TEST_F(DpeicPdfReportTest, VisitsReadEachRecordAndShowTheWindowsMarkedOnTheVisit) {
  repo->insert(R::kMenuiseriesTypes, {{"id", "W1"}, {"code", "F1"}, {"nature", "fenetre"}, {"largeur", 1.2},
                                      {"hauteur", 1.5}});
  repo->insert(R::kLogements, {{"id", "L1"}, {"numero_lot", "3"}, {"numero_porte", "12"}, {"typologie", "T3"},
                               {"etage", "R+1"}, {"visite", 1}});
  repo->insert(R::kLogements, {{"id", "L2"}, {"ordre", 1}, {"numero_lot", "4"}, {"a_visiter", 1}});
  // Neither visited nor marked for a visit, so this dwelling gets no card and the section title
  // counts 2, not 3.
  repo->insert(R::kLogements, {{"id", "L3"}, {"ordre", 2}, {"numero_lot", "5"}});
  // The record mixes good and bad content. The window id "gone" matches no type, yet its row stays
  // with question marks and its count of 1. The heating JSON is read field by field, and the
  // cooling JSON has a brand without a model, so a dash fills the gap.
  repo->updateReleve("L1", {{"date_visite", "2026-02-27T14:30:00"},
                            {"menuiseries_placees", R::encodeMenuiseriesPlacees({{"W1", 2}, {"gone", 1}})},
                            {"chauffage", R"({"generateur":"Chaudière","annee":2012,"notes":"Entretien à jour"})"},
                            {"ecs", "not json"}, {"refroidissement", R"({"marque":"Daikin"})"}, {"notes", "Accès & cave"}});
  // Baseline before rendering: updateReleve has produced the record of L1, and L2 has none yet.
  // The final count of 2 is meaningful only against this value.
  ASSERT_EQ(dossier->db().scalar("SELECT COUNT(*) FROM releves_logements_dpeic").toInt(), 1);
  const QString doc = html();
  for (const char* expected :
       {"6. Détail des visites par logement (2)",
        "<h3>Logement 3 · Porte 12 <span class=\"tag\">T3</span><span class=\"ok\" style=\"margin-left:4mm\">Visité",
        "<b>Date visite :</b> 27/02/2026", "<b>Conformité syndic :</b> non-applicable",
        "<tr><td>F1</td><td>fenetre</td><td>1,20 × 1,50 m</td><td>—</td><td>2</td></tr>",
        "<tr><td>?</td><td>?</td><td>—</td><td>—</td><td>1</td></tr>", "<b>Générateur :</b> Chaudière",
        "<b>Année installation :</b> 2012", "📝 Entretien à jour", "<b>Marque/modèle :</b> Daikin —",
        "Accès &amp; cave", "<span class=\"warn\" style=\"margin-left:4mm\">À visiter</span>"})
    EXPECT_TRUE(doc.contains(QString::fromUtf8(expected))) << expected;
  // Hot water text that does not parse as JSON drops its whole block instead of failing the
  // report.
  EXPECT_FALSE(doc.contains("Eau Chaude Sanitaire"));
  EXPECT_FALSE(doc.contains("Logement 5"));
  // The selected dwelling without a record got one; the other did not.
  EXPECT_EQ(dossier->db().scalar("SELECT COUNT(*) FROM releves_logements_dpeic").toInt(), 2);
}

TEST_F(DpeicPdfReportTest, PhotosComeOnlyFromInsideDocumentsAndOnlyWhenTheyArePictures) {
  writeImage(docs.path("dossiers/2026/IMM/photos/a.jpg"), "JPEG");
  writeImage(docs.path("dossiers/2026/IMM/photos/b.PNG"), "PNG");
  // A genuine JPEG, so its refusal can come only from where it lies and not from its content.
  writeImage(docs.outside() + "/secret.jpg", "JPEG");
  // Plain text under a .jpg name inside the folder: the location is fine, so the content has to
  // decide.
  QFile text(docs.path("dossiers/2026/IMM/photos/notes.jpg"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("mot de passe: 1234");
  text.close();
  // The link itself sits inside the folder while its target is outside, so comparing the written
  // path alone would let it through.
  ASSERT_TRUE(QFile::link(docs.outside() + "/secret.jpg", docs.path("dossiers/2026/IMM/photos/lien.jpg")));
  const Json photos = Json::array({"dossiers/2026/IMM/photos/a.jpg",
                                   json::str("file://" + docs.path("dossiers/2026/IMM/photos/b.PNG")),
                                   json::str(docs.outside() + "/secret.jpg"),
                                   json::str(docs.root() + "/../secret.jpg"), "../secret.jpg",
                                   "file:///etc/passwd", "/etc/passwd", "dossiers/2026/IMM/photos/notes.jpg",
                                   "dossiers/2026/IMM/photos/lien.jpg", "dossiers/2026/IMM/photos/missing.jpg", ""});
  repo->insert(R::kLogements, {{"id", "L1"}, {"numero_porte", "12"}, {"etage", "R+2"}, {"visite", 1}});
  repo->updateReleve("L1", {{"photos", json::dump(photos)}});
  // A dwelling whose photos all fail adds no block.
  repo->insert(R::kLogements, {{"id", "L2"}, {"ordre", 1}, {"numero_lot", "9"}, {"a_visiter", 1}});
  repo->updateReleve("L2", {{"photos", R"(["/etc/hostname"])"}});

  const QString doc = html();
  EXPECT_TRUE(doc.contains(QString::fromUtf8("<h2>7. Reportage photographique</h2><div class=\"section\"><h3>Logement "
                                             "12 — Étage R+2 · 2 photo(s)</h3>")));
  // The total of 2 shows that no other entry was embedded. The next two checks match the base64
  // form of the JPEG and PNG file signatures, so each picture must carry the right media type with
  // its own bytes.
  EXPECT_EQ(doc.count("data:image/"), 2);
  EXPECT_EQ(doc.count("data:image/jpeg;base64,/9j/"), 1);
  EXPECT_EQ(doc.count("data:image/png;base64,iVBORw0KGgo"), 1);
  EXPECT_FALSE(doc.contains("Logement 9 —"));
  // Without a Documents folder there is no album at all.
  EXPECT_FALSE(html(QString()).contains("7. Reportage"));
}

TEST(DpeicPdfReportNameTest, TheReferenceBecomesASafeFileName) {
  const QDate day(2026, 3, 5);
  // Each unsuitable character becomes one underscore and runs are not merged: in "Réf.../x" the
  // accented letter gives one, the three dots and the slash give four. Hyphens and existing
  // underscores stay, and an empty reference falls back to DPEIC.
  const QList<QPair<QString, QString>> cases{{"A/B 1", "A_B_1_VisiteImmeuble_2026-03-05.pdf"},
                                             {"", "DPEIC_VisiteImmeuble_2026-03-05.pdf"},
                                             {"2024-00123_b", "2024-00123_b_VisiteImmeuble_2026-03-05.pdf"},
                                             {"Réf.../x", "R_f____x_VisiteImmeuble_2026-03-05.pdf"}};
  for (const auto& [reference, expected] : cases)
    EXPECT_EQ(DpeicPdfReport::fileName(reference, day), expected) << reference.toStdString();
}

class DpeicPdfExportTest : public DpeicPdfReportTest {
 protected:
  // Turns the asynchronous export into a blocking call returning path and error. The report, the
  // widget and the captured locals must stay alive until the callback runs, which is why the wait
  // happens here. On a timeout the check fails without stopping and both strings come back empty.
  std::pair<QString, QString> run(const QString& reference, int limitMs) {
    QWidget context;
    bool done = false;
    std::pair<QString, QString> out;
    DpeicPdfReport report(*repo, {reference, "Syndic", "Jean Martin"}, docs.root());
    report.exportPdf(&context, [&](const QString& path, const QString& error) {
      out = {path, error};
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }, limitMs));
    return out;
  }
  // Looks at the top level of the folder only, which is where the export puts its file.
  QStringList pdfsInDocuments() const { return QDir(docs.root()).entryList({"*.pdf"}, QDir::Files); }
};

TEST_F(DpeicPdfExportTest, WithoutAConverterNothingIsWrittenAndTheReasonIsGiven) {
  // Both converter lists are emptied and the search path is pointed at a folder not expected to
  // exist, so the outcome does not depend on what the machine has installed.
  ConversionSetup none;
  none.browsers = {};
  none.offices = {};
  none.officeSearchPath = QStringList{"/nonexistent/converters"};
  ConversionSetupScope scope(none);
  const auto [path, error] = run("MIS-7", 5000);
  EXPECT_TRUE(path.isEmpty());
  EXPECT_EQ(error, QString("PDF indisponible : aucun convertisseur HTML→PDF n'est installé sur cet ordinateur, ni "
                           "Chromium ni LibreOffice."));
  EXPECT_TRUE(pdfsInDocuments().isEmpty());
  EXPECT_TRUE(sharer->requests.isEmpty());
}

TEST_F(DpeicPdfExportTest, ChromiumPrintsTheReportAtTheTopOfDocumentsAndHandsItOver) {
  ConversionSetupScope installed{realConvertersSetup()};  // closes the kept browser after
  // Stops here with a clear message when no browser is found, rather than failing later on an
  // export error.
  ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
  repo->updateImmeuble({{"adresse", "3 rue des Lilas, Lyon"}});
  repo->insert(R::kLogements, {{"id", "L1"}, {"numero_lot", "3"}, {"typologie", "T2"}, {"visite", 1}});
  repo->insert(R::kMenuiseriesTypes, {{"id", "W1"}, {"code", "F1"}, {"largeur", 1.2}, {"hauteur", 1.5}});
  const auto [path, error] = run("A/B 1", kRealConversionWaitMs);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(path, docs.path("A_B_1_VisiteImmeuble_2026-03-05.pdf"));
  const QString info = programOutput("pdfinfo", {path});
  // A4 is about 595.28 × 841.89 points; the pattern also takes 594 because the printed width can
  // fall slightly short.
  EXPECT_TRUE(info.contains(QRegularExpression(R"(Page size:\s+59[45]\.\d+ x 841\.\d+ pts \(A4\))"))) << info.toStdString();
  // Extracting the text proves that the page content reached the PDF as real text, accents
  // included.
  const QString text = programOutput("pdftotext", {path, "-"});
  for (const char* expected : {"Rapport de visite DPE Immeuble", "A/B 1", "3 rue des Lilas, Lyon",
                               "Caractéristiques de l'immeuble", "Bibliothèque des menuiseries types (1)",
                               "Détail des visites par logement (1)", "Tarvelinko"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
  // Fatal, because the next lines index the first request. The subject carries the cleaned
  // reference A_B_1, while the page itself shows "A/B 1".
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(sharer->requests[0].path, path);
  EXPECT_EQ(sharer->requests[0].mimeType, QString("application/pdf"));
  EXPECT_EQ(sharer->requests[0].subject, QString("Rapport DPE Immeuble A_B_1"));
}

}  // namespace
