/*
 * Stores gas and electricity survey answers as JSON in a test dossier, then has the PDF page, the
 * Word data and the Liciel XML built from it. Each output is reduced to a list of findings (code,
 * wording, class), which is sorted and compared with fixed expectations or with the survey model.
 * The database is the shared state: a test updates the rows first and calls the output helpers
 * afterwards, since these read the rows when called. Updates are not undone between the cases of
 * one test, so later cases inherit what earlier ones left.
 */
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "features/electricite/elec_grid.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_survey.h"
#include "features/missions/exports/liciel_export_service.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/word_context.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QString, which the two macros open and close when Qt is built inside one. Without it a failed
// comparison would print the string as a container of characters.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The columns of each item of a Liciel table.
QList<QMap<QString, QString>> licielItems(const QString& document) {
  // The back-reference \1 makes the closing tag repeat the opening name, and the lazy .*? stops at
  // the first such tag, so two neighbouring items are not merged. The option lets a dot match line
  // breaks, because an item can span several lines.
  static const QRegularExpression itemRe("<(LiItem_\\w+)>(.*?)</\\1>", QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression colRe("<(LiColonne_\\w+)>(.*?)</\\1>", QRegularExpression::DotMatchesEverythingOption);
  QList<QMap<QString, QString>> out;
  for (auto it = itemRe.globalMatch(document); it.hasNext();) {
    // A fresh map per item, so a column missing from one item reads as an empty string instead of
    // keeping the previous item's value.
    QMap<QString, QString> item;
    const QString text = it.next().captured(2);
    for (auto c = colRe.globalMatch(text); c.hasNext();) {
      const auto m = c.next();
      // Values are kept as they stand in the XML, entities included. Callers must either escape
      // the text they expect or decode the value before comparing. If a column name occurred twice
      // in one item, the last value would win.
      item.insert(m.captured(1), m.captured(2));
    }
    out << item;
  }
  return out;
}

// toHtmlEscaped replaces <, >, & and the double quote but leaves apostrophes alone, so "Absence
// d'organe" must appear in the XML with its plain apostrophe for the comparison to hold.
QString xmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// GoogleTest creates one object of this class per test, so the members below are rebuilt each
// time. The helpers pass the fixture's grids and definitions together with the rows as they are at
// the moment of the call.
class GazElecOutputsTest : public ::testing::Test {
 protected:
  // Both diagnostics are filled because the tests switch between gas and electricity on one
  // dossier, and the Liciel export reads that dossier as a whole. Tests then overwrite only the
  // columns they are about.
  GazElecOutputsTest() {
    dossier.fillGaz();
    dossier.fillElec();
  }

  // Appliances come from liveRows, so a row marked with deleted_at is left out of the report; the
  // last test relies on this to replace the fixture's appliances with its own.
  QString gazPdf() {
    return builders.buildGazPdf(ReportDossier::gazAppareilDefinitions(), dossier.liveRows("gaz_appareils"),
                                ReportDossier::records(), QString(), dossier.row("diag_gaz"), ReportDossier::gazGrid());
  }
  QString elecPdf() {
    return builders.buildElecPdf(ReportDossier::records(), QString(), dossier.row("diag_electricite"),
                                 ReportDossier::elecGrid());
  }
  // Takes the same row, grid, definitions and live appliances as gazPdf, so a difference between
  // the two outputs comes from the builders and not from their input. Appliances are pushed one by
  // one because the rows arrive as a Qt list while the inputs hold a JSON array.
  Json gazWord() {
    WordContextInputs in;
    in.grid = ReportDossier::gazGrid();
    in.appareilDefs = ReportDossier::gazAppareilDefinitions();
    for (const Json& a : dossier.liveRows("gaz_appareils")) in.appareils.push_back(a);
    return buildWordContext({}, {}, {}, dossier.row("diag_gaz"), "gaz", Json{{"reference", "R-1"}}, in);
  }
  // Electricity has no appliances or appliance definitions, so the grid is the only extra input
  // besides the diagnostic's row.
  Json elecWord() {
    WordContextInputs in;
    in.grid = ReportDossier::elecGrid();
    return buildWordContext({}, {}, {}, dossier.row("diag_electricite"), "electricite", Json{{"reference", "R-1"}},
                            in);
  }

  // Members are built in this order and destroyed in reverse. The document folder comes first
  // because the report builders at the end take its root path, and the clock is in place before
  // the dossier is opened and filled.
  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

// An answer given under an earlier list's code is printed as an anomaly in every output:
// in today's control's wording where the earlier code has today's meaning, else in the
// neutral form naming the control, never as the control's own (positive) title.
TEST_F(GazElecOutputsTest, EarlierCodesAreWordedAsAnomaliesInEveryOutput) {
  // The flag gaz picks the table, the PDF and Word builders, the loop name and the XML together.
  // The stored answer is the anomalous one for that code, which is "O" for 7a (a leak was found)
  // and "N" for the other rows. A code no list knows, such as Z.9, is expected in the neutral form
  // with the code itself in place of a title.
  struct Case {
    bool gaz;
    const char* code;
    const char* statut;
    const char* wording;
  } cases[] = {
      {true, "C.3.1", "N",
       "Anomalie relevée sur le point de contrôle : Installation étanche au contrôle à l'eau savonneuse ou au "
       "détecteur"},
      {true, "7a", "O", "Une partie de l'installation présente un défaut d'étanchéité important."},
      {true, "9", "N", "Absence d'organe de coupure d'appareil (robinet de commande d'appareil)."},
      {true, "8c", "N",
       "Au moins un robinet ou une extrémité de tuyauterie en attente n'est pas obturé(e)."},
      {true, "Z.9", "N", "Anomalie relevée sur le point de contrôle : Z.9"},
      {false, "B1.1.a", "N",
       "Anomalie relevée sur le point de contrôle : Présence d'un appareil général de commande et de protection"},
      {false, "B2.3.1 c", "N",
       "Au moins un dispositif différentiel ne fonctionne pas par action sur son bouton test."},
  };
  // Loaded once for all cases; it takes the dossier data as an argument, so it needs no reload
  // when the rows change.
  const LicielExportService liciel = LicielExportService::load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const QString wording = QString::fromUtf8(c.wording);
    // Exactly one point is stored. The inner braces become a JSON object because each entry is a
    // pair starting with a string, and the outer pair is the array's element list. Rooms and
    // photos are given as explicit arrays so that they keep that type even with one entry or none.
    const Json points = Json::array({{{"code", c.code}, {"domaine", "X"}, {"statut", c.statut},
                                      {"pieces", Json::array({"Cuisine"})}, {"photos", Json::array()},
                                      {"observations", "relevé"}}});
    const char* table = c.gaz ? "diag_gaz" : "diag_electricite";
    // A table name cannot be a bound SQL parameter, so it is inserted with arg from the two
    // constants above, while the JSON is bound. Setting grille to NULL marks the answers as given
    // before lists were recorded, which is what makes the readers treat the code as an earlier
    // one.
    dossier.db().execute(QStringLiteral("UPDATE %1 SET points_controle = ?, grille = NULL").arg(table),
                         {json::dump(points)});

    // The page is built after the update, otherwise it would show the previous case's point. The
    // expected wording goes through the builder's own escaping because the page holds escaped
    // text.
    const QString pdf = c.gaz ? gazPdf() : elecPdf();
    EXPECT_TRUE(pdf.contains(ReportBuilders::esc(wording))) << "PDF";

    const Json word = c.gaz ? gazWord() : elecWord();
    // Wordings are collected in a list rather than searched for, so that a missing anomaly and one
    // stated twice both fail. The filter on the code drops anomalies of the fixture's appliances,
    // and it uses startsWith because an output may add a suffix to an earlier code, as in "B8.3 e
    // (liste précédente)".
    QStringList libelles;
    for (const Json& item : word.at("_loops").at(c.gaz ? "gaz.anomalies" : "elec.anomalies"))
      if (json::text(item, "code").startsWith(c.code)) libelles << json::text(item, "libelle_anomalie");
    EXPECT_EQ(libelles, QStringList{wording}) << "Word";

    const LicielDossierData data = LicielExportService::readDossier(dossier.db());
    QStringList rows;
    // The wording sits in a different column for each trade: the remarks column for gas, the
    // manual anomaly label for electricity. A row counts as an anomaly when its "Non" column holds
    // 1.
    for (const auto& item : licielItems(c.gaz ? liciel.buildGazDetailXml(data) : liciel.buildElecDetailXml(data)))
      if (item.value("LiColonne_Non") == "1" && item.value("LiColonne_Points_a_verifier").startsWith(c.code))
        rows << item.value(c.gaz ? "LiColonne_Remarques" : "LiColonne_Libelle_Anomalie_Manuel");
    EXPECT_EQ(rows, QStringList{xmlEscaped(wording)}) << "Liciel";
  }
}

}  // namespace

