#include <QDir>
#include <QHash>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_repository.h"
#include "features/gaz/gaz_survey.h"
#include "shared/asset_bundle.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

class GazRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/G");
    repo = std::make_unique<GazRepository>(dossier);
  }
  SqliteDb& db() { return dossier->db(); }
  QString storedPoints() { return db().scalar("SELECT points_controle FROM diag_gaz").toString(); }

  TempDocuments docs;
  TestClock clock{"2026-03-05T09:00:00Z", std::chrono::seconds(1)};
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<GazRepository> repo;
};

TEST_F(GazRepositoryTest, FirstReadCreatesTheRowWithItsDefaults) {
  EXPECT_TRUE(repo->points().isEmpty());
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM diag_gaz").toInt(), 1);
  const QVariantMap row = repo->diag();
  EXPECT_EQ(row.value("type_gaz").toString(), QString("naturel"));
  EXPECT_EQ(row.value("type_batiment").toString(), QString("maison"));
  EXPECT_EQ(repo->diag().value("id"), row.value("id")) << "one row per dossier";
}

// An appliance's checks as an earlier version stored them (other key order, a key of its
// own) are written again only where the user changed them.
TEST_F(GazRepositoryTest, ChecksSavedUnchangedKeepTheirStoredJson) {
  const QString id = repo->addAppareil("Chaudière");
  const QString stored =
      R"([{"statut":"O","code":"15","libelle":"ancien"},{"code":"16","statut":"N","observations":"","pieces":[],"photos":[]}])";
  db().execute("UPDATE gaz_appareils SET controles_json = ? WHERE id = ?", {stored, id});
  repo->saveControlesAppareil(id, repo->controlesAppareil(id));
  EXPECT_EQ(repo->appareil(id)->value("controles_json").toString(), stored);
  repo->editControlesAppareil(id, [](QList<ControleAppareilGaz>& checks) { checks[1].statut = QString("O"); });
  const QString after = repo->appareil(id)->value("controles_json").toString();
  EXPECT_TRUE(after.startsWith(R"([{"statut":"O","code":"15","libelle":"ancien"},)")) << after.toStdString();
  EXPECT_EQ(repo->controlesAppareil(id)[1].statut, QString("O"));
  // A new dossier's survey row holds the parts not visited and the DGI closure, empty.
  const QVariantMap row = repo->diag();
  EXPECT_EQ(row.value("locaux_non_visites").toString(), QString("[]"));
  EXPECT_TRUE(row.contains("dgi_fermeture"));
  EXPECT_TRUE(row.value("dgi_fermeture").isNull());
}

// A boiler's "17" of the earlier lists is read as today's 18b; saved unchanged it stays
// as stored, answered again it is stored under 18b. A water heater keeps its 17.
TEST_F(GazRepositoryTest, ABoilersEarlierRoomCheckIsReadAs18b) {
  const QString chaudiere = repo->addAppareil("Chaudière");
  const QString chauffeEau = repo->addAppareil("Chauffe-eau");
  const QString stored = R"([{"code":"17","statut":"N","observations":"cellier"}])";
  db().execute("UPDATE gaz_appareils SET controles_json = ?", {stored});
  ASSERT_EQ(repo->controlesAppareil(chaudiere).size(), 1);
  EXPECT_EQ(repo->controlesAppareil(chaudiere)[0].code, QString("18b"));
  EXPECT_EQ(repo->controlesAppareil(chauffeEau)[0].code, QString("17"));
  repo->saveControlesAppareil(chaudiere, repo->controlesAppareil(chaudiere));
  EXPECT_EQ(repo->appareil(chaudiere)->value("controles_json").toString(), stored);
  repo->editControlesAppareil(chaudiere, [](QList<ControleAppareilGaz>& checks) {
    for (ControleAppareilGaz& c : checks)
      if (c.code == QLatin1String("18b")) c.statut = QString("O");
  });
  const QList<ControleAppareilGaz> after = repo->controlesAppareil(chaudiere);
  ASSERT_EQ(after.size(), 1) << "the answer is changed, not doubled";
  EXPECT_EQ(after[0].statut, QString("O"));
  EXPECT_TRUE(repo->appareil(chaudiere)->value("controles_json").toString().startsWith(R"([{"code":"18b","statut":"O")"));
}

