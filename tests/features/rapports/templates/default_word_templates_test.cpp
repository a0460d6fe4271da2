// The default Word templates filled with the fixture mission's data: every tag finds
// its value, the printed document states what the data and the PDF reports state.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/shared/survey_conclusion.h"

#include <algorithm>
#include <map>
#include <optional>

#include "features/rapports/docx_template_engine.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/templates/default_word_templates.h"
#include "features/rapports/templates/template_storage.h"
#include "features/rapports/word_context.h"
#include "features/rapports/word_reports.h"
#include "shared/asset_bundle.h"
#include "shared/text_format.h"
#include "support/program_output.h"
#include "support/real_converters.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"
#include "support/wait_for.h"
#include "tests/features/rapports/docx_package.h"
#include "tests/features/rapports/report_html.h"

namespace {

const QStringList kParts{"word/header1.xml", "word/document.xml", "word/footer1.xml"};

// The text a reader sees: text elements joined, one line per paragraph.
QString visibleText(const QString& xml) {
  static const QRegularExpression element(R"(<w:t\b[^>]*>([^<]*)</w:t>|<w:tab/>|</w:p>)");
  QString out;
  for (auto it = element.globalMatch(xml); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(0) == "</w:p>")
      out += '\n';
    else if (m.captured(0) == "<w:tab/>")
      out += ' ';
    else
      out += m.captured(1);
  }
  return out.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace(
      "&apos;", "'");
}

QString visibleText(const QByteArray& docx) {
  QString out;
  for (const QString& name : kParts) out += visibleText(docx_test::part(docx, name));
  return out;
}

// The words of `written` that `printed` holds fewer times, compared in lower case; any space
// separates words, the no-break spaces of amounts included.
QStringList wordsMissingFrom(const QString& written, const QString& printed) {
  static const QRegularExpression space("\\s+", QRegularExpression::UseUnicodePropertiesOption);
  std::map<QString, int> count;
  for (const QString& word : printed.toLower().split(space, Qt::SkipEmptyParts)) ++count[word];
  QStringList missing;
  for (const QString& word : written.toLower().split(space, Qt::SkipEmptyParts))
    if (--count[word] < 0) missing << word;
  return missing;
}

QStringList tagsOf(const QByteArray& docx) {
  static const QRegularExpression tag(R"(\{\{\s*([^}]+?)\s*\}\})");
  QStringList out;
  for (const QString& name : kParts)
    for (auto it = tag.globalMatch(docx_test::part(docx, name)); it.hasNext();) out << it.next().captured(1);
  out.removeDuplicates();
  return out;
}

// Every value replaced by its own name: "⟦gaz.conclusion⟧", "⟦gaz.anomalies/code⟧".
Json namedValues(const Json& context) {
  Json out = context;
  for (auto it = out.begin(); it != out.end(); ++it)
    if (it.value().is_string()) it.value() = "⟦" + it.key() + "⟧";
  for (auto loop = out["_loops"].begin(); loop != out["_loops"].end(); ++loop)
    for (Json& item : loop.value())
      for (auto it = item.begin(); it != item.end(); ++it)
        if (it.key() != "image") it.value() = "⟦" + loop.key() + "/" + it.key() + "⟧";
  return out;
}

struct Kind {
  const char* key;
  bool arrete;
  TemplateType type;
  const char* numero;
};

const Kind kKinds[] = {
    {"gaz", false, TemplateType::gaz, "2026-0042_GAZ"},
    {"electricite", false, TemplateType::electriciteNorme, "2026-0042_ELE"},
    {"electricite", true, TemplateType::electriciteArrete, "2026-0042_ELE"},
    {"amiante", false, TemplateType::amiante, "2026-0042-AMT"},
    {"plomb", false, TemplateType::plomb, "2026-0042-CREP"},
    {"mesurage", false, TemplateType::mesurage, "2026-0042-MES"},
    {"dpe", false, TemplateType::dpe, "2026-0042-DPE"},
    {"termites", false, TemplateType::termites, "2026-0042-TERMITES"},
};

