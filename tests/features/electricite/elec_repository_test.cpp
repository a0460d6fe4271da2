#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "data/dossier/dossier_db.h"
#include "features/electricite/elec_providers.h"
#include "features/electricite/elec_repository.h"
#include "features/shared/bulk_answer.h"
#include "shared/asset_bundle.h"
#include "support/temp_documents.h"

namespace {

class ElecRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/E");
    repo = std::make_unique<ElecRepository>(dossier);
  }
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<ElecRepository> repo;
};

TEST_F(ElecRepositoryTest, FirstReadCreatesTheRowPoweredByDefault) {
  const QVariantMap row = repo->diag();
  EXPECT_EQ(row.value("installation_alimentee").toInt(), 1);
  EXPECT_EQ(row.value("points_controle").toString(), QString("[]"));
  repo->updateDiag({{"installation_alimentee", 0}, {"numero_pdl", "PDL-9"}});
  EXPECT_EQ(repo->diag().value("installation_alimentee").toInt(), 0);
  EXPECT_EQ(dossier->db().scalar("SELECT COUNT(*) FROM diag_electricite").toInt(), 1);
  EXPECT_THROW(repo->updateDiag({{"type_gaz", "gpl"}}), std::runtime_error);
}

// The quick answer states only "no anomaly found" on control points with no answer: what
// the operator recorded (an anomaly, "NV", "SO", an observation) stays, a compensatory
// measure is "SO" only once every point it covers is without anomaly, an information
// item is never answered, and the question says how many and what it leaves.
TEST_F(ElecRepositoryTest, ValiderRasAnswersOnlyControlPointsWithNoAnswer) {
  const ElecGrid grid = parseElecGrid(Json::parse(R"([
    {"id":"B2","nom":"B2. Différentiel","controles":[
      {"code":"B2.1.a","titre":"a"},{"code":"B2.1.b","titre":"b"},{"code":"B2.1.c","titre":"c"},
      {"code":"B2.1.d","titre":"d"},{"code":"B2.1.e","titre":"e"},{"code":"B2.2.a","titre":"f"},
      {"code":"B2.MC1","titre":"m1","isMesureCompensatoire":true,"compense":["B2.1.a"]},
      {"code":"B2.MC2","titre":"m2","isMesureCompensatoire":true,"compense":["B2.1.e","B2.2.a"]},
      {"code":"B2.MC3","titre":"m3","isMesureCompensatoire":true,"compense":["B2.1.b"]}]},
    {"id":"B11","nom":"B11. Informations complémentaires","controles":[
      {"code":"B11 a1","titre":"tout protégé"},{"code":"B11 a3","titre":"rien protégé"}]}])"));
  struct Case {
    const char* code;
    std::optional<QString> avant;
    QString observations;
    std::optional<QString> apres;
  };
  const std::vector<Case> cases = {
      {"B2.1.a", QString("N"), "usé", QString("N")},
      {"B2.1.b", QString("NV"), "", QString("NV")},
      {"B2.1.c", QString("SO"), "", QString("SO")},
      {"B2.1.d", std::nullopt, "à revoir", std::nullopt},
      {"B2.1.e", std::nullopt, "", QString("O")},
      {"B2.2.a", std::nullopt, "", QString("O")},
      {"B2.MC1", std::nullopt, "", std::nullopt},  // its point is an anomaly: the operator says
      {"B2.MC2", std::nullopt, "", QString("SO")},  // nothing to compensate
      {"B2.MC3", std::nullopt, "", std::nullopt},  // its point was not checked
  };
  QList<PointControleElec> before;
  for (const Case& c : cases)
    if (c.avant || !c.observations.isEmpty()) before << PointControleElec{c.code, "B2", c.avant, {}, {}, c.observations};
  before << PointControleElec{"B1.1.a", "B1", QString("N"), {}, {}, {}};
  repo->savePoints(before);
  const auto r = bulk_answer::remplissage(repo->points(), grid[0].codesControle());
  EXPECT_EQ(bulk_answer::question(r, "points") + elecRasLaisse(grid[0]),
            QString("Marquer comme conformes les 2 points sans réponse ? Les 4 points déjà renseignés restent tels "
                    "quels. Les mesures compensatoires ne sont pas marquées conformes : « Sans objet » quand les "
                    "points qu'elles compensent sont sans anomalie, sinon elles restent à renseigner."));
  repo->validerRas(grid[0]);
  repo->validerRas(grid[1]);
  const auto points = repo->points();
  for (const Case& c : cases) {
    const auto it = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.code == c.code; });
    if (!c.apres && c.observations.isEmpty() && !c.avant) {
      EXPECT_TRUE(it == points.end() || !it->statut) << c.code;
      continue;
    }
    ASSERT_NE(it, points.end()) << c.code;
    EXPECT_EQ(it->statut, c.apres) << c.code;
    EXPECT_EQ(it->observations, c.observations) << c.code;
    EXPECT_EQ(it->domaine, QString("B2")) << c.code;
  }
  for (const PointControleElec& p : points) EXPECT_FALSE(p.code.startsWith("B11") && p.statut) << p.code.toStdString();
  ASSERT_EQ(repo->anomalies(grid).size(), 2) << "the recorded anomaly stays, not compensated";
  EXPECT_TRUE(grid[1].codesControle().isEmpty());
  EXPECT_EQ(elecRasLaisse(grid[1]), QString(" Les informations complémentaires restent à renseigner une à une."));
  EXPECT_EQ(bulk_answer::question({1, 1}, "contrôles"),
            QString("Marquer comme conforme le seul contrôle sans réponse ? Le contrôle déjà renseigné reste tel quel."));
}

