// The form and the cover printed by the installed chromium: slow (seconds), so one test.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/erp/erp_cover.h"
#include "features/erp/erp_form.h"
#include "features/erp/erp_synthesis.h"
#include "features/rapports/pdf_conversion.h"
#include "support/program_output.h"
#include "support/real_converters.h"
#include "support/wait_for.h"

namespace {

// Prints the HTML and gives the PDF's path (empty on failure).
QString print(const QString& html, const QString& path) {
  // Two results are kept apart: done tells that the callback ran, while pdf stays empty when the
  // conversion failed. A converter that answers with nothing therefore ends the wait at once
  // instead of using up the whole delay.
  std::optional<QByteArray> pdf;
  bool done = false;
  QObject context;
  // The callback writes to this function's locals by reference, so the wait below has to keep the
  // function running until the answer has come.
  htmlToPdf(html, &context, [&](std::optional<QByteArray> bytes) {
    pdf = std::move(bytes);
    done = true;
  });
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that gives a QString. A timeout is recorded, then falls through to the empty path.
  EXPECT_TRUE(waitFor([&] { return done; }, kRealConversionWaitMs));
  if (!pdf) return {};
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  // The file is closed by its destructor on return, so the bytes are on disk before pdfinfo or
  // pdftotext opens the path.
  file.write(*pdf);
  return path;
}

// Reads the count from the "Pages:" line of pdfinfo. Without that line the result is -1, which can
// equal no expected count.
int pages(const QString& pdf) {
  const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(programOutput("pdfinfo", {pdf}));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST(ErpPrintTest, FormOnTwoPagesAndCoverOnOne) {
  // Kept in a named variable so that it lives until the end of the test: a temporary would be gone
  // before the first print.
  ConversionSetupScope installed{realConvertersSetup()};
  ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
  // Two plans of different families: the first is approved and has a second hazard level, the
  // other is only prescribed, has two first-level hazards and no aleaNiv2. The form is thus
  // printed with fields both present and absent.
  const Json avis = Json::parse(R"({"summary":{"commune":{"codeZoneSismicite":"3","classePotentielRadon":"3",
      "codePostal":"13200","nomCommune":"Arles"}},"niveauArgile":2,
    "planPreventionRisquesDTOs":[
      {"idGaspar":"13DDT0001","libelleGaspar":"PPRN Inondation du Rhône","dateApprobation":"2015-02-03",
       "alea":{"familleAlea":{"famillePPR":{"code":"PPRN"},"aleaNiv1":[{"libelle":"Inondation"}]},
               "aleaNiv2":[{"libelle":"Par une crue à débordement lent de cours d'eau"}]}},
      {"idGaspar":"13DDT0002","libelleGaspar":"PPRT dépôt pétrolier","datePrescription":"2021-06-01",
       "alea":{"familleAlea":{"famillePPR":{"code":"PPRT"},"aleaNiv1":[{"libelle":"Effet thermique"},{"libelle":"Effet toxique"}]}}}],
    "installationClasseeRayonParcelleDTOs":[{},{}],"secteurInformationSolRayonParcelleDTOs":[{}]})");
  const Json pprs = Json::parse(R"([{"codNational":"13DDT0009","libelle":"PPR mouvements de terrain","numRisque":"12",
      "libRisque":"Mouvement de terrain","libAlea":"Tassements différentiels","etat":"prescrit","datePrescription":"2019-07-03"}])");
  const Json lookup = Json::parse(R"({"label":"4 Rue de la République 13200 Arles","lat":43.6766,"lon":4.6278,"citycode":"13004"})");
  const Json old = Json::parse(R"({"inOld":true,"dateArrete":"2022-05-01"})");
  // One synthesis feeds both the form and the cover, so the two documents are printed from the
  // same results.
  const Json synth = erp::buildSynthesis(avis, 3, old, pprs, Json::object(), 2, nullptr);
  const Json form = erp::buildErpFormData(avis, lookup, "SCI Les Arènes", "M. et Mme Martin", old, pprs, nullptr, synth);

  Json cover = Json::object();
  cover["diag"] = Json{{"raisonSociale", "Provence Diagnostics & Expertises"}, {"adresse", "12 boulevard des Lices"},
                       {"codePostal", "13200"}, {"ville", "Arles"}, {"siret", "812 345 678 00021"}};
  cover["numeroCommande"] = "ERP-2026-0042";
  cover["dateCommande"] = "05/03/2026";
  cover["dateValiditeFin"] = "05/09/2026";
  // The address and the parties are copied from the form's data rather than typed again, so the
  // cover cannot name other ones than the form.
  for (const char* key : {"adresse", "codePostal", "commune", "vendeurNom", "acquereurNom"}) cover[key] = form[key];
  cover["codeInsee"] = "13004";
  cover["lat"] = 43.6766;
  cover["lon"] = 4.6278;
  cover["parcelleCode"] = "13004000AB0012";
  cover["parcelleSection"] = "AB";
  cover["parcelleNumero"] = "12";
  cover["synth"] = synth;

  QTemporaryDir work;
  // Set to any value, even an empty one, the variable keeps the folder after the test so that the
  // prints can be looked at; its path is printed at the end.
  const bool keep = qEnvironmentVariableIsSet("ERP_PRINT_KEEP");
  work.setAutoRemove(!keep);
  const QString formPdf = print(erp::renderErpFormHtml(form), work.filePath("formulaire.pdf"));
  const QString coverPdf = print(erp::renderErpCoverHtml(cover), work.filePath("couverture.pdf"));
  ASSERT_FALSE(formPdf.isEmpty());
  ASSERT_FALSE(coverPdf.isEmpty());
  EXPECT_EQ(pages(formPdf), 2);
  EXPECT_EQ(pages(coverPdf), 1);
  const QString text = programOutput("pdftotext", {formPdf, "-"});
  EXPECT_TRUE(text.contains("Arles"));
  EXPECT_TRUE(text.contains("MTEECPR / DGPR Janvier 2025"));
  EXPECT_TRUE(programOutput("pdftotext", {coverPdf, "-"}).contains("Provence Diagnostics & Expertises"));

  // No parcel at the address: the soil-information and coastline answers print as not
  // known, never "non".
  const Json noParcel = erp::buildErpFormData(nullptr, lookup, "SCI Les Arènes", "", old, pprs, nullptr,
                                              erp::buildSynthesis(nullptr, 3, old, pprs, Json::object(), 2, nullptr));
  const QString noParcelPdf = print(erp::renderErpFormHtml(noParcel), work.filePath("sans-parcelle.pdf"));
  ASSERT_FALSE(noParcelPdf.isEmpty());
  // Only page 2 is extracted. simplified() turns line breaks and runs of spaces into single
  // spaces, so a phrase wrapped by the layout is still found.
  const QString page2 = programOutput("pdftotext", {"-f", "2", "-l", "2", noParcelPdf, "-"}).simplified();
  // Cuts the page from one phrase up to the next occurrence of another, which ties an answer to
  // its own question. When the first phrase is missing the result is empty, and the check on it
  // fails.
  const auto between = [&page2](const QString& from, const QString& to) {
    const qsizetype start = page2.indexOf(from);
    return start < 0 ? QString() : page2.mid(start, page2.indexOf(to, start) - start);
  };
  EXPECT_TRUE(between("secteur d'information sur les sols", "sinistres").contains("Information indisponible"))
      << page2.toStdString();
  EXPECT_EQ(page2.count("Information indisponible"), 2) << "the soil and the coastline, and nothing else";

  // The conclusion restates the synthesis and is signed on the same single page; a risk
  // whose source did not answer reads as not known.
  cover["synth"] = erp::buildSynthesis(avis, 3, old, pprs, Json::object(), 2, nullptr, {"rapport"});
  const Json profile{{"prenom", "Marie"}, {"nom", "Durand"}, {"ville", "Arles"}};
  const QString signedPdf =
      print(erp::renderErpSignedConclusionHtml(cover, profile, "04/03/2026"), work.filePath("conclusion.pdf"));
  ASSERT_FALSE(signedPdf.isEmpty());
  EXPECT_EQ(pages(signedPdf), 1);
  const QString signedText = programOutput("pdftotext", {signedPdf, "-"}).simplified();
  for (const char* shown : {"Conclusion", "Rapport n° ERP-2026-0042", "Séisme", "Radon", "Visite effectuée le 04/03/2026",
                            "Fait à Arles, le", "Marie Durand", "Signature de l'opérateur", "Information indisponible"})
    EXPECT_TRUE(signedText.contains(QString::fromUtf8(shown))) << shown << "\n" << signedText.toStdString();
  // indexOf gives -1 for a missing word, which would pass this comparison; the loop above is what
  // reports a missing heading.
  EXPECT_LT(signedText.indexOf("Conclusion"), signedText.indexOf("Signature de l'opérateur"));
  // A page of a longer file counts no pages of its own.
  EXPECT_FALSE(signedText.contains("Page 1 / 1")) << signedText.toStdString();
  if (keep) std::printf("prints kept in %s\n", qPrintable(work.path()));
}

}  // namespace