struct DefaultWordTemplatesTest : ::testing::Test {
  DefaultWordTemplatesTest() {
    dossier.fillAll();
    // A room not visited by the asbestos survey, so that its loop has a row too.
    dossier.update("diag_amiante", json::text(dossier.row("diag_amiante"), "id"),
                   {{"locaux_non_visites", R"([{"piece":"Cave","motif":"Porte verrouillée"}])"}});
    // A compensated point, an information answer and a finding ticked, so that the
    // electricity and gas loops have a row each.
    Json elec = json::tryParse(json::text(dossier.row("diag_electricite"), "points_controle"));
    for (const char* p : {R"({"code":"B3.3.6 a1","domaine":"B3","statut":"N","pieces":["Cuisine"]})",
                          R"({"code":"B3.3.6.1","domaine":"B3","statut":"O","confirme":true})",
                          R"({"code":"B11 a1","domaine":"B11","statut":"O","confirme":true})"})
      elec.push_back(Json::parse(p));
    dossier.update("diag_electricite", json::text(dossier.row("diag_electricite"), "id"),
                   {{"points_controle", json::dumpStd(elec)}});
    dossier.update("diag_gaz", json::text(dossier.row("diag_gaz"), "id"),
                   {{"constatations_diverses", R"(["Attestation de vacuité du conduit de fumée de moins d'un an non présentée"])"},
                    {"locaux_non_visites", R"([{"piece":"Cave","motif":"Clé absente"}])"}});
    dossier.update("diag_electricite", json::text(dossier.row("diag_electricite"), "id"),
                   {{"locaux_non_visites", R"([{"piece":"Combles","motif":"Trappe condamnée"}])"}});
    // A floor, so that every loop of the DPE template has a row.
    dossier.insert("dpe_planchers", {{"nom", "Plancher bas"},
                                     {"type_plancher", "dalle_beton"},
                                     {"donne_sur", "sous_sol"},
                                     {"surface_m2", 64.5}});
  }
  ReportInputs inputs() { return {"m1", ReportDossier::records(), &dossier.db(), nullptr, docs.root()}; }
  WordReportSource source(const Kind& kind) { return *buildWordReportSource(kind.key, kind.arrete, inputs()); }
  QString html(const QString& key, const QString& variant = {}) {
    return buildReportSource(key, variant, inputs())->html;
  }
  static QByteArray bundled(TemplateType type) { return AssetBundle::bytes(TemplateStorage::assetFor(type)); }

  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
};

TEST_F(DefaultWordTemplatesTest, EveryTagOfEachTemplateIsFilledFromTheMissionsData) {
  for (const Kind& kind : kKinds) {
    const WordReportSource src = source(kind);
    ASSERT_EQ(src.type, kind.type);
    const QByteArray docx = bundled(kind.type);
    SCOPED_TRACE(templateInfo(kind.type).fileBase.toStdString());
    EXPECT_TRUE(docx_test::malformedParts(docx).isEmpty());
    EXPECT_TRUE(docx_test::part(docx, "word/header1.xml").contains("{{numero_rapport}}"));
    const QString footer = docx_test::part(docx, "word/footer1.xml");
    EXPECT_TRUE(footer.contains("w:instr=\" PAGE \"") && footer.contains("w:instr=\" NUMPAGES \"")) << "page numbers";

    const QStringList tags = tagsOf(docx);
    EXPECT_GT(tags.size(), 40);
    const QByteArray named = processDocxTemplate(docx, namedValues(src.context));
    EXPECT_TRUE(docx_test::malformedParts(named).isEmpty());
    const QString text = visibleText(named);
    for (const QString& tag : tags) {
      // A value of the top-level data, or of an item of the loop the tag stands in.
      const bool filled = text.contains("⟦" + tag + "⟧") ||
                          text.contains(QRegularExpression("⟦[a-z_.0-9]+/" + QRegularExpression::escape(tag) + "⟧")) ||
                          tag == "image";
      EXPECT_TRUE(filled) << tag.toStdString();
    }
    for (const QString& name : kParts)
      for (const char* mark : {"{{", "{#", "{/"})
        EXPECT_FALSE(docx_test::part(named, name).contains(mark)) << name.toStdString() << " " << mark;
  }
}

TEST_F(DefaultWordTemplatesTest, ASurveyWithNothingCheckedPrintsThatItWasNotCarriedOut) {
  // Each survey's row with nothing measured, answered or found.
  const std::pair<QString, TemplateType> cases[] = {
      {"gaz", TemplateType::gaz},         {"electricite", TemplateType::electriciteNorme},
      {"amiante", TemplateType::amiante}, {"crep", TemplateType::plomb},
      {"termites", TemplateType::termites}};
  const ReportRecords records = ReportDossier::records();
  for (const auto& [type, templateType] : cases) {
    SCOPED_TRACE(type.toStdString());
    const Json context = buildWordContext(records.bien, records.client, records.profile,
                                          Json{{"date_visite", "2026-03-05"}}, type, records.mission, {});
    const QString text = visibleText(processDocxTemplate(bundled(templateType), context));
    EXPECT_TRUE(text.contains("Diagnostic non réalisé")) << text.toStdString();
    for (const char* claim : {"Installation conforme", "Absence de", "Aucun matériau", "Aucune anomalie"})
      EXPECT_FALSE(text.contains(claim)) << claim;
  }
}

// A DPE whose cost is not estimated and whose climate figure is not calculated prints why in the
// Word report, as the results screen and the PDF report do, instead of sentences with blanks.
TEST_F(DefaultWordTemplatesTest, ADpeWithoutCostOrClimateFigureSaysWhy) {
  const Kind& dpe = *std::find_if(std::begin(kKinds), std::end(kKinds), [](const Kind& k) { return k.type == TemplateType::dpe; });
  const QString id = json::text(dossier.row("diag_dpe"), "id");
  {
    const WordReportSource src = source(dpe);
    const QString text = visibleText(processDocxTemplate(bundled(TemplateType::dpe), src.context));
    const QString costs = QStringLiteral("entre %1 et %2 par an")
                              .arg(json::text(src.context, "dpe.cout_annuel_min"), json::text(src.context, "dpe.cout_annuel_max"));
    EXPECT_TRUE(text.contains("Estimation des coûts annuels d'énergie\n" + costs)) << text.toStdString();
    EXPECT_TRUE(text.contains("Coûts annuels d'énergie : " + costs + ".")) << text.toStdString();
    EXPECT_TRUE(text.contains("émissions : " + json::text(src.context, "dpe.eges_m2_an") + " kg CO2/m²/an."));
  }
  const QString noPrice =
      QStringLiteral("Non estimés : l'énergie « réseau de froid urbain » n'a pas de prix publié pour le DPE");
  const QString noFactor = QStringLiteral("Non calculées : le contenu CO₂ d'un « réseau de froid urbain » est publié "
                                          "réseau par réseau, et le réseau n'est pas identifié");
  dossier.update("diag_dpe", id,
                 {{"cout_annuel_min", nullptr}, {"cout_annuel_max", nullptr}, {"eges_m2_an", nullptr},
                  {"classe_ges", nullptr}, {"classe_dpe", nullptr},
                  {"resultats_json", json::dumpStd(Json{{"moteur", "open3cl"},
                                                        {"cout_non_estime", noPrice.toStdString()},
                                                        {"ges_non_calcule", noFactor.toStdString()}})}});
  const WordReportSource src = source(dpe);
  EXPECT_EQ(json::text(src.context, "dpe.couts_annuels"), noPrice);
  EXPECT_EQ(json::text(src.context, "dpe.emissions_ges"), noFactor);
  EXPECT_EQ(json::text(src.context, "dpe.classe_ges"), "non calculée");
  EXPECT_EQ(json::text(src.context, "dpe.classe_dpe"), "non déterminée");
  const QString text = visibleText(processDocxTemplate(bundled(TemplateType::dpe), src.context));
  EXPECT_TRUE(text.contains("Estimation des coûts annuels d'énergie\n" + noPrice + "\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("Coûts annuels d'énergie : " + noPrice + ".")) << text.toStdString();
  EXPECT_TRUE(text.contains("Émissions de gaz à effet de serre\n" + noFactor + "\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("émissions : " + noFactor + ".")) << text.toStdString();
  EXPECT_TRUE(text.contains("classe climat non calculée")) << text.toStdString();
  for (const char* blank : {"entre  et", " et  par an", "émissions :  kg", "\n kg CO2"})
    EXPECT_FALSE(text.contains(blank)) << blank;
}

TEST_F(DefaultWordTemplatesTest, FilledTemplatesPrintTheMissionAndAgreeWithThePdfReports) {
  ConversionSetupScope installed{realConvertersSetup()};
  ASSERT_TRUE(findLibreOffice()) << "soffice is not installed";
  QTemporaryDir work;
  std::map<QString, Json> contexts;
  for (const Kind& kind : kKinds) {
    const WordReportSource src = source(kind);
    const QString base = templateInfo(kind.type).fileBase;
    contexts[base] = src.context;
    QFile file(work.filePath(base + ".docx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(processDocxTemplate(bundled(kind.type), src.context));
  }
  // One conversion after the other: soffice is heavy.
  std::map<QString, QString> texts;
  QObject guard;
  for (const Kind& kind : kKinds) {
    const QString base = templateInfo(kind.type).fileBase;
    std::optional<QString> pdf;
    bool done = false;
    convertDocxToPdf(work.filePath(base + ".docx"), work.filePath("pdf"), &guard, [&](std::optional<QString> path) {
      pdf = path;
      done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, kRealConversionWaitMs)) << base.toStdString();
    ASSERT_TRUE(pdf) << base.toStdString();
    const QString printed = programOutput("pdftotext", {*pdf, "-"});
    texts[base] = printed.simplified();
    // The signature sits on the page of the conclusion: never alone on a page of its own.
    static const QRegularExpression conclusionHeading("(^|\n)Conclusion\n");
    const QStringList pages = printed.split('\f');
    const auto signaturePage = std::find_if(pages.begin(), pages.end(),
                                      [](const QString& page) { return page.contains("Signature de l'opérateur"); });
    ASSERT_NE(signaturePage, pages.end()) << base.toStdString();
    EXPECT_TRUE(signaturePage->contains(conclusionHeading)) << base.toStdString() << ": " << signaturePage->toStdString();
    // Every word of the filled document is printed whole: a word a table cell cuts in two
    // ("Chambr" / "e 1") is missing from the print. Lower case: titles print in capitals.
    QFile filled(work.filePath(base + ".docx"));
    ASSERT_TRUE(filled.open(QIODevice::ReadOnly));
    const QStringList cutWords =
        wordsMissingFrom(visibleText(docx_test::part(filled.readAll(), "word/document.xml")), printed);
    EXPECT_TRUE(cutWords.isEmpty()) << base.toStdString() << ": " << cutWords.join(' ').toStdString();
    if (kind.type == TemplateType::termites) {
      // pdfimages lists one line per picture below a two-line header: the finding's photo.
      EXPECT_EQ(programOutput("pdfimages", {"-list", *pdf}).trimmed().split('\n').size(), 3);
    }
  }

  for (const Kind& kind : kKinds) {
    const QString base = templateInfo(kind.type).fileBase;
    const QString& text = texts[base];
    const Json& c = contexts[base];
    SCOPED_TRACE(base.toStdString() + ": " + text.toStdString());
    for (const QString& shown :
         {QString("Rapport n° ") + kind.numero, QString("Jean Martin"), QString("3 place Bellecour, 69002 Lyon"),
          QString("8 quai Saint-Vincent, 69001 Lyon"), QString("Marie Durand"), QString("Diag Conseil"),
          QString("12345678900011"), QString("Hiscox, contrat n° RC-778, valable jusqu'au 31/12/2026"),
          QString("Fait à Lyon, le 05/03/2026"), QString("Page 1 / "), json::text(c, "mission.reference")})
      EXPECT_TRUE(text.contains(shown)) << shown.toStdString();
    for (const char* left : {"{{", "{#", "{/", "⟦"}) EXPECT_FALSE(text.contains(left)) << left;
  }

  // Gas: the anomalies the PDF summary counts, the conclusion of the data, the findings.
  {
    const QString& text = texts["gaz"];
    const Json& c = contexts["gaz"];
    const QString pdf = html("gaz");
    int pdfCount = 0;
    for (const char* label : {"Anomalies DGI (Danger Grave et Immédiat) :", "Anomalies 32c (parties communes) :",
                              "Anomalies A2 :", "Anomalies A1 :"})
      pdfCount += summary(pdf, label).toInt();
    EXPECT_EQ(json::text(c, "gaz.anomalies_count"), QString::number(pdfCount));
    EXPECT_TRUE(text.contains("Anomalies relevées " + QString::number(pdfCount))) << text.toStdString();
    EXPECT_TRUE(text.contains(json::text(c, "gaz.conclusion")));
    for (const char* shown : {"GZ-118402", "GI067512", "Jean Martin, 8 quai Saint-Vincent, 69001 Lyon",
                              "Collier de fixation manquant", "Saunier Duval", "Cuisine",
                              "Certification Gaz, n° CERT-118, valable jusqu'au 31/01/2029"})
      EXPECT_TRUE(text.contains(shown)) << shown;
  }
  // Electricity: the PDF's anomaly count, the installation's checked points.
  {
    const QString pdf = html("electricite");
    const QRegularExpressionMatch m = QRegularExpression(R"((\d+) anomalie\(s\) relevée\(s\))").match(pdf);
    ASSERT_TRUE(m.hasMatch());
    for (const QString base : {"electricite_norme", "electricite_arrete"}) {
      const QString& text = texts[base];
      EXPECT_EQ(json::text(contexts[base], "elec.anomalies_count"), m.captured(1));
      EXPECT_TRUE(text.contains("Anomalies relevées " + m.captured(1))) << base.toStdString();
      EXPECT_TRUE(text.contains(json::text(contexts[base], "elec.conclusion")));
      EXPECT_TRUE(text.contains("LKY-0042"));
      EXPECT_TRUE(text.contains("Appareil non accessible"));
      EXPECT_FALSE(text.contains("Certification Gaz")) << "the profile holds no electricity certification";
      EXPECT_TRUE(text.contains("Certification Aucune certification enregistrée pour ce domaine"));
    }
    EXPECT_TRUE(texts["electricite_norme"].contains("Norme NF C 16-600 (juillet 2017)"));
    EXPECT_TRUE(texts["electricite_arrete"].contains("modèle de l'arrêté du 28 septembre 2017"));
  }
  // Asbestos: the zones the PDF finds positive.
  {
    const QString& text = texts["amiante"];
    const QString detected = summary(html("amiante"), "ZPSO avec présence détectée :");
    const QString conclusion = json::text(contexts["amiante"], "amiante.conclusion");
    EXPECT_TRUE(conclusion.startsWith("Présence d'amiante repérée (" + detected + " zone(s)). ")) << conclusion.toStdString();
    EXPECT_TRUE(conclusion.endsWith(survey_conclusion::locauxNonVisitesTexte(1))) << conclusion.toStdString();
    EXPECT_TRUE(text.contains("Cave Porte verrouillée")) << "the room not visited, with its reason";
    EXPECT_TRUE(text.contains("Présence d'amiante repérée (" + detected + " zone(s))"));
    for (const char* shown : {"Dossier Amiante - Parties Privatives (DA-PP)", "ZPSO_0001", "Dalles vinyle", "Ech_0001",
                              "Eurofins", "Combles non accessibles."})
      EXPECT_TRUE(text.contains(shown)) << shown;
    EXPECT_FALSE(text.contains("Certification Gaz"));
  }
  // Lead: the class 3 units the PDF counts.
  {
    const QString& text = texts["plomb"];
    const QString classe3 = summary(html("plomb"), "Classe 3 (dégradé) :");
    EXPECT_EQ(json::text(contexts["plomb"], "crep.ud_classe3_count"), classe3);
    EXPECT_TRUE(text.contains("dont classe 3 (revêtements dégradés) " + classe3));
    EXPECT_TRUE(text.contains(json::text(contexts["plomb"], "crep.conclusion")));
    for (const char* shown : {"1,02 mg/cm²", "0,98 mg/cm²", "Fenêtre", "2,10 1,80"})
      EXPECT_TRUE(text.contains(shown)) << shown;
  }
  // Surfaces: the totals of the Carrez and living-area attestations.
  {
    const QString& text = texts["mesurage"];
    static const QRegularExpression total(R"(TOTAL</strong></td><td><strong>([\d,]+) m²)");
    const QString carrez = total.match(html("mesurage", "carrez")).captured(1);
    const QString habitable = total.match(html("mesurage", "habitable")).captured(1);
    ASSERT_FALSE(carrez.isEmpty());
    EXPECT_EQ(json::text(contexts["mesurage"], "pieces.total_carrez"), carrez);
    EXPECT_EQ(json::text(contexts["mesurage"], "pieces.total_habitable"), habitable);
    EXPECT_TRUE(text.contains("Superficie privative (loi Carrez) : " + carrez + " m²"));
    EXPECT_TRUE(text.contains("Surface habitable : " + habitable + " m²"));
    EXPECT_TRUE(text.contains("Séjour") && text.contains("Loggia"));
    // A room not visited is not counted; it is listed with its reason.
    EXPECT_FALSE(text.contains("Combles 9,00")) << text.toStdString();
    EXPECT_TRUE(text.contains("Pièces non visitées"));
  }
  // DPE: the classes and the primary energy the PDF shows.
  {
    const QString& text = texts["dpe"];
    const QString pdf = html("dpe");
    const Json& c = contexts["dpe"];
    // One rounding per figure: the label's, in the PDF and the Word data alike.
    EXPECT_TRUE(pdf.contains("<td>" + json::text(c, "dpe.cep_m2_an") + " kWh/m²/an</td>"));
    EXPECT_TRUE(text.contains("Classe énergie " + json::text(c, "dpe.classe_energie") + " — classe climat " +
                              json::text(c, "dpe.classe_ges")));
    EXPECT_TRUE(text.contains("182 kWh/m²/an"));
    EXPECT_FALSE(text.contains("182.46"));
    // Amounts as French documents print them (the text read back from the converted file
    // has plain spaces where the data groups digits with narrow no-break spaces).
    const auto spaced = [](QString s) { return s.replace(QChar(0x202F), u' ').replace(QChar(0xA0), u' '); };
    EXPECT_TRUE(spaced(text).contains(spaced(json::text(c, "dpe.cout_annuel_min"))) &&
                spaced(text).contains(spaced(json::text(c, "dpe.cout_annuel_max"))))
        << text.toStdString();
    // The components by the labels the PDF prints, not by their keys.
    for (const char* label : {"Béton banché", "Dalle béton", "VMC simple flux autoréglable"}) {
      EXPECT_TRUE(text.contains(QString::fromUtf8(label))) << label;
      EXPECT_TRUE(pdf.contains(QString::fromUtf8(label))) << label;
    }
    for (const char* key : {"beton_banche", "dalle_beton", "vmc_sf_auto"}) EXPECT_FALSE(text.contains(key)) << key;
  }
  // Termites: the findings, what was not visited, the photo's caption.
  {
    const QString& text = texts["termites"];
    for (const char* shown : {"1 h 30", "Plinthes", "Indices de termites", "Combles", "Absence de trappe", "Solivage",
                              "Arrêté du 12 mai 2019", "Sondage au poinçon"})
      EXPECT_TRUE(text.contains(shown)) << shown;
    EXPECT_TRUE(text.contains(json::text(contexts["termites"], "termites.conclusion")));
  }
}

}  // namespace