// B11 answers are information: an "N" there is no anomaly, on the dashboard list nor on
// the domaine's card. Codes of the earlier list keep their wording.
TEST_F(ElecRepositoryTest, B11AnswersAreNoAnomalies) {
  repo->savePoints({{"B11 a1", "B11", QString("N"), {}, {}, {}},
                    {"B11.1.b", "B11", QString("N"), {}, {}, {}},
                    {"B1.1.a", "B1", QString("N"), {}, {}, {}},
                    {"B1.3 a", "B11", QString("N"), {}, {}, {}}});
  QStringList codes;
  for (const PointControleElec& p : repo->anomalies({})) codes << p.code;
  EXPECT_EQ(codes, QStringList({"B1.1.a", "B1.3 a"})) << "read from the code before the stored domaine";
  const ElecGrid grid = parseElecGrid(Json::parse(R"([
    {"id":"B11","nom":"B11. Informations complémentaires","controles":[{"code":"B11 a1","titre":"30 mA"}]}])"));
  const auto b11 = elecDomaineProgress(grid, grid[0], repo->points(), elecCompensations(grid, repo->points()));
  EXPECT_EQ(b11.evaluated, 3);
  EXPECT_EQ(b11.anomalies, 1);
  for (const auto& [code, domaine, information] :
       std::vector<std::tuple<QString, QString, bool>>{{"B11 a1", "B11", true}, {"B11.1.c", "", true},
                                                       {"B1.3 a", "B11", false}, {"B1", "B11", false},
                                                       {"", "B11", true}, {"B110", "", false}})
    EXPECT_EQ(isElecInformation(code, domaine), information) << code.toStdString() << " " << domaine.toStdString();
  EXPECT_EQ(elecTitreDuPoint(grid, "B3.3.mc"),
            QString("Mesure compensatoire : circuits sans conducteur de protection protégés par un dispositif "
                    "différentiel 30 mA"));
}