TEST_F(GazRepositoryTest, UpdatesWriteTheirColumnsAndRefuseUnknownOnes) {
  repo->updateDiag({{"numero_compteur", "GZ-1"}, {"photo_compteur", QVariant()}});
  const QVariantMap row = repo->diag();
  EXPECT_EQ(row.value("numero_compteur").toString(), QString("GZ-1"));
  EXPECT_TRUE(row.value("photo_compteur").isNull());
  const QString before = row.value("updated_at").toString();
  EXPECT_THROW(repo->updateDiag({{"numero_compteur = 'x', type_gaz", "gpl"}}), std::runtime_error);
  EXPECT_THROW(repo->updateDiag({{"id", "other"}}), std::runtime_error);
  EXPECT_EQ(repo->diag().value("updated_at").toString(), before);
  EXPECT_EQ(repo->diag().value("type_gaz").toString(), QString("naturel"));
}

TEST_F(GazRepositoryTest, PointsKeepTheirKeyOrderAndReadMissingKeys) {
  QList<PointControleGaz> points;
  GazRepository::pointFor(points, "C.1.1", "C1").statut = "N";
  GazRepository::pointFor(points, "C.3.1", "C3").pieces << "Cuisine";
  repo->savePoints(points);
  EXPECT_EQ(storedPoints(),
            QString(R"([{"code":"C.1.1","domaine":"C1","statut":"N","pieces":[],"photos":[],"observations":""},)"
                    R"({"code":"C.3.1","domaine":"C3","statut":null,"pieces":["Cuisine"],"photos":[],"observations":""}])"));

  db().execute(R"(UPDATE diag_gaz SET points_controle = '[{"code":"C.2.1","pieces":[12, "Salon"]},{}]')");
  const auto read = repo->points();
  ASSERT_EQ(read.size(), 2);
  EXPECT_EQ(read[0].code, QString("C.2.1"));
  EXPECT_EQ(read[0].domaine, QString());
  EXPECT_FALSE(read[0].statut.has_value());
  EXPECT_EQ(read[0].pieces, QStringList({"12", "Salon"}));
  EXPECT_TRUE(read[0].photos.isEmpty());
  EXPECT_EQ(read[1].code, QString());
}

TEST_F(GazRepositoryTest, PointForFindsACodeStoredUnderAnotherDomaine) {
  QList<PointControleGaz> points{{"C.1.1", "AUTRE", QString("O"), {}, {}, {}}};
  GazRepository::pointFor(points, "C.1.1", "C1").observations = "vu";
  ASSERT_EQ(points.size(), 1);
  EXPECT_EQ(points[0].domaine, QString("AUTRE"));
  EXPECT_EQ(points[0].observations, QString("vu"));
  auto& added = GazRepository::pointFor(points, "C.1.2", "C1");
  EXPECT_EQ(points.size(), 2);
  EXPECT_EQ(added.domaine, QString("C1"));
  EXPECT_FALSE(added.statut.has_value());
}

TEST(GazRulesTest, AnomalySeverityLabelAndColour) {
  using O = std::optional<QString>;
  struct Case {
    O statut, sens;
    bool anomalie;
  };
  for (const Case& c : {Case{"N", "N", true}, Case{"O", "O", true}, Case{{}, "N", false}, Case{"O", {}, false},
                        Case{"SO", "N", false}, Case{"N", "O", false}})
    EXPECT_EQ(GazRepository::isAnomalieGaz(c.statut, c.sens), c.anomalie)
        << c.statut.value_or("null").toStdString() << "/" << c.sens.value_or("null").toStdString();

  struct Gravite {
    O code;
    QString label, color;
  };
  for (const Gravite& g : {Gravite{"A1", "A1", "#d97706"}, Gravite{"A2", "A2", "#b45309"},
                           Gravite{"DGI", "DGI", "#7f1d1d"}, Gravite{"32c", "32c", "#7f1d1d"},
                           Gravite{"B9", "B9", "#64748b"}, Gravite{{}, "", "#64748b"}}) {
    EXPECT_EQ(GazRepository::graviteLabel(g.code), g.label);
    EXPECT_EQ(GazRepository::graviteColor(g.code).name(), g.color);
  }
  EXPECT_EQ(gazStatutConforme(QString("O")), QString("N"));
  EXPECT_EQ(gazStatutConforme(QString("N")), QString("O"));
  EXPECT_EQ(gazStatutConforme(std::nullopt), QString("O"));
}