namespace {

// An anomaly as an output states it: its code (where the output names it), wording and class.
struct Finding {
  // Left empty on both sides of a comparison when the output does not name the code, as for most
  // of the Liciel checks here; otherwise no row could match.
  QString code;
  QString wording;
  // Empty for electricity findings, which carry no class in these comparisons, and for a gas
  // anomaly whose class is unknown.
  QString classe;
  // Orders by code, then wording, then class. All three fields take part, so two lists with the
  // same findings end up in the same sequence whatever order they came in.
  bool operator<(const Finding& o) const {
    return std::tie(code, wording, classe) < std::tie(o.code, o.wording, o.classe);
  }
  bool operator==(const Finding& o) const = default;
};

// Declared in the same unnamed namespace as Finding so that GoogleTest finds it by
// argument-dependent lookup, also when it prints the elements of a list.
void PrintTo(const Finding& f, std::ostream* os) {
  *os << '{' << f.code.toStdString() << " | " << f.wording.toStdString() << " | " << f.classe.toStdString() << '}';
}

// Takes its argument by value, so the caller's list keeps its order. Duplicates are kept, which
// means that comparing two sorted lists also compares how often a finding is stated.
QList<Finding> sorted(QList<Finding> list) {
  std::sort(list.begin(), list.end());
  return list;
}

// The highlighted rows of the PDF's anomaly tables: code, wording, and the class badge
// (gas) that follows.
QList<Finding> pdfFindings(const QString& html, bool gaz) {
  // Only rows with the code inside a code element match. The table of all control points also uses
  // the anomalie-row class but prints the code bare, so its rows do not count a second time. The
  // badge cell is optional because electricity rows have none, and the warning sign is skipped so
  // that "⚠ DGI" is read as "DGI".
  static const QRegularExpression rowRe(
      "<tr class=\"anomalie-row\"><td><code>([^<]*)</code></td><td>([^<]*)</td>(?:<td><span class=\"badge "
      "[^\"]*\">(?:⚠ )?([^<]*)</span>)?");
  QList<Finding> out;
  for (auto it = rowRe.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    // A badge reading "Anomalie" stands for an anomaly without a known class, which the survey
    // model holds as an empty string, so it is mapped to that. When the optional badge did not
    // match, the capture is null and compares equal to empty.
    const QString classe = m.captured(3) == QLatin1String("Anomalie") ? QString() : m.captured(3);
    out << Finding{m.captured(1), m.captured(2), gaz ? classe : QString()};
  }
  // The page holds escaped text while the model holds plain text. Parsing each fragment as HTML
  // turns an entity such as &amp; back into its character, so both sides can be compared directly.
  for (Finding& f : out) {
    f.code = QTextDocumentFragment::fromHtml(f.code).toPlainText();
    f.wording = QTextDocumentFragment::fromHtml(f.wording).toPlainText();
  }
  return out;
}

}  // namespace