TEST_F(ElecRepositoryTest, ProgressCountsPointsOnTheirStoredDomaine) {
  const ElecGrid grid = parseElecGrid(Json::parse(R"([
    {"id":"B1","nom":"B1. Appareil général","controles":[{"code":"B1.1.a","titre":"Présence"},{"code":"B1.1.b","titre":"Accès"}]},
    {"id":"B4","nom":"B4. Surintensités","controles":[{"code":"B4.1.a","titre":"t","isMesureCompensatoire":true}]},
    {"id":"B10","nom":"B10. Piscine","controles":[]}])"));
  const QList<PointControleElec> points{{"B1.1.a", "B4", QString("N"), {}, {}, {}},
                                        {"B1.1.b", "B1", QString("O"), {}, {}, {}},
                                        {"B4.1.a", "B4", std::nullopt, {}, {}, {}}};
  const ElecCompensations none = elecCompensations(grid, points);
  const auto b1 = elecDomaineProgress(grid, grid[0], points, none);
  EXPECT_EQ(b1.total, 2);
  EXPECT_EQ(b1.evaluated, 1);
  EXPECT_EQ(b1.anomalies, 0);
  EXPECT_DOUBLE_EQ(b1.ratio(), 0.5);
  const auto b4 = elecDomaineProgress(grid, grid[1], points, none);
  EXPECT_EQ(b4.evaluated, 1) << "B1.1.a stored under B4 counts on B4";
  EXPECT_EQ(b4.anomalies, 1);
  EXPECT_TRUE(b4.complete());
  const auto b10 = elecDomaineProgress(grid, grid[2], points, none);
  EXPECT_TRUE(b10.complete());
  EXPECT_DOUBLE_EQ(b10.ratio(), 0.0);

  EXPECT_EQ(grid[0].shortNom(), QString("Appareil général"));
  EXPECT_TRUE(grid[1].controles[0].isMesureCompensatoire);
  EXPECT_FALSE(grid[0].controles[0].isMesureCompensatoire);
  EXPECT_EQ(elecTitreDuPoint(grid, "B1.1.b"), QString("Accès"));
  EXPECT_EQ(elecTitreDuPoint(grid, "Z9"), QString("Z9"));
  EXPECT_EQ(domaineColor("B5").name(), QString("#dc2626"));
  EXPECT_EQ(domaineColor("B12").name(), QString("#64748b"));
}

// "O" on a measure or an information item counts once given on the point itself: an earlier
// "Tout Conforme" gave it to all of them unchecked. Otherwise the measure is "SO" when what it
// compensates is without anomaly, else unanswered; the information item unanswered.
TEST(ElecCompensationsTest, AnswersNeverGivenOnThePointAreNotCounted) {
  const ElecGrid grid = parseElecGrid(Json::parse(R"([
    {"id":"B3","nom":"B3. Terre","controles":[
      {"code":"B3.3.6 a1","titre":"Broche de terre"},{"code":"B3.3.6 a2","titre":"Autre"},
      {"code":"B3.3.6.1","titre":"Mesure","isMesureCompensatoire":true,"compense":["B3.3.6 a1","B3.3.6 a2"]}]},
    {"id":"B11","nom":"B11. Informations","controles":[{"code":"B11 a1","titre":"30 mA"}]}])"));
  using O = std::optional<QString>;
  struct Case {
    const char* name;
    O a1, a2, mesure, b11;
    bool confirme;
    O mesureLue, b11Lue;
  } cases[] = {
      {"bulk over an anomaly", "N", "O", "O", "O", false, {}, {}},
      {"bulk, nothing to compensate", "O", "SO", "O", "O", false, "SO", {}},
      {"bulk, a point unanswered", "O", {}, "O", {}, false, {}, {}},
      {"given on the points", "N", "O", "O", "O", true, "O", "O"},
      {"not in place is the operator's", "N", "O", "N", "N", false, "N", "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<PointControleElec> points{{"B3.3.6 a1", "B3", c.a1, {}, {}, {}},
                                          {"B3.3.6 a2", "B3", c.a2, {}, {}, {}},
                                          {"B3.3.6.1", "B3", c.mesure, {}, {}, {}, {}, c.confirme},
                                          {"B11 a1", "B11", c.b11, {}, {}, {}, {}, c.confirme}};
    const QList<PointControleElec> lus = elecPointsRetenus(grid, points);
    EXPECT_EQ(lus[0].statut, c.a1);
    EXPECT_EQ(lus[2].statut, c.mesureLue);
    EXPECT_EQ(lus[3].statut, c.b11Lue);
    Json stored = Json::array();
    for (const PointControleElec& p : points) stored.push_back(p.toJson());
    QStringList nonConfirmes;
    const QList<Json> json = elecPointsLus({stored[0], stored[1], stored[2], stored[3]}, kGrilleElec,
                                           Json::parse(R"([
      {"id":"B3","nom":"B3. Terre","controles":[
        {"code":"B3.3.6 a1","titre":"Broche de terre"},{"code":"B3.3.6 a2","titre":"Autre"},
        {"code":"B3.3.6.1","titre":"Mesure","isMesureCompensatoire":true,"compense":["B3.3.6 a1","B3.3.6 a2"]}]}])"),
                                           &nonConfirmes);
    EXPECT_EQ(json[2].at("statut").is_null() ? O() : O(json::text(json[2], "statut")), c.mesureLue);
    EXPECT_EQ(nonConfirmes.contains("B3.3.6.1"), c.mesure != c.mesureLue);
    EXPECT_EQ(nonConfirmes.contains("B11 a1"), c.b11 != c.b11Lue);
    const ElecCompensations comp = elecCompensations(grid, points);
    EXPECT_EQ(comp.anomalie("B3.3.6 a1", "B3", c.a1), c.a1 == QString("N") && c.mesureLue != QString("O"));
  }
}