TEST_F(GazRepositoryTest, AppliancesDeletedAndEdited) {
  const QString a = repo->addAppareil("Chaudière");
  const QString b = repo->addAppareil("Cuisinière");
  repo->saveControlesAppareil(a, {{"D.1.1", QString("N"), "fuite", {}, {}}});
  repo->updateAppareil(a, {{"marque", "Viessmann"}, {"puissance_kw", 24.5}});
  QStringList order;
  for (const auto& row : repo->appareils()) order << row.value("id").toString();
  EXPECT_EQ(order, QStringList({b, a})) << "the appliance edited last moves to the end";

  repo->deleteAppareil(a);
  ASSERT_EQ(repo->appareils().size(), 1);
  const auto deleted = repo->appareil(a);
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(deleted->value("marque").toString(), QString("Viessmann"));
  EXPECT_DOUBLE_EQ(deleted->value("puissance_kw").toDouble(), 24.5);
  ASSERT_EQ(repo->controlesAppareil(a).size(), 1);
  EXPECT_EQ(repo->controlesAppareil(a)[0].observations, QString("fuite"));
  EXPECT_EQ(db().scalar("SELECT controles_json FROM gaz_appareils WHERE id = ?", {a}).toString(),
            QString(R"([{"code":"D.1.1","statut":"N","observations":"fuite","pieces":[],"photos":[]}])"));
  EXPECT_FALSE(repo->appareil("ghost").has_value());
  EXPECT_TRUE(repo->controlesAppareil("ghost").isEmpty());
  EXPECT_THROW(repo->updateAppareil(b, {{"couleur", "rouge"}}), std::runtime_error);
}