// The screen's survey model, the PDF, the Word data and the Liciel export state the same
// anomalies (code, wording, class) and the same count, over a few surveys: the fixture,
// two appliances of one kind answered differently, an earlier list's answers, nothing
// answered, a compensated electricity point and an information answer.
TEST_F(GazElecOutputsTest, EveryOutputStatesTheSameAnomalies) {
  // The cases run in order on one dossier without a reset. An appliance added by one case is still
  // there for the next ones, and null points mean "leave the column as it is", which equals the
  // fixture's points only until an earlier case has overwritten them. The expected findings are
  // recomputed from the rows each time, so the comparisons follow this accumulation.
  struct Case {
    const char* name;
    Json gazPoints;  // null: the fixture's
    Json elecPoints;
    // True stores the current list's identifier in both diagnostics; false stores NULL, so that
    // both surveys are read as answered under an earlier list.
    bool grilleActuelle;
    const char* appareil = nullptr;  // an appliance added, with its checks
    const char* controles = nullptr;
    // The value -1 means the count is not checked, since 0 is a count one could expect.
    int c32 = -1;            // when given: the 32c anomalies of the gas survey
    int elecAnomalies = -1;  // when given: the electricity anomalies
  } cases[] = {
      {"fixture", nullptr, nullptr, true},
      {"two cookers", nullptr, nullptr, true, "Cuisinière", R"([{"code":"14a","statut":"N"}])"},
      {"one 32c and an absent measure", nullptr,
       Json::array({{{"code", "B3.3.6 a1"}, {"domaine", "B3"}, {"statut", "N"}},
                    {{"code", "B3.3.6.1"}, {"domaine", "B3"}, {"statut", "N"}}}),
       true, "Chaudière raccordée à une VMC gaz", R"([{"code":"32c","statut":"N"}])", 1, 1},
      {"earlier lists",
       Json::array({{{"code", "7a"}, {"domaine", "C3"}, {"statut", "O"}},
                    {{"code", "C.3.1"}, {"domaine", "C3"}, {"statut", "N"}},
                    {{"code", "8c"}, {"domaine", "C4"}, {"statut", "N"}},
                    {{"code", "1"}, {"domaine", "C1"}, {"statut", "N"}}}),
       Json::array({{{"code", "B4.3 e"}, {"domaine", "B4"}, {"statut", "N"}},
                    {{"code", "B1.1.a"}, {"domaine", "B1"}, {"statut", "N"}},
                    {{"code", "B2.3.1 c"}, {"domaine", "B2"}, {"statut", "N"}}}),
       false},
      {"nothing answered", Json::array(), Json::array(), true},
      {"compensated and information", Json::array({{{"code", "6b1"}, {"domaine", "C3"}, {"statut", "N"}}}),
       Json::array({{{"code", "B3.3.6 a1"}, {"domaine", "B3"}, {"statut", "N"}},
                    {{"code", "B3.3.6.1"}, {"domaine", "B3"}, {"statut", "O"}, {"confirme", true}},
                    {{"code", "B11 a1"}, {"domaine", "B11"}, {"statut", "N"}},
                    {{"code", "B8.3 a"}, {"domaine", "B8"}, {"statut", "N"}}}),
       true, nullptr, nullptr, -1, 1},
      // As an earlier "Tout Conforme" left it: the measure and the information items "O", unchecked.
      {"a measure answered by an earlier bulk answer", Json::array(),
       Json::array({{{"code", "B3.3.6 a1"}, {"domaine", "B3"}, {"statut", "N"}},
                    {{"code", "B3.3.6.1"}, {"domaine", "B3"}, {"statut", "O"}},
                    {{"code", "B11 a1"}, {"domaine", "B11"}, {"statut", "O"}},
                    {{"code", "B11 a3"}, {"domaine", "B11"}, {"statut", "O"}}}),
       true, nullptr, nullptr, -1, 1},
  };
  const LicielExportService liciel = LicielExportService::load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString grille = c.grilleActuelle ? QString("set") : QString();
    if (!c.gazPoints.is_null())
      dossier.db().execute("UPDATE diag_gaz SET points_controle = ?", {json::dump(c.gazPoints)});
    if (!c.elecPoints.is_null())
      dossier.db().execute("UPDATE diag_electricite SET points_controle = ?", {json::dump(c.elecPoints)});
    // The list identifier is written for every case, also when the points are left alone, because
    // the readers interpret the codes by it. An empty QVariant is bound as SQL NULL.
    dossier.db().execute("UPDATE diag_gaz SET grille = ?", {c.grilleActuelle ? QVariant(kGrilleGaz) : QVariant()});
    dossier.db().execute("UPDATE diag_electricite SET grille = ?",
                         {c.grilleActuelle ? QVariant(kGrilleElec) : QVariant()});
    if (c.appareil)
      dossier.insert("gaz_appareils", {{"type_appareil", c.appareil}, {"controles_json", c.controles}});

    // Gas: the survey model the dashboard and every output read.
    const Json diagGaz = dossier.row("diag_gaz");
    // Rows are read again here, after the updates and the insertion, so that the model and the
    // outputs start from the same state.
    QList<Json> appareils = dossier.liveRows("gaz_appareils");
    QList<Json> storedPoints;
    for (const Json& p : json::tryParse(json::text(diagGaz, "points_controle"))) storedPoints << p;
    // Stored points are first read in the light of the list they were answered under, then joined
    // with the appliances' checks into one survey. Calling gazReleve on the raw points would skip
    // that reading and leave earlier codes uninterpreted.
    const GazReleve releve =
        gazReleve(gazPointsLus(storedPoints, json::text(diagGaz, "grille")), appareils, ReportDossier::gazGrid(),
                  ReportDossier::gazAppareilDefinitions(), false);
    // Holds anomalies of the installation and of the appliances together, since the outputs list
    // both in one table or loop.
    QList<Finding> model;
    for (const GazCheck* a : releve.allAnomalies()) model << Finding{a->code, a->libelleAnomalie, a->gravite};
    if (c.c32 >= 0) EXPECT_EQ(releve.c32, c.c32);
    EXPECT_EQ(sorted(pdfFindings(gazPdf(), true)), sorted(model)) << "gas PDF";
    QList<Finding> word;
    const Json gazData = gazWord();
    for (const Json& item : gazData.at("_loops").at("gaz.anomalies"))
      word << Finding{json::text(item, "code"), json::text(item, "libelle_anomalie"), json::text(item, "type_anomalie")};
    EXPECT_EQ(sorted(word), sorted(model)) << "gas Word";
    // The gas rows of this export are compared by wording and danger class only, so the code is
    // blanked in a copy of the model's findings. Each wording must still occur the same number of
    // times on both sides.
    QList<Finding> licielRows, modelNoCode;
    const LicielDossierData data = LicielExportService::readDossier(dossier.db());
    for (const auto& item : licielItems(liciel.buildGazDetailXml(data)))
      if (item.value("LiColonne_Non") == "1")
        licielRows << Finding{{}, QTextDocumentFragment::fromHtml(item.value("LiColonne_Remarques")).toPlainText(),
                              item.value("LiColonne_Danger")};
    for (const Finding& f : model) modelNoCode << Finding{{}, f.wording, f.classe};
    EXPECT_EQ(sorted(licielRows), sorted(modelNoCode)) << "gas Liciel";

    // Electricity: the anomalies the survey model counts, each in its one wording.
    const Json diagElec = dossier.row("diag_electricite");
    QList<Json> elecStored;
    for (const Json& p : json::tryParse(json::text(diagElec, "points_controle"))) elecStored << p;
    // The same two steps as for gas: the stored answers are read according to their list, then the
    // survey is built from the result. The loop below must walk these points and not the stored
    // ones, because isAnomalie is asked about the points the survey was built from.
    const QList<Json> elecPoints = elecPointsLus(elecStored, json::text(diagElec, "grille"), ReportDossier::elecGrid());
    const ElecReleve elec = elecReleve(elecPoints, ReportDossier::elecGrid());
    const ElecGrid grid = elecGridOrEmpty(ReportDossier::elecGrid());
    QList<Finding> elecModel;
    for (const Json& p : elecPoints)
      if (elec.isAnomalie(p))
        elecModel << Finding{json::text(p, "code"), elecLibelleAnomalie(grid, json::text(p, "code")), {}};
    // The list is filtered point by point while the survey keeps its own count; both must agree,
    // or a summary figure could differ from the rows printed under it.
    EXPECT_EQ(int(elecModel.size()), elec.anomalies);
    if (c.elecAnomalies >= 0) EXPECT_EQ(elec.anomalies, c.elecAnomalies);
    EXPECT_EQ(sorted(pdfFindings(elecPdf(), false)), sorted(elecModel)) << "electricity PDF";
    QList<Finding> elecWordRows;
    const Json elecData = elecWord();
    for (const Json& item : elecData.at("_loops").at("elec.anomalies"))
      elecWordRows << Finding{json::text(item, "code"), json::text(item, "libelle_anomalie"), {}};
    EXPECT_EQ(sorted(elecWordRows), sorted(elecModel)) << "electricity Word";
    QList<Finding> elecLiciel, elecModelNoCode;
    // Unlike gas, rows are picked by a non-empty manual label and not by the "Non" column. A
    // wording written on a row that is no anomaly would therefore show up as an extra finding.
    for (const auto& item : licielItems(liciel.buildElecDetailXml(data)))
      if (!item.value("LiColonne_Libelle_Anomalie_Manuel").isEmpty())
        elecLiciel << Finding{
            {}, QTextDocumentFragment::fromHtml(item.value("LiColonne_Libelle_Anomalie_Manuel")).toPlainText(), {}};
    for (const Finding& f : elecModel) elecModelNoCode << Finding{{}, f.wording, {}};
    EXPECT_EQ(sorted(elecLiciel), sorted(elecModelNoCode)) << "electricity Liciel";
  }
}