// A measure answered "O" is in place: the points it compensates are no anomaly and
// name it. Answered otherwise it is no anomaly of its own: the point stays one, once.
TEST(ElecCompensationsTest, AMeasureInPlaceCompensatesAMissingOneCountsOnce) {
  const ElecGrid grid = parseElecGrid(Json::parse(R"([
    {"id":"B3","nom":"B3. Terre","controles":[
      {"code":"B3.3.6 a1","titre":"Broche de terre"},
      {"code":"B3.3.6.1","titre":"Mesure","isMesureCompensatoire":true,"compense":["B3.3.6 a1"]}]}])"));
  using O = std::optional<QString>;
  struct Case {
    O point, mesure;
    int anomalies;
    const char* compenseePar;
  } cases[] = {
      {"N", "O", 0, "B3.3.6.1"}, {"N", "N", 1, ""}, {"N", {}, 1, ""},
      {"N", "SO", 1, ""},        {"O", "O", 0, ""}, {"NV", "O", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point.value_or("null").toStdString() + "/" + c.mesure.value_or("null").toStdString());
    const QList<PointControleElec> points{{"B3.3.6 a1", "B3", c.point, {}, {}, {}},
                                          {"B3.3.6.1", "B3", c.mesure, {}, {}, {}, {}, true}};
    const ElecCompensations comp = elecCompensations(grid, points);
    EXPECT_EQ(elecDomaineProgress(grid, grid[0], points, comp).anomalies, c.anomalies);
    EXPECT_FALSE(comp.anomalie("B3.3.6.1", "B3", c.mesure)) << "a measure is never an anomaly";
    Json stored = Json::array();
    for (const PointControleElec& p : points) stored.push_back(p.toJson());
    Json gridJson = Json::parse(R"([{"id":"B3","nom":"B3. Terre","controles":[
      {"code":"B3.3.6 a1","titre":"Broche de terre"},
      {"code":"B3.3.6.1","titre":"Mesure","isMesureCompensatoire":true,"compense":["B3.3.6 a1"]}]}])");
    const ElecReleve releve = elecReleve({stored[0], stored[1]}, gridJson);
    EXPECT_EQ(releve.anomalies, c.anomalies) << "the reports count as the dashboard";
    EXPECT_EQ(releve.compenseePar(stored[0]), QString(c.compenseePar));
  }
}