TEST_F(GazRepositoryTest, AnomalyListFollowsGridThenInventory) {
  const GazGrid grid = parseGazGrid(Json::parse(R"([
    {"id":"C1","nom":"C.1 Tuyauteries","scope":"tuyauterie","controles":[
      {"code":"C.1.1","titre":"t","type":"A1","sens_anomalie":"N"},
      {"code":"C.1.2","titre":"t","type":"A2","sens_anomalie":"O"}]},
    {"id":"C3","nom":"C.3 Étanchéité","scope":"organes_communs","controles":[
      {"code":"C.3.1","titre":"t","type":"32c","sens_anomalie":"N"}]}])"));
  const GazAppareilDefs defs = parseGazAppareilDefs(Json::parse(R"([
    {"type":"Chaudière","sections":[{"nom":"D.1","controles":[
      {"code":"D.1.1","titre":"t","gravite":"A2","sens_anomalie":"N"},
      {"code":"D.1.2","titre":"t","gravite":"DGI","sens_anomalie":"N","seuil":50,"unite":"ppm"}]}]}])"));
  repo->savePoints({{"C.3.1", "C3", QString("N"), {}, {}, {}},
                    {"C.1.2", "C1", QString("N"), {}, {}, {}},
                    {"C.1.1", "C1", QString("N"), {}, {}, {}}});
  const QString chaudiere = repo->addAppareil("Chaudière");
  repo->saveControlesAppareil(chaudiere, {{"D.1.2", QString("N"), {}, {}, {}}, {"D.1.1", QString("O"), {}, {}, {}}});
  const QString inconnu = repo->addAppareil("Poêle");
  repo->saveControlesAppareil(inconnu, {{"D.1.2", QString("N"), {}, {}, {}}});

  QStringList seen;
  for (const GazAnomalie& a : gazAnomalies(*repo, grid, defs))
    seen << a.code + "|" + a.gravite.value_or("-") + "|" + a.source;
  EXPECT_EQ(seen, QStringList({"C.1.1|A1|C.1 Tuyauteries", "C.3.1|32c|C.3 Étanchéité", "D.1.2|DGI|Chaudière"}));

  const auto progress = gazAppareilProgress(findAppareilDef(defs, "Chaudière"), repo->controlesAppareil(chaudiere));
  EXPECT_EQ(progress.total, 2);
  EXPECT_EQ(progress.evaluated, 2);
  EXPECT_EQ(progress.anomalies, 1);
  EXPECT_EQ(progress.status, QString("Vérifié"));
  const auto unknown = gazAppareilProgress(findAppareilDef(defs, "Poêle"), repo->controlesAppareil(inconnu));
  EXPECT_EQ(unknown.total, 0);
  EXPECT_EQ(unknown.anomalies, 0);
  EXPECT_EQ(gazAppareilProgress(nullptr, {}).status, QString("Non vérifié"));
  EXPECT_EQ(gazAppareilProgress(findAppareilDef(defs, "Chaudière"), {{"D.1.1", QString("O"), {}, {}, {}}}).status,
            QString("Contrôle partiel"));
  EXPECT_EQ(findAppareilDef(defs, "Chaudière")->sections[0].controles[1].seuil, QString("50"));

  const auto anomalies = gazAnomalies(*repo, grid, defs);
  const auto tuyauterie = gazScopeProgress("tuyauterie", grid, repo->points(), anomalies);
  EXPECT_EQ(tuyauterie.total, 2);
  EXPECT_EQ(tuyauterie.evaluated, 2);
  EXPECT_EQ(tuyauterie.anomalies, 1);
  const auto gpl = gazScopeProgress("gpl_1ere_detente", grid, repo->points(), anomalies);
  EXPECT_EQ(gpl.total, 0);
  EXPECT_TRUE(gpl.complete());
  EXPECT_EQ(gpl.percent(), 0);
}

// Dossiers answered with the earlier, shorter lists keep their anomalies against the
// full lists, with the class they had; a code no list knows is an anomaly to qualify
// when answered "N". Nothing stored is rewritten.
TEST_F(GazRepositoryTest, AnswersToCodesOfEarlierListsStillCount) {
  ProviderScope scope;
  const GazGrid grid = *scope.read(gazGridProvider);
  const GazAppareilDefs defs = *scope.read(gazAppareilsDefsProvider);
  repo->savePoints({{"C.1.1", "C1", QString("N"), {}, {}, QString("Cuivre écrasé")},
                    {"C.4.1", "C4", QString("N"), {}, {}, {}},
                    {"C.3.2", "C3", QString("O"), {}, {}, {}},
                    {"C.7.2", "C7", QString("N"), {}, {}, {}},
                    {"C.2.3", "C2", QString("N"), {}, {}, {}},
                    {"X.9", "C9", QString("N"), {}, {}, {}},
                    {"X.8", "C9", QString("O"), {}, {}, {}}});
  const QString chaudiere = repo->addAppareil("Chaudière");
  repo->saveControlesAppareil(chaudiere, {{"D.2.1", QString("O"), {}, {}, {}},
                                          {"D.1.1", QString("N"), {}, {}, {}},
                                          {"D.1.2", QString("O"), {}, {}, {}},
                                          {"22", QString("N"), {}, {}, {}}});
  const QString storedBefore = storedPoints();
  const QString checksBefore = db().scalar("SELECT controles_json FROM gaz_appareils").toString();

  QStringList seen;
  for (const GazAnomalie& a : gazAnomalies(*repo, grid, defs))
    seen << a.code + "|" + a.gravite.value_or("à qualifier") + "|" + a.source;
  EXPECT_EQ(seen, QStringList({"C.1.1|A1|C.1 - Tuyauteries fixes", "C.4.1|A2|C.4 - Organe de coupure générale",
                               "C.3.2|DGI|C.3 - Étanchéité de l'installation", "X.9|à qualifier|",
                               "22|DGI|Chaudière", "D.2.1|DGI|Chaudière", "D.1.1|A2|Chaudière"}));
  const auto progress = gazAppareilProgress(findAppareilDef(defs, "Chaudière"), repo->controlesAppareil(chaudiere));
  EXPECT_EQ(progress.anomalies, 3);
  EXPECT_EQ(progress.evaluated, 4);

  const GazControleHorsListe earlier = gazControleHorsListe("D.4.1");
  EXPECT_EQ(earlier.def.titre, QString("Tuyau flexible ou tube souple dans sa période de validité"));
  EXPECT_EQ(earlier.def.gravite, QString("A2"));
  EXPECT_EQ(gazControleHorsListe("X.9").def.titre, QString("X.9"));
  EXPECT_EQ(gazControleHorsListe("X.9").def.gravite, std::nullopt);

  EXPECT_EQ(storedPoints(), storedBefore);
  EXPECT_EQ(db().scalar("SELECT controles_json FROM gaz_appareils").toString(), checksBefore);
  EXPECT_EQ(repo->points().first().observations, QString("Cuivre écrasé"));
}