namespace {

// Builds the expected neutral wording with the same function the product uses, so the tests below
// check when that form is chosen. Its literal text is spelled out in the first test's cases.
QString neutre(const char* titre) { return PointControle::libelleNeutre(QString::fromUtf8(titre)); }

// Under the electricity codes used below, "N" is the anomalous answer. Rooms and photos are empty
// arrays so that the point has the usual shape.
Json answeredN(const char* code, const char* domaine) {
  return {{"code", code}, {"domaine", domaine}, {"statut", "N"}, {"pieces", Json::array()},
          {"photos", Json::array()}, {"observations", ""}};
}

}  // namespace

// Answers stored under the codes earlier lists filed them under are stated under the
// standard's codes, with its wording and class, by the dashboard, the PDF, the Word data
// and the Liciel export alike, in a dossier of each list; so are answers given today.
TEST_F(GazElecOutputsTest, CorrectedCodesInEveryOutput) {
  const QString resistance = QString::fromUtf8(
      "La valeur de la résistance de la prise de terre n'est pas adaptée au(x) dispositif(s) différentiel(s) "
      "protégeant l'ensemble de l'installation électrique.");
  const QString connexion = QString::fromUtf8(
      "L'installation électrique comporte au moins une connexion avec une partie active nue sous tension accessible.");
  const QString protection = QString::fromUtf8(
      "L'installation électrique comporte au moins un dispositif de protection avec une partie active nue sous "
      "tension accessible.");
  const QString conduit = QString::fromUtf8(
      "Au moins un conducteur isolé n'est pas placé sur toute sa longueur dans un conduit, une goulotte, une plinthe "
      "ou une huisserie, en matière isolante ou métallique, jusqu'à sa pénétration dans le matériel électrique qu'il "
      "alimente.");
  const QString tbts = QString::fromUtf8(
      "Au moins un conducteur nu et/ou au moins une partie accessible est alimenté sous une tension supérieure à 25 V "
      "a.c. ou supérieure ou égale 50 V d.c. ou est alimenté par une source autre que TBTS.");
  const QString f1 = QString::fromUtf8(
      "La section des conducteurs de la canalisation alimentant le tableau de répartition n'est pas adaptée au "
      "courant de réglage du disjoncteur de branchement.");
  // This wording and the next belong to controls whose code now names something else in today's
  // list, so they can only be stated in the neutral form.
  const QString tissu = neutre("Absence de conducteurs non isolés ou sous gaine de tissu apparents");
  const QString f2Avant = neutre(
      "Section des conducteurs des canalisations alimentant plusieurs tableaux de répartition adaptée au courant de "
      "réglage du disjoncteur de branchement");
  // Several codes shift by one place: B7.3 c is stated as B7.3 d, B7.3 d as B7.3 e, and B7.3 e as
  // B8.3 e. Each code must be translated once from its stored value; applying the table repeatedly
  // would carry B7.3 c on to B8.3 e.
  const Json earlier = Json::array({answeredN("B3.3.2 a", "B3"), answeredN("B7.3 c", "B7"), answeredN("B7.3 d", "B7"),
                                    answeredN("B7.3 e", "B7"), answeredN("B8.3 e", "B8"), answeredN("B4.3 f2", "B4")});
  // A code that today's list reuses for another control gets the suffix "(liste précédente)". This
  // keeps the old B8.3 e apart from the finding that has just moved to B8.3 e.
  const QList<Finding> earlierFound{{"B3.3.1 d", resistance, {}},
                                    {"B7.3 d", connexion, {}},
                                    {"B7.3 e", protection, {}},
                                    {"B8.3 e", conduit, {}},
                                    {"B8.3 e (liste précédente)", tissu, {}},
                                    {"B4.3 f2 (liste précédente)", f2Avant, {}}};
  // A copy, so the previous list's case keeps its six answers. The first list adds B4.3 e, which
  // gives the seventh finding expected for it.
  Json first = earlier;
  first.push_back(answeredN("B4.3 e", "B4"));
  struct ElecCase {
    const char* name;
    // This value decides what a stored code means. The same "B8.3 e" is the fabric-sheath control
    // under the previous list and the conduit control under today's.
    const char* grille;  // null: a row answered before lists were recorded
    Json points;
    QList<Finding> expected;
  } elecCases[] = {
      {"previous list", kGrilleElecPrecedente, earlier, earlierFound},
      {"first list", nullptr, first, earlierFound + QList<Finding>{{"B4.3 e (liste précédente)", f1, {}}}},
      {"today's list", kGrilleElec,
       Json::array({answeredN("B3.3.1 d", "B3"), answeredN("B7.3 c2", "B7"), answeredN("B7.3 e", "B7"),
                    answeredN("B8.3 e", "B8"), answeredN("B4.3 f2", "B4"), answeredN("B4.3 f3", "B4"),
                    answeredN("B4.3 i", "B4"), answeredN("B4.3 j2", "B4")}),
       {{"B3.3.1 d", resistance, {}},
        {"B7.3 c2", tbts, {}},
        {"B7.3 e", protection, {}},
        {"B8.3 e", conduit, {}},
        {"B4.3 f2",
         QString::fromUtf8("La section des conducteurs de la canalisation d'alimentation d'au moins un tableau n'est "
                           "pas en adéquation avec le courant assigné du dispositif de protection placé immédiatement "
                           "en amont."),
         {}},
        {"B4.3 f3",
         QString::fromUtf8("La section des conducteurs de pontage à l'intérieur du tableau n'est pas en adéquation "
                           "avec le courant de réglage du disjoncteur de branchement."),
         {}},
        {"B4.3 i", neutre("Calibre de l'interrupteur général adapté"), {}},
        {"B4.3 j2", neutre("Courants assignés des interrupteurs différentiels adaptés"), {}}}},
  };
  const LicielExportService liciel = LicielExportService::load();
  const ElecGrid grid = elecGridOrEmpty(ReportDossier::elecGrid());
  for (const ElecCase& c : elecCases) {
    SCOPED_TRACE(c.name);
    // Points and list identifier change in one statement, so the answers are not left beside the
    // identifier of another case.
    dossier.db().execute("UPDATE diag_electricite SET points_controle = ?, grille = ?",
                         {json::dump(c.points), c.grille ? QVariant(QString::fromUtf8(c.grille)) : QVariant()});
    const QList<Finding> expected = sorted(c.expected);
    // The dashboard gives codes only, so the wording is looked up in the grid by the code it
    // returned. A repository is created for each case, after the update.
    QList<Finding> screen;
    for (const PointControleElec& p : ElecRepository(dossier.dossier()).anomalies(grid))
      screen << Finding{p.code, elecLibelleAnomalie(grid, p.code), {}};
    EXPECT_EQ(sorted(screen), expected) << "dashboard";
    EXPECT_EQ(sorted(pdfFindings(elecPdf(), false)), expected) << "PDF";
    QList<Finding> word;
    const Json wordData = elecWord();
    for (const Json& item : wordData.at("_loops").at("elec.anomalies"))
      word << Finding{json::text(item, "code"), json::text(item, "libelle_anomalie"), {}};
    EXPECT_EQ(sorted(word), expected) << "Word";
    QList<Finding> rows, wordings;
    // The dossier data is read anew inside the loop, because data read before the update would
    // describe the previous case.
    for (const auto& item : licielItems(liciel.buildElecDetailXml(LicielExportService::readDossier(dossier.db()))))
      if (!item.value("LiColonne_Libelle_Anomalie_Manuel").isEmpty())
        rows << Finding{{},
                        QTextDocumentFragment::fromHtml(item.value("LiColonne_Libelle_Anomalie_Manuel")).toPlainText(),
                        {}};
    for (const Finding& f : expected) wordings << Finding{{}, f.wording, {}};
    EXPECT_EQ(sorted(rows), sorted(wordings)) << "Liciel";
  }

  // Gas: a boiler's "17" of the earlier lists is today's 18b (A1), which cookers now
  // have too; appliances whose list keeps "17" keep it.
  const QString local = QString::fromUtf8(
      "Appareil installé dans un local de volume insuffisant, ou ne présentant pas d'ouvrant sur l'extérieur d'une "
      "surface au moins égale à 0,40 m².");
  // Without installation points, the anomalies found below come from the appliances alone.
  dossier.db().execute("UPDATE diag_gaz SET points_controle = '[]'");
  // The fixture's appliances are marked deleted before the new ones are inserted. The statement
  // has no condition, so running it later would hide the new ones as well.
  dossier.db().execute("UPDATE gaz_appareils SET deleted_at = '2026-03-01T10:00:00Z'");
  // Each call adds one live appliance with a single check answered "N". The checks column stores
  // JSON as text, hence the dump.
  const auto appareil = [&](const char* type, const char* code, Json photos = Json::array()) {
    dossier.insert("gaz_appareils",
                   {{"type_appareil", type},
                    {"controles_json",
                     json::dump(Json::array({{{"code", code}, {"statut", "N"}, {"photos", photos}}})).toStdString()}});
  };
  // This check carries a photo because its code is restated as 18b; the count further down
  // verifies that the photo moves along with it.
  appareil("Chaudière", "17", Json::array({dossier.photo("local_chaudiere").toStdString()}));
  appareil("Chaudière raccordée à une VMC gaz", "17");
  appareil("Cuisinière", "18b");
  appareil("Chauffe-eau", "17");
  // Three appliances end in the same finding: both boilers through their old 17 and the cooker
  // through 18b itself. The water heater keeps 17, which has another wording and class A2, so the
  // translation depends on the kind of appliance.
  const QList<Finding> expected = sorted({{"18b", local, "A1"},
                                          {"18b", local, "A1"},
                                          {"18b", local, "A1"},
                                          {"17", QString::fromUtf8("L'appareil est installé dans un local où il n'est pas admis."), "A2"}});
  GazRepository repo(dossier.dossier());
  // The dashboard comparison covers code and class only, so the wording is blanked on both sides.
  // A missing class becomes an empty string.
  QList<Finding> screen, expectedScreen;
  for (const GazAnomalie& a : gazAnomalies(repo, parseGazGrid(ReportDossier::gazGrid()),
                                           parseGazAppareilDefs(ReportDossier::gazAppareilDefinitions())))
    screen << Finding{a.code, {}, a.gravite.value_or(QString())};
  for (const Finding& f : expected) expectedScreen << Finding{f.code, {}, f.classe};
  EXPECT_EQ(sorted(screen), sorted(expectedScreen)) << "gas dashboard";
  EXPECT_EQ(sorted(pdfFindings(gazPdf(), true)), expected) << "gas PDF";
  QList<Finding> word;
  const Json wordData = gazWord();
  for (const Json& item : wordData.at("_loops").at("gaz.anomalies"))
    word << Finding{json::text(item, "code"), json::text(item, "libelle_anomalie"), json::text(item, "type_anomalie")};
  EXPECT_EQ(sorted(word), expected) << "gas Word";
  QList<Finding> rows, expectedRows;
  int photographed = 0;
  for (const auto& item : licielItems(liciel.buildGazDetailXml(LicielExportService::readDossier(dossier.db()))))
    if (item.value("LiColonne_Non") == "1") {
      // Here the row's index is compared in place of the code. The expected index is 833 for 18b
      // and 807 for 17, so a check filed under the right wording but the wrong row would fail.
      rows << Finding{item.value("LiColonne_Index"),
                      QTextDocumentFragment::fromHtml(item.value("LiColonne_Remarques")).toPlainText(),
                      item.value("LiColonne_Danger")};
      // Only the first of the four appliances has a photo, so a count of 0 means it was lost and a
      // higher one that it was copied to other rows.
      if (item.value("LiColonne_Observation").contains("[Photos : ")) ++photographed;
    }
  EXPECT_EQ(photographed, 1) << "the boiler's check keeps its photo";
  for (const Finding& f : expected) expectedRows << Finding{f.code == "18b" ? "833" : "807", f.wording, f.classe};
  EXPECT_EQ(sorted(rows), sorted(expectedRows)) << "gas Liciel";
}