// A row answered under the previous list keeps its "B4.3 e" (the section feeding the
// board, today's B4.3 f1) apart from today's B4.3 e; saving leaves the earlier answer as stored.
TEST_F(ElecRepositoryTest, ThePreviousListsCodeKeepsItsMeaning) {
  repo->diag();
  dossier->db().execute("UPDATE diag_electricite SET grille = NULL, points_controle = ?",
                        {QString(R"([{"code":"B4.3 e","domaine":"B4","statut":"N"},{"code":"B2.3.1 c","domaine":"B2","statut":"N"}])")});
  QList<PointControleElec> points = repo->points();
  ASSERT_EQ(points.size(), 2);
  EXPECT_EQ(points[0].code, QString("B4.3 e (liste précédente)"));
  EXPECT_EQ(points[1].code, QString("B2.3.1 c")) << "a code today's list lacks is kept as it is";
  EXPECT_EQ(elecTitreDuPoint({}, points[0].code),
            QString("Section des conducteurs d'alimentation du tableau adaptée au disjoncteur de branchement"));
  EXPECT_EQ(elecCodeActuel(points[0].code), QString("B4.3 f1"));
  EXPECT_EQ(elecCodeActuel("B2.3.1 c"), QString("B2.3.1 i"));
  ElecRepository::pointFor(points, "B4.3 e", "B4").statut = QString("O");
  repo->savePoints(points);
  EXPECT_TRUE(repo->diag().value("grille").isNull());
  EXPECT_TRUE(dossier->db().scalar("SELECT points_controle FROM diag_electricite").toString().startsWith(
      R"([{"code":"B4.3 e","domaine":"B4","statut":"N"},{"code":"B2.3.1 c","domaine":"B2","statut":"N"},)"));
  const QList<PointControleElec> again = repo->points();
  ASSERT_EQ(again.size(), 3);
  EXPECT_EQ(again[0].statut, QString("N")) << "the earlier answer is not overwritten";
  EXPECT_EQ(again[2].code, QString("B4.3 e"));
  EXPECT_EQ(again[2].statut, QString("O"));
  QStringList anomalies;
  for (const PointControleElec& p : repo->anomalies({})) anomalies << p.code;
  EXPECT_EQ(anomalies, QStringList({"B4.3 e (liste précédente)", "B2.3.1 c"}));

  // A new survey is answered under today's list from the start.
  auto other = DossierDb::open(docs.root(), "dossiers/2024/F");
  EXPECT_EQ(ElecRepository(other).diag().value("grille").toString(), QString(kGrilleElec));
}