// A row answered under the previous list (no "grille") keeps that list's meaning of the
// codes today's list gives another: its 8b was the general shut-off (A1), today's 8b an
// open end (A2). Saving keeps the earlier answer as stored; today's answer carries its list.
TEST_F(GazRepositoryTest, ThePreviousListsCodesKeepTheirMeaningAndClass) {
  ProviderScope scope;
  const GazGrid grid = *scope.read(gazGridProvider);
  const GazAppareilDefs defs = *scope.read(gazAppareilsDefsProvider);
  repo->diag();
  db().execute("UPDATE diag_gaz SET grille = NULL, points_controle = ?",
               {QString(R"([{"code":"8b","domaine":"C4","statut":"N"},{"code":"8c","domaine":"C4","statut":"N"},)"
                        R"({"code":"7b","domaine":"C3","statut":"O"},{"code":"C.7.2","domaine":"C7","statut":"O"}])")});
  const QString chauffeEau = repo->addAppareil("Chauffe-eau");
  repo->saveControlesAppareil(chauffeEau, {{"D.3.1", QString("O"), {}, {}, {}}});

  struct Case {
    const char* code;
    const char* gravite;
    const char* actuel;
  } cases[] = {{"8b (liste précédente)", "A1", ""},
               {"8c (liste précédente)", "A2", "8b"},
               {"7b", "DGI", "6b1"},
               {"C.7.2", "DGI", ""},
               {"D.3.1", "DGI", ""}};
  const QList<GazReponseAnterieure> anterieures = gazReponsesAnterieures(*repo, grid, defs);
  ASSERT_EQ(anterieures.size(), int(std::size(cases)));
  for (int i = 0; i < anterieures.size(); ++i) {
    SCOPED_TRACE(cases[i].code);
    EXPECT_EQ(anterieures[i].code, QString(cases[i].code));
    EXPECT_EQ(anterieures[i].gravite, QString(cases[i].gravite));
    EXPECT_TRUE(anterieures[i].anomalie);
    EXPECT_EQ(anterieures[i].actuel, QString(cases[i].actuel));
  }
  EXPECT_EQ(anterieures[0].scope, QString("organes_communs"));
  EXPECT_EQ(anterieures[4].appareilId, chauffeEau);
  QStringList seen;
  for (const GazAnomalie& a : gazAnomalies(*repo, grid, defs)) seen << a.code + "|" + a.gravite.value_or("");
  EXPECT_EQ(seen, QStringList({"8b (liste précédente)|A1", "8c (liste précédente)|A2", "7b|DGI", "C.7.2|DGI",
                               "D.3.1|DGI"}))
      << "today's 8b and 8c are not answered";

  QList<PointControleGaz> points = repo->points();
  GazRepository::pointFor(points, "8b", "C4").statut = QString("N");
  repo->savePoints(points);
  EXPECT_TRUE(repo->diag().value("grille").isNull());
  EXPECT_TRUE(storedPoints().startsWith(R"([{"code":"8b","domaine":"C4","statut":"N"},)")) << storedPoints().toStdString();
  EXPECT_FALSE(storedPoints().contains(QString::fromUtf8(kMarqueListePrecedente)));
  EXPECT_TRUE(storedPoints().contains(R"("code":"8b","domaine":"C4","statut":"N","pieces":[],"photos":[],)"
                                      R"("observations":"","grille":"NF P 45-500:2022"})"));
  seen.clear();
  for (const GazAnomalie& a : gazAnomalies(*repo, grid, defs)) seen << a.code + "|" + a.gravite.value_or("");
  EXPECT_TRUE(seen.contains("8b|A2")) << seen.join(", ").toStdString();
  EXPECT_TRUE(seen.contains("8b (liste précédente)|A1"));

  // A new survey is answered under today's list from the start.
  auto other = DossierDb::open(docs.root(), "dossiers/2024/H");
  EXPECT_EQ(GazRepository(other).diag().value("grille").toString(), QString(kGrilleGaz));
}

// A dossier file as an earlier release left it (schema 19, before "grille"): changing
// another answer writes that answer only; the earlier answers of the codes today's list
// means otherwise stay byte for byte, the mark is shown and never stored.
TEST(GazEarlierDossierTest, ChangingAnotherAnswerLeavesTheStoredAnswersAsTheyWere) {
  TempDocuments docs;
  TestClock clock{"2026-03-05T09:00:00Z", std::chrono::seconds(1)};
  const QString p6c =
      R"({"code":"6c","domaine":"C2","statut":"N","pieces":["Cuisine"],"photos":["photos/g1.jpg"],"observations":"Joint fibre"})";
  const QString p8b = R"({"code":"8b","domaine":"C4","statut":"N"})";
  const QString p8c = R"({"code":"8c","domaine":"C4","statut":"N","pieces":[],"photos":[],"observations":""})";
  const QString p6a = R"({"code":"6a","domaine":"C2","statut":"O","pieces":[],"photos":[],"observations":""})";
  const QString stored = "[" + p6c + "," + p6a + "," + p8b + "," + p8c + "]";
  {
    SqliteDb old(DocumentsPaths::ensureDir("dossiers/2023/ANCIEN") + "/dossier.db");
    DossierMigrations::migrate(old, 19);
    old.execute("INSERT INTO diag_gaz (id, updated_at, points_controle, notes_generales, type_gaz) "
                "VALUES ('g1', '2023-05-02T10:00:00Z', ?, 'Visite de 2023', 'naturel')",
                {stored});
  }
  auto dossier = DossierDb::open(docs.root(), "dossiers/2023/ANCIEN");
  GazRepository repo(dossier);
  const QVariantMap before = repo.diag();
  ASSERT_EQ(before.value("points_controle").toString(), stored);
  ASSERT_TRUE(before.value("grille").isNull());

  QList<PointControleGaz> points = repo.points();
  QStringList codes;
  for (const PointControleGaz& p : points) codes << p.code;
  EXPECT_EQ(codes, QStringList({"6c (liste précédente)", "6a", "8b (liste précédente)", "8c (liste précédente)"}));
  GazRepository::pointFor(points, "6a", "C2").statut = QString("N");
  ASSERT_EQ(repo.savePoints(points), std::nullopt);

  const QVariantMap after = repo.diag();
  const QString p6aN = R"({"code":"6a","domaine":"C2","statut":"N","pieces":[],"photos":[],"observations":""})";
  EXPECT_EQ(after.value("points_controle").toString(), "[" + p6c + "," + p6aN + "," + p8b + "," + p8c + "]");
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (it.key() == "points_controle" || it.key() == "updated_at") continue;
    EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
  }
  EXPECT_TRUE(after.value("grille").isNull());

  // Today's 6c answered in the same survey is stored beside the earlier one, under its list.
  points = repo.points();
  GazRepository::pointFor(points, "6c", "C2").statut = QString("N");
  repo.savePoints(points);
  const QString text = repo.diag().value("points_controle").toString();
  EXPECT_TRUE(text.startsWith("[" + p6c + "," + p6aN + "," + p8b + "," + p8c + ",")) << text.toStdString();
  EXPECT_TRUE(text.endsWith(R"("code":"6c","domaine":"C2","statut":"N","pieces":[],"photos":[],"observations":"",)"
                            R"("grille":"NF P 45-500:2022"}])"))
      << text.toStdString();
  codes.clear();
  for (const PointControleGaz& p : repo.points()) codes << p.code;
  EXPECT_EQ(codes, QStringList({"6c (liste précédente)", "6a", "8b (liste précédente)", "8c (liste précédente)", "6c"}));
  QList<Json> storedList;
  for (const Json& p : json::tryParse(text)) storedList << p;
  QStringList read;
  for (const Json& p : gazPointsLus(storedList, QString())) read << json::text(p, "code");
  EXPECT_EQ(read, codes) << "the reports read the stored list the same way";
}