// A row of the list before today's reads its answers under the standard's codes (the
// earth resistance under B3.3.1 d, the conductors out of a conduit under B8.3 e, in B8),
// or marked where today's code means something else; saving them unchanged writes
// nothing new, and an answer changed or given today goes back under the row's own codes.
TEST_F(ElecRepositoryTest, AnEarlierListsCodesAreReadUnderTheStandardsCodes) {
  repo->diag();
  const QString stored =
      R"([{"code":"B3.3.2 a","domaine":"B3","statut":"O"},{"code":"B7.3 e","domaine":"B7","statut":"N","note":1},)"
      R"({"code":"B4.3 f2","domaine":"B4","statut":"N"}])";
  dossier->db().execute("UPDATE diag_electricite SET grille = ?, points_controle = ?",
                        {QString(kGrilleElecPrecedente), stored});
  const auto column = [&] { return dossier->db().scalar("SELECT points_controle FROM diag_electricite").toString(); };
  QList<PointControleElec> points = repo->points();
  QStringList read;
  for (const PointControleElec& p : points) read << p.code + "/" + p.domaine;
  EXPECT_EQ(read, QStringList({"B3.3.1 d/B3", "B8.3 e/B8", "B4.3 f2 (liste précédente)/B4"}));
  repo->savePoints(points);
  EXPECT_EQ(column(), stored);

  repo->editPoint("B8.3 e", "B8", [](PointControleElec& p) { p.statut = QString("O"); });
  repo->editPoint("B7.3 d", "B7", [](PointControleElec& p) { p.statut = QString("N"); });
  repo->editPoint("B4.3 f2", "B4", [](PointControleElec& p) { p.statut = QString("O"); });
  const Json after = Json::parse(column().toStdString());
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(json::dump(after[0]), QString(R"({"code":"B3.3.2 a","domaine":"B3","statut":"O"})"));
  EXPECT_EQ(json::text(after[1], "code"), QString("B7.3 e"));
  EXPECT_EQ(json::text(after[1], "domaine"), QString("B7"));
  EXPECT_EQ(json::text(after[1], "statut"), QString("O"));
  EXPECT_EQ(json::text(after[3], "code"), QString("B7.3 c")) << "today's B7.3 d is the previous list's B7.3 c";
  EXPECT_EQ(json::text(after[4], "code"), QString("B4.3 f2"));
  EXPECT_EQ(json::text(after[4], "grille"), QString(kGrilleElec));
  EXPECT_EQ(repo->diag().value("grille").toString(), QString(kGrilleElecPrecedente));
  QStringList anomalies;
  for (const PointControleElec& p : repo->anomalies({})) anomalies << p.code;
  EXPECT_EQ(anomalies, QStringList({"B4.3 f2 (liste précédente)", "B7.3 d"}));
}

// An answer given reads the stored list once and writes it back as a save of the whole
// list does: an element left as it was keeps its stored text, and a list that does not
// read is copied aside first.
TEST_F(ElecRepositoryTest, AnAnswerReadsTheStoredListOnce) {
  repo->diag();
  const auto stored = [&] { return dossier->db().scalar("SELECT points_controle FROM diag_electricite").toString(); };
  const auto answerN = [](PointControleElec& p) { p.statut = QString("N"); };
  const QString kept = R"({"code":"B2.1.a","domaine":"B2","statut":"N","note":1})";
  dossier->db().execute("UPDATE diag_electricite SET points_controle = ?",
                        {"[" + kept + R"(,{"code":"B1.1.a","domaine":"B1","statut":"O"}])"});
  int read = PointControle::storedListsRead();
  EXPECT_FALSE(repo->editPoint("B1.1.a", "B1", answerN).has_value());
  EXPECT_EQ(PointControle::storedListsRead() - read, 1);
  EXPECT_TRUE(stored().startsWith("[" + kept + ",")) << stored().toStdString();
  ASSERT_EQ(repo->points().size(), 2);
  EXPECT_EQ(repo->points()[1].statut, QString("N"));

  const QString unreadable = R"([{"code":"B2.1.a","domaine":"B2","statut":"N"},{"code":5}])";
  dossier->db().execute("UPDATE diag_electricite SET points_controle = ?", {unreadable});
  read = PointControle::storedListsRead();
  const auto copy = repo->editPoint("B3.1.a", "B3", answerN);
  EXPECT_EQ(PointControle::storedListsRead() - read, 1);
  ASSERT_TRUE(copy.has_value());
  QFile file(QDir(dossier->dir()).filePath(*copy));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), unreadable);
  ASSERT_EQ(repo->points().size(), 1);
  EXPECT_EQ(repo->points()[0].code, QString("B3.1.a"));
}