// The codes a public source confirms carry the standard's class in the grid, the
// appliance definitions and the export template alike, and an anomaly wording.
TEST(GazAssetsTest, ConfirmedCodesCarryTheStandardsClass) {
  QFile file(QStringLiteral(TEST_FIXTURES_DIR "/normes/codes_confirmes.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json confirmed = Json::parse(file.readAll().toStdString());
  const Json grid = AssetBundle::json("assets/data/gaz/gridData.json").at("NFP45500_GRID");
  const Json defs = AssetBundle::json("assets/data/gaz/appareilsData.json").at("APPAREILS_GAZ_DEFINITIONS");
  QHash<QString, Json> controls;
  for (const Json& s : grid)
    for (const Json& c : s.at("controles")) controls.insert(json::getString(c, "code"), c);
  for (const Json& d : defs)
    for (const Json& s : d.at("sections"))
      for (const Json& c : s.at("controles")) controls.insert(json::getString(c, "code"), c);
  QHash<QString, QString> danger;
  const Json templates = AssetBundle::json("assets/data/liciel/gazTemplates.json").at("GAZ_DETAIL_TEMPLATE");
  for (const Json& t : templates)
    if (t.contains("_appCode")) danger.insert(json::getString(t, "_appCode"), json::getString(t, "LiColonne_Danger"));
  for (const Json& c : confirmed.at("gaz")) {
    const QString code = json::getString(c, "code");
    SCOPED_TRACE(code.toStdString());
    ASSERT_TRUE(controls.contains(code));
    const Json& control = controls.value(code);
    const QString classe = json::getString(control, control.contains("type") ? "type" : "gravite");
    if (c.contains("classe")) EXPECT_EQ(classe, json::getString(c, "classe"));
    EXPECT_FALSE(json::getString(control, "anomalie").isEmpty());
    EXPECT_EQ(danger.value(code), classe) << "the export gives the grid's class";
  }
  for (auto it = controls.begin(); it != controls.end(); ++it)
    if (danger.contains(it.key()))
      EXPECT_EQ(danger.value(it.key()),
                json::getString(it.value(), it.value().contains("type") ? "type" : "gravite"))
          << it.key().toStdString();
}

TEST_F(GazRepositoryTest, UnreadableListsAreKeptAsideBeforeTheFirstSave) {
  const QString corrupt = R"([{"code":"C.1.1","statut":"N"}, oops)";
  repo->diag();
  db().execute("UPDATE diag_gaz SET points_controle = ?", {corrupt});
  EXPECT_TRUE(repo->points().isEmpty());
  const auto kept = repo->savePoints({{"C.4.1", "C4", QString("O"), {}, {}, {}}});
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->startsWith("recuperation/diag_gaz-points_controle-2026-03-05T")) << kept->toStdString();
  QFile file(QDir(dossier->dir()).filePath(*kept));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), corrupt);
  EXPECT_EQ(repo->points().size(), 1);
  EXPECT_FALSE(repo->savePoints(repo->points()).has_value()) << "a list that reads is not copied again";

  const QString a = repo->addAppareil("Chaudière");
  db().execute("UPDATE gaz_appareils SET controles_json = '{\"not\":\"a list\"}' WHERE id = ?", {a});
  const auto keptChecks = repo->saveControlesAppareil(a, {});
  ASSERT_TRUE(keptChecks.has_value());
  EXPECT_TRUE(keptChecks->startsWith("recuperation/gaz_appareils-controles_json-"));
  EXPECT_EQ(QDir(dossier->dir() + "/recuperation").entryList(QDir::Files).size(), 2);
}

TEST_F(GazRepositoryTest, AFolderThatCannotTakeTheCopyStopsTheSave) {
  const QString corrupt = "pas du json";
  repo->diag();
  db().execute("UPDATE diag_gaz SET points_controle = ?", {corrupt});
  QFile blocker(dossier->dir() + "/recuperation");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should go
  blocker.close();
  EXPECT_THROW(repo->savePoints({}), std::runtime_error);
  EXPECT_EQ(storedPoints(), corrupt) << "nothing is overwritten without its copy";
}

TEST(GazAssetsTest, BundledFilesHaveTheirShape) {
  ProviderScope scope;
  const GazGrid grid = *scope.read(gazGridProvider);
  ASSERT_FALSE(grid.isEmpty());
  QStringList codes;
  for (const GazSection& s : grid) {
    EXPECT_TRUE(findGazScope(s.scope)) << s.scope.toStdString();
    EXPECT_FALSE(s.id.isEmpty());
    for (const GazControleDef& c : s.controles) {
      codes << c.code;
      EXPECT_TRUE(c.sensAnomalie == QString("O") || c.sensAnomalie == QString("N")) << c.code.toStdString();
    }
  }
  EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), codes.size()) << "codes are unique in the grid";
  const GazAppareilDefs defs = *scope.read(gazAppareilsDefsProvider);
  ASSERT_FALSE(defs.isEmpty());
  // An appliance control keeps one severity and one anomalous answer wherever it is listed.
  QHash<QString, QString> appareilControls;
  for (const GazAppareilDef& d : defs) {
    EXPECT_GT(d.controlCount(), 0) << d.type.toStdString();
    for (const auto& section : d.sections)
      for (const GazControleDef& c : section.controles) {
        EXPECT_FALSE(codes.contains(c.code)) << "an appliance control is not an installation control: "
                                             << c.code.toStdString();
        EXPECT_TRUE(c.sensAnomalie == QString("O") || c.sensAnomalie == QString("N")) << c.code.toStdString();
        const QString rule = c.gravite.value_or("") + '|' + c.sensAnomalie.value_or("");
        EXPECT_EQ(appareilControls.value(c.code, rule), rule) << c.code.toStdString();
        appareilControls.insert(c.code, rule);
      }
  }
  // Appliance kinds stored in earlier dossiers keep their definition.
  for (const char* kind : {"Chaudière", "Chauffe-eau", "Cuisinière"}) EXPECT_NE(findAppareilDef(defs, kind), nullptr);

  // Every control, of the installation or of an appliance, has a full help sheet, and
  // every sheet belongs to a control.
  const ControlHelpSheets help = *scope.read(gazHelpProvider);
  QStringList all = codes + appareilControls.keys();
  for (const QString& code : all) {
    ASSERT_TRUE(help.contains(code)) << code.toStdString();
    const ControlHelp& h = help.value(code);
    for (const QString& text : {h.fiche, h.nature, h.risque, h.methode, h.critere, h.defaut})
      EXPECT_FALSE(text.isEmpty()) << code.toStdString();
  }
  for (auto it = help.begin(); it != help.end(); ++it)
    EXPECT_TRUE(all.contains(it.key())) << it.key().toStdString();
  for (const char* gravite : {"A1", "A2", "DGI", "32c"})
    EXPECT_TRUE(std::any_of(grid.begin(), grid.end(), [&](const GazSection& s) {
                  return std::any_of(s.controles.begin(), s.controles.end(),
                                     [&](const GazControleDef& c) { return c.gravite == QString(gravite); });
                }) || std::any_of(appareilControls.begin(), appareilControls.end(),
                                  [&](const QString& rule) { return rule.startsWith(QString(gravite) + '|'); }))
        << gravite;
}

}  // namespace