// Answers given one after another are written from the list the repository holds: the
// stored text is parsed for the first only, each answer makes anew the text of its own
// point, and an element nobody changed keeps its stored text. A list another hand wrote
// is read again.
TEST_F(ElecRepositoryTest, AnswersAreWrittenFromTheListHeld) {
  repo->diag();
  const auto stored = [&] { return dossier->db().scalar("SELECT points_controle FROM diag_electricite").toString(); };
  const auto answer = [](const char* statut) {
    return [statut](PointControleElec& p) { p.statut = QString(statut); };
  };
  const QString kept = R"({"code":"B2.1.a","domaine":"B2","statut":"N","note":1})";
  const QString other = R"({"code":"B1.1.a","domaine":"B1","statut":"O"})";
  dossier->db().execute("UPDATE diag_electricite SET points_controle = ?", {"[" + kept + ", " + other + "]"});
  const int read = PointControle::storedListsRead();
  repo->editPoint("B3.1.a", "B3", answer("N"));
  repo->editPoint("B3.1.b", "B3", answer("SO"));
  repo->editPoint("B3.1.a", "B3", [](PointControleElec& p) { p.pieces << "Cuisine"; });
  repo->editPoint("B3.1.b", "B3", answer("NV"));
  EXPECT_EQ(PointControle::storedListsRead() - read, 1);
  EXPECT_EQ(stored(), "[" + kept + "," + other +
                          R"(,{"code":"B3.1.a","domaine":"B3","statut":"N","pieces":["Cuisine"],"photos":[],)"
                          R"("observations":""},{"code":"B3.1.b","domaine":"B3","statut":"NV","pieces":[],)"
                          R"("photos":[],"observations":""}])");
  const QList<PointControleElec> points = repo->points();
  EXPECT_EQ(PointControle::storedListsRead() - read, 1) << "the list written is the list held";
  ASSERT_EQ(points.size(), 4);
  EXPECT_EQ(points[2].pieces, QStringList({"Cuisine"}));
  EXPECT_EQ(points[3].statut, QString("NV"));

  // Another writer: its list is read, and the next answer goes over it.
  dossier->db().execute("UPDATE diag_electricite SET points_controle = ?", {"[" + other + "]"});
  ASSERT_EQ(repo->points().size(), 1);
  EXPECT_EQ(PointControle::storedListsRead() - read, 2);
  repo->editPoint("B1.1.a", "B1", answer("N"));
  EXPECT_EQ(stored(), R"([{"code":"B1.1.a","domaine":"B1","statut":"N","pieces":[],"photos":[],"observations":""}])");
  // The same text under another list of codes reads the codes under that list.
  dossier->db().execute("UPDATE diag_electricite SET grille = NULL");
  ASSERT_EQ(repo->points().size(), 1);
  EXPECT_EQ(PointControle::storedListsRead() - read, 3);
}

// An answer is in the dossier's file once given: read back after the dossier was closed
// and opened again, each answer there, in the order given.
TEST_F(ElecRepositoryTest, AnAnswerIsInTheFileOnceGiven) {
  repo->editPoint("B3.1.a", "B3", [](PointControleElec& p) { p.statut = QString("N"); });
  repo->editPoint("B3.1.a", "B3", [](PointControleElec& p) { p.observations = "Prise arrachée"; });
  repo->editPoint("B1.1.a", "B1", [](PointControleElec& p) { p.statut = QString("O"); });
  repo.reset();
  std::weak_ptr<DossierDb> closed = dossier;
  dossier.reset();
  ASSERT_TRUE(closed.expired());
  dossier = DossierDb::open(docs.root(), "dossiers/2024/E");
  const QList<PointControleElec> points = ElecRepository(dossier).points();
  ASSERT_EQ(points.size(), 2);
  EXPECT_EQ(points[0].code, QString("B3.1.a"));
  EXPECT_EQ(points[0].statut, QString("N"));
  EXPECT_EQ(points[0].observations, QString("Prise arrachée"));
  EXPECT_EQ(points[1].code, QString("B1.1.a"));
  EXPECT_EQ(points[1].statut, QString("O"));
}

// The codes a public source confirms are in the grid, each with an anomaly wording
// (a compensatory measure, never an anomaly, names the points it compensates).
TEST(ElecAssetsTest, ConfirmedCodesAreInTheGrid) {
  QFile file(QStringLiteral(TEST_FIXTURES_DIR "/normes/codes_confirmes.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json confirmed = Json::parse(file.readAll().toStdString());
  QHash<QString, Json> controls;
  const Json grid = AssetBundle::json("assets/data/electricite/gridData.json").at("NFC16600_GRID");
  for (const Json& d : grid)
    for (const Json& c : d.at("controles")) controls.insert(json::getString(c, "code"), c);
  for (const Json& code : confirmed.at("electricite")) {
    const QString c = json::qstr(code.get<std::string>());
    SCOPED_TRACE(c.toStdString());
    ASSERT_TRUE(controls.contains(c));
    const Json& control = controls.value(c);
    if (control.value("isMesureCompensatoire", false))
      EXPECT_FALSE(control.at("compense").empty());
    else
      EXPECT_FALSE(json::getString(control, "anomalie").isEmpty());
  }
  EXPECT_TRUE(controls.contains("B11 a3")) << "the survey can say there is no 30 mA device";
}

TEST(ElecAssetsTest, GridCodesAreThoseOfTheExportTemplate) {
  ProviderScope scope;
  const ElecGrid grid = *scope.read(elecGridProvider);
  ASSERT_EQ(grid.size(), 11);
  QStringList gridCodes;
  for (int i = 0; i < grid.size(); ++i) {
    const ElecDomaine& d = grid[i];
    EXPECT_EQ(d.id, "B" + QString::number(i + 1));
    EXPECT_TRUE(d.nom.startsWith(d.id + ". ")) << d.nom.toStdString();
    for (const ElecControleDef& c : d.controles) {
      gridCodes << c.code;
      // "B3.3.6 a1" as the report model writes an article; a compensatory measure is
      // numbered without a letter ("B3.3.6.1").
      const QRegularExpression article("^" + d.id + "(\\.\\d+)* [a-z]\\d?$");
      const QRegularExpression mesure("^" + d.id + "(\\.\\d+)+$");
      EXPECT_TRUE((c.isMesureCompensatoire ? mesure : article).match(c.code).hasMatch()) << c.code.toStdString();
      EXPECT_FALSE(c.titre.isEmpty());
    }
  }
  EXPECT_EQ(QSet<QString>(gridCodes.begin(), gridCodes.end()).size(), gridCodes.size()) << "codes are unique";
  QStringList templateCodes;
  const Json templates = AssetBundle::json("assets/data/liciel/elecTemplates.json");
  for (const Json& t : templates["ELEC_DETAIL_TEMPLATE"])
    templateCodes << json::getString(t, "_appCode");
  EXPECT_EQ(gridCodes, templateCodes);
  // The export names the same compensated points as the surveys' rule.
  QHash<QString, QStringList> compense;
  for (const ElecDomaine& d : grid)
    for (const ElecControleDef& c : d.controles)
      if (c.isMesureCompensatoire) compense.insert(c.code, c.compense);
  for (const Json& t : templates["ELEC_DETAIL_TEMPLATE"]) {
    if (!t.value("_isMesureCompensatoire", false)) continue;
    QStringList codes;
    for (const Json& c : t["_compenseCodes"]) codes << json::qstr(c.get<std::string>());
    EXPECT_EQ(codes, compense.value(json::getString(t, "_appCode"))) << json::getString(t, "_appCode").toStdString();
    EXPECT_FALSE(codes.isEmpty());
  }

  // Every control has a full help sheet, and every sheet belongs to a control.
  const ControlHelpSheets help = *scope.read(elecHelpProvider);
  for (const QString& code : gridCodes) {
    ASSERT_TRUE(help.contains(code)) << code.toStdString();
    const ControlHelp& h = help.value(code);
    for (const QString& text : {h.fiche, h.nature, h.risque, h.methode, h.critere, h.defaut})
      EXPECT_FALSE(text.isEmpty()) << code.toStdString();
  }
  for (auto it = help.begin(); it != help.end(); ++it) EXPECT_TRUE(gridCodes.contains(it.key()));
}

}  // namespace
