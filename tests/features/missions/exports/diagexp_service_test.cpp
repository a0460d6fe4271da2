/*
 * Carries whole missions between two installations as a single JSON file and checks what arrives.
 * Each simulated machine has its own main database and Documents folder, so the second one gets
 * nothing but what the bundle holds. The tests write rows and photos directly, run the export or
 * import, then look at the bundle's text, the rows and the files on disk. A refused or failed
 * import is judged by row counts and by a listing of Documents, because it must leave no trace in
 * either. The later tests cover an import running beside a restore, the memory a large bundle
 * takes, and the order of disk flush and commit.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "data/db/drift_db.h"
#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"
#include "features/missions/exports/diagexp_service.h"
#include "services/move_journal.h"
#include "services/mission_contents.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"
#include "support/unreadable_pictures.h"

namespace {

// Photos as a camera writes them: an import takes in only what decodes.
const QByteArray kPointPhoto = jpegBytes({8, 8});
// Each photo has its own size and colour, so a mix-up between two of them shows when bytes are
// compared.
const QByteArray kMeterPhoto = jpegBytes({9, 9}, Qt::blue);
const QByteArray kAppliancePhoto = jpegBytes({10, 10}, Qt::green);
const QByteArray kPhoto = jpegBytes({11, 11}, Qt::yellow);

// A file that can't be opened reads as empty, so comparing with known content also proves that the
// file exists.
QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Creates the parent folders as needed and replaces a file already there.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// The order is that of the object itself. Comparing it with ordered lists works because Json keeps
// members as they were inserted rather than sorting them.
QStringList keysOf(const Json& obj) {
  QStringList keys;
  for (const auto& [k, v] : obj.items()) keys << json::qstr(k);
  return keys;
}

// Every file under a folder, relative to it.
QStringList filesUnder(const QString& dir) {
  // Hidden entries are included so that the import's staging folder, .import_tmp, is seen. Folders
  // are not listed, so an empty one must be checked for separately. Sorting makes the result
  // independent of the file system's order.
  QStringList out;
  for (QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
    out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

// Every file under Documents but the main database's.
QStringList filesOutsideDatabase(const QString& documents) {
  // The SQLite folder is left out because it exists on a machine before anything is imported.
  QStringList out;
  for (const QString& f : filesUnder(documents))
    if (!f.startsWith("SQLite/")) out << f;
  return out;
}

// One machine: a main database in its own Documents folder.
struct Machine {
  // The order of the members matters: db opens the path that main provides, and service works on
  // db. They are destroyed in reverse.
  MainDbFixture main;
  DriftDb db{main.path()};
  DiagexpService service{db};
  // The database lies in the SQLite folder inside Documents, hence one level up; cleanPath removes
  // the "..", so paths built from this can be compared as text.
  QString documents() const { return QDir::cleanPath(QFileInfo(main.path()).absolutePath() + "/.."); }
  // The table name is pasted into the SQL, so pass only literals. Rows marked as deleted are
  // counted too.
  int count(const QString& table) { return db.db().scalar("SELECT COUNT(*) FROM " + table).toInt(); }
};

class DiagexpTest : public ::testing::Test {
 protected:
  // The fixed time shows up in export file names (20250307_140309), in exported_at, and in the
  // year folder of imported missions.
  void SetUp() override { Clock::setFixed(QDateTime(QDate(2025, 3, 7), QTime(14, 3, 9))); }
  void TearDown() override { Clock::setNow({}); }

  // A mission with a client, a property and a profile carrying mail settings.
  Mission seedMission(Machine& m, const QString& reference = "MIS-2025-7", bool withBien = true) {
    // The ids are fixed, so this is meant to be called once per machine.
    SqliteDb& db = m.db.db();
    db.execute("INSERT INTO clients (id, updated_at, nom, prenom, raison_sociale) VALUES ('c1', 'u', 'Durand', "
               "'Marie', '')");
    if (withBien)
      db.execute("INSERT INTO biens (id, updated_at, client_id, type_bien, ville) VALUES ('b1', 'u', 'c1', 'Maison', "
                 "'Lyon')");
    // The mail server, password and templates are planted here so that a test can check that they
    // don't leave with the profile.
    db.execute("INSERT INTO diagnostiqueur (id, updated_at, nom, smtp_host, smtp_password, email_templates_json) "
               "VALUES ('d1', 'u', 'Martin', 'smtp.example.org', 's3cret-pw', '{\"devis\": \"Bonjour\"}')");
    // The mission keeps its properties as JSON text, linked to the biens table by bien_id alone;
    // an import therefore has to rewrite this text when the property gets a new id.
    const QString biens =
        withBien ? R"([{"bien_id":"b1","diagnostics":["Gaz"],"prix_ht":150.0,"notes":"","photo_principale":null}])"
                 : "[]";
    // The reference is also pasted into the SQL as part of the folder, so it must not contain a
    // quote.
    db.execute("INSERT INTO missions (id, client_id, reference, biens, date_rdv, updated_at, dossier_path) "
               "VALUES ('m1', 'c1', ?, ?, '2025-02-10', 'u', 'dossiers/2025/" + reference + "')",
               {reference, biens});
    return *m.db.missions().byId("m1");
  }

  std::shared_ptr<DossierDb> dossierOf(Machine& m, const Mission& mission) {
    return DossierDb::open(m.documents(), mission.dossierPath);
  }
};

// A dossier's schema version below 1 is invalid, not "more recent".
TEST(DiagexpVersionTest, VersionsBelowOneAreCalledInvalid) {
  // The text "3" is reported as absent because only a number counts. 4294967297 is 2^32 + 1: cut
  // down to 32 bits it would become 1 and pass for a valid old version, so the message must show
  // it whole.
  const std::vector<std::pair<Json, QString>> cases = {
      {Json(-1), "Bundle refusé : le dossier porte un numéro de schéma invalide (-1)."},
      {Json(0), "Bundle refusé : le dossier porte un numéro de schéma invalide (0)."},
      {Json("3"), "Bundle refusé : le dossier porte un numéro de schéma invalide (absent)."},
      {Json(4294967297LL), "Bundle refusé : il vient d'une version plus récente de Tarvelinko (dossier au schéma "
                           "4294967297, celle-ci lit jusqu'au schéma " + QString::number(DossierMigrations::kVersion) + ")."},
  };
  for (const auto& [version, message] : cases) {
    try {
      DiagexpService::checkedDossierVersion(version, "Bundle refusé");
      // Reached only when the call returned instead of throwing.
      ADD_FAILURE() << version.dump();
    } catch (const std::exception& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), message);
    }
  }
  // The current version is the upper bound and is itself accepted.
  EXPECT_EQ(DiagexpService::checkedDossierVersion(Json(DossierMigrations::kVersion), "Bundle refusé"),
            DossierMigrations::kVersion);
}

TEST_F(DiagexpTest, RoundTripBetweenTwoDocumentsFolders) {
  Machine a;
  const Mission mission = seedMission(a);
  auto dossier = dossierOf(a, mission);
  // The dossier's columns name photos by a path relative to Documents, so the folder prefix is
  // part of each stored value.
  const QString photos = mission.dossierPath + "/photos/";
  writeBytes(a.documents() + "/" + photos + "gaz_1.jpg", kPointPhoto);
  writeBytes(a.documents() + "/" + photos + "meter.jpg", kMeterPhoto);
  writeBytes(a.documents() + "/" + photos + "app.png", kAppliancePhoto);
  // This file lies outside the mission's folder; the notes below name it through "..", and its
  // content must stay out of the bundle.
  writeBytes(a.documents() + "/rapports/secret.pdf", "not for export");
  const Json points = Json::array({{{"code", "C.1.1"}, {"statut", "N"}, {"photos", {(photos + "gaz_1.jpg").toStdString()}}}});
  SqliteDb& d = dossier->db();
  // Photos are referred to in three ways in this test: deep inside a JSON column, as a plain text
  // column, and in a JSON array that also holds something other than a path.
  d.execute("INSERT INTO diag_gaz (id, updated_at, points_controle, photo_compteur, notes_generales) "
            "VALUES ('g1', 'u', ?, ?, 'dossiers/../rapports/secret.pdf')",
            {json::dump(points), photos + "meter.jpg"});
  // The 3 is no path, and must come through the import unchanged beside the rewritten photo.
  d.execute("INSERT INTO gaz_appareils (id, updated_at, photos, controles_json) VALUES ('a1', 'u', ?, '[]')",
            {json::dump(Json::array({(photos + "app.png").toStdString(), 3}))});
  d.execute("INSERT INTO pieces_mesures (id, updated_at, nom, surface_nette) VALUES ('p1', 'u', 'Salon', 21.5)");
  // A removed room: left out of the readable list of measurements, yet still brought to the other
  // machine with its deletion mark.
  d.execute("INSERT INTO pieces_mesures (id, updated_at, nom, deleted_at) VALUES ('p2', 'u', 'Vieux', 'x')");

  const DiagexpExport exported = a.service.exportMission(a.documents(), *dossier, mission);
  EXPECT_EQ(exported.path, a.documents() + "/exports/Tarvelinko_MIS_2025_7_20250307_140309.diagexp");
  EXPECT_EQ(exported.types, (QStringList{"GAZ", "MESURAGE"}));
  const QByteArray text = readAll(exported.path);
  EXPECT_EQ(exported.sizeBytes, text.size());
  // The raw text is checked here, since indentation, member order and an explicit null are part of
  // the format and would be lost by parsing.
  EXPECT_TRUE(text.startsWith("{\n  \"mission\": {\n    \"id\": \"m1\",\n    \"server_id\": null,"));
  // Searching the whole text catches the password wherever it might have ended up, not just in the
  // profile.
  EXPECT_FALSE(text.contains("s3cret-pw"));
  const Json bundle = Json::parse(text.toStdString());
  // The members of the first bundles come first, as they were.
  EXPECT_EQ(keysOf(bundle), (QStringList{"mission", "client", "bien", "diagnostiqueur_profile", "diagnostics",
                                         "media_bundle", "exported_at", "app_version", "format_version",
                                         "dossier_path", "dossier_version", "media_paths", "dossier_tables",
                                         "main_rows", "left_behind", "dossier_files", "profile_files"}));
  EXPECT_EQ(bundle["exported_at"], "2025-03-07T14:03:09.000000");
  EXPECT_EQ(bundle["mission"]["date_rdv"], "2025-02-10");
  EXPECT_EQ(bundle["client"]["raison_sociale"], "");
  // Going through the profile's keys by prefix also covers mail settings that this test doesn't
  // name.
  for (const QString& key : keysOf(bundle["diagnostiqueur_profile"]))
    EXPECT_FALSE(key.startsWith("smtp_") || key == "email_templates_json") << key.toStdString();
  EXPECT_EQ(bundle["diagnostiqueur_profile"]["nom"], "Martin");
  // Media are keyed by bare file name, without a folder. The three photos are there and secret.pdf
  // is not.
  EXPECT_EQ(keysOf(bundle["media_bundle"]), (QStringList{"gaz_1.jpg", "meter.jpg", "app.png"}));
  EXPECT_EQ(bundle["media_bundle"]["meter.jpg"], kMeterPhoto.toBase64().toStdString());
  const Json& gaz = bundle["diagnostics"][0];
  EXPECT_EQ(keysOf(gaz), (QStringList{"type", "diag_id", "data"}));
  // The inserts above give neither the mission, the property nor, for the appliance, its survey:
  // the export fills these in from the mission and the survey row.
  EXPECT_EQ(gaz["data"]["diag"]["mission_id"], "m1");
  EXPECT_EQ(gaz["data"]["diag"]["bien_id"], "b1");
  EXPECT_FALSE(gaz["data"]["diag"].contains("diag_id"));
  EXPECT_EQ(gaz["data"]["appareils"][0]["diag_id"], "g1");
  EXPECT_EQ(gaz["data"]["appareils"][0]["sync_status"], "local_only");
  const Json& mesurage = bundle["diagnostics"][1];
  // Room measurements belong to no survey row, so a fixed word takes the place of the id.
  EXPECT_EQ(mesurage["diag_id"], "BASE");
  ASSERT_EQ(mesurage["data"]["pieces"].size(), 1u);
  EXPECT_EQ(mesurage["data"]["pieces"][0]["surface_nette"], 21.5);

  // Each export also adds an entry to an index kept in the same folder.
  const Json index = Json::parse(readAll(a.documents() + "/exports/index.json").toStdString());
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(keysOf(index[0]),
            (QStringList{"id", "filename", "path", "created_at", "mission_id", "diagnostics", "size_bytes"}));
  EXPECT_EQ(index[0]["diagnostics"], Json::array({"GAZ", "MESURAGE"}));
  EXPECT_EQ(index[0]["size_bytes"], text.size());

  // The other machine, without a profile: a client of the same family name only, and one
  // that was deleted.
  Machine b;
  b.db.db().execute("INSERT INTO clients (id, updated_at, nom, prenom) VALUES ('other', 'u', 'Durand', 'Paul')");
  b.db.db().execute("INSERT INTO clients (id, updated_at, nom, prenom, deleted_at) VALUES ('gone', 'u', 'Durand', "
                    "'Marie', 'x')");
  // Counted beforehand, so the check below doesn't depend on what a new database may already
  // contain.
  const int profiles = b.count("diagnostiqueur");
  const QString id = b.service.importBundle(exported.path, b.documents()).missionId;
  const Mission imported = *b.db.missions().byId(id);
  EXPECT_EQ(imported.reference, "MIS-2025-7");
  // One candidate has another first name and the other is deleted, so neither is reused: the two
  // rows plus a new client make three.
  EXPECT_NE(imported.clientId, "other");
  EXPECT_NE(imported.clientId, "gone");
  EXPECT_EQ(b.count("clients"), 3);
  EXPECT_EQ(b.count("diagnostiqueur"), profiles + 1);
  // A null also reads as an empty string here, so this holds whether the column was left out or
  // emptied.
  EXPECT_EQ(b.db.db().scalar("SELECT smtp_host FROM diagnostiqueur").toString(), "");
  EXPECT_EQ(imported.syncStatus, "local_only");
  const QString folder = "dossiers/2025/MIS-2025-7";  // the year of the import
  EXPECT_EQ(imported.dossierPath, folder);
  const auto biens = Json::parse(imported.biens.toStdString());
  // The property gets a new id on this machine, and the mission's JSON must follow it, or it would
  // point at a row that doesn't exist here.
  EXPECT_NE(biens[0]["bien_id"], "b1");
  EXPECT_EQ(b.db.db().scalar("SELECT client_id FROM biens WHERE id = ?", {json::qstr(biens[0]["bien_id"])}).toString(),
            imported.clientId);

  // The import leaves its dossier closed, one file (an open one has its log beside it).
  EXPECT_EQ(filesUnder(b.documents() + "/" + folder),
            (QStringList{"dossier.db", "photos/app.png", "photos/gaz_1.jpg", "photos/meter.jpg"}));
  auto copy = DossierDb::open(b.documents(), imported.dossierPath);
  const auto gazRow = copy->db().selectOne("SELECT points_controle, photo_compteur, notes_generales FROM diag_gaz");
  ASSERT_TRUE(gazRow);
  // The paths must name the photos in the imported mission's folder, at each of the three places
  // they were written.
  EXPECT_EQ(Json::parse(gazRow->value("points_controle").toString().toStdString())[0]["photos"][0],
            (folder + "/photos/gaz_1.jpg").toStdString());
  EXPECT_EQ(gazRow->value("photo_compteur").toString(), folder + "/photos/meter.jpg");
  // A text that leaves the mission's folder through ".." is kept as plain text; no file is fetched
  // for it.
  EXPECT_EQ(gazRow->value("notes_generales").toString(), "dossiers/../rapports/secret.pdf");
  EXPECT_EQ(copy->db().scalar("SELECT photos FROM gaz_appareils").toString(),
            "[\"" + folder + "/photos/app.png\",3]");
  // The removed room comes as it was: removed.
  EXPECT_EQ(copy->db().scalar("SELECT COUNT(*) FROM pieces_mesures WHERE deleted_at IS NULL").toInt(), 1);
  EXPECT_EQ(readAll(b.documents() + "/" + folder + "/photos/meter.jpg"), kMeterPhoto);
  // The bytes of the database file are searched, so the password would be found in whichever table
  // it had been written.
  EXPECT_FALSE(readAll(b.main.path()).contains("s3cret-pw"));

  // A second import gets a folder of its own and finds the client of the first.
  const Mission second = *b.db.missions().byId(b.service.importBundle(exported.path, b.documents()).missionId);
  // The folder name is taken by now, so a suffix is added. The client is found again this time,
  // but the property is created anew, which makes two.
  EXPECT_EQ(second.dossierPath, folder + "_2");
  EXPECT_EQ(second.clientId, imported.clientId);
  EXPECT_EQ(b.count("clients"), 3);
  EXPECT_EQ(b.count("biens"), 2);
}

// What the gas and electricity surveys now record (the parts not visited, the supply cut
// on a DGI) travels with the rest of the survey.
TEST_F(DiagexpTest, PartsNotVisitedAndTheDgiClosureTravel) {
  Machine a;
  const Mission mission = seedMission(a);
  auto dossier = dossierOf(a, mission);
  SqliteDb& d = dossier->db();
  d.execute("INSERT INTO diag_gaz (id, updated_at, locaux_non_visites, dgi_fermeture, dgi_partie, dgi_etiquetee, "
            "dgi_distributeur_informe, dgi_motif) VALUES ('g1', 'u', ?, 'partielle', 'Cuisinière', 1, 0, '')",
            {QString(R"([{"piece":"Cave","motif":"Clé absente"}])")});
  d.execute("INSERT INTO diag_electricite (id, updated_at, locaux_non_visites) VALUES ('e1', 'u', ?)",
            {QString(R"([{"piece":"Combles","motif":"Trappe condamnée"}])")});
  const DiagexpExport exported = a.service.exportMission(a.documents(), *dossier, mission);
  Machine b;
  const Mission imported = *b.db.missions().byId(b.service.importBundle(exported.path, b.documents()).missionId);
  auto copy = DossierDb::open(b.documents(), imported.dossierPath);
  const auto gaz = copy->db().selectOne("SELECT * FROM diag_gaz");
  ASSERT_TRUE(gaz);
  // Compared as text, so the order of the keys must survive too: "piece" stays before "motif".
  EXPECT_EQ(gaz->value("locaux_non_visites").toString(), R"([{"piece":"Cave","motif":"Clé absente"}])");
  EXPECT_EQ(gaz->value("dgi_fermeture").toString(), "partielle");
  EXPECT_EQ(gaz->value("dgi_partie").toString(), QString::fromUtf8("Cuisinière"));
  EXPECT_EQ(gaz->value("dgi_etiquetee").toInt(), 1);
  EXPECT_EQ(gaz->value("dgi_distributeur_informe").toInt(), 0);
  // A null would also read as 0 above; this tells a recorded "no" apart from a question left
  // unanswered.
  EXPECT_FALSE(gaz->value("dgi_distributeur_informe").isNull());
  EXPECT_EQ(copy->db().scalar("SELECT locaux_non_visites FROM diag_electricite").toString(),
            QString::fromUtf8(R"([{"piece":"Combles","motif":"Trappe condamnée"}])"));
}

TEST_F(DiagexpTest, MissionWithoutPropertyOrDiagnostics) {
  Machine a;
  // The reference holds a slash and a space, which can't stay as they are in the export's file
  // name; both become underscores.
  const Mission mission = seedMission(a, "A/B C", false);
  auto dossier = dossierOf(a, mission);
  // Building and writing are called separately here, so the payload can be looked at before it
  // becomes a file.
  const Json payload = a.service.buildPayload(a.documents(), *dossier, mission);
  EXPECT_TRUE(payload["bien"].is_null());
  EXPECT_EQ(payload["diagnostics"], Json::array());
  EXPECT_EQ(payload["media_bundle"], Json::object());
  const QString path = a.service.writeExport(payload, mission.id, mission.reference, a.documents());
  EXPECT_EQ(QFileInfo(path).fileName(), "Tarvelinko_A_B_C_20250307_140309.diagexp");
  // Empty lists and objects stay on one line even though the rest is indented.
  EXPECT_TRUE(readAll(path).contains("\"diagnostics\": [],\n  \"media_bundle\": {},"));
  // A damaged index starts afresh.
  writeBytes(a.documents() + "/exports/index.json", "{broken");
  // An empty reference leaves two underscores in a row in the file name.
  a.service.writeExport(payload, mission.id, "", a.documents());
  const Json index = Json::parse(readAll(a.documents() + "/exports/index.json").toStdString());
  // One entry and not two: what the first export had recorded went with the damaged index.
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0]["filename"], "Tarvelinko__20250307_140309.diagexp");
  EXPECT_EQ(index[0]["diagnostics"], Json::array());
  // The entry's id joins the mission's id and the clock in milliseconds, so it can be predicted
  // while the clock is fixed.
  EXPECT_EQ(index[0]["id"], "m1_" + std::to_string(Clock::nowMillis()));
  // Unlike the bundle, the index is written without any spaces.
  EXPECT_FALSE(readAll(a.documents() + "/exports/index.json").contains(' '));
}

TEST_F(DiagexpTest, ChildRowsAndDeletedTest) {
  Machine a;
  const Mission mission = seedMission(a);
  auto dossier = dossierOf(a, mission);
  SqliteDb& d = dossier->db();
  // An id holding a quote is passed as a value, never as SQL text.
  d.execute("INSERT INTO diag_amiante (id, updated_at) VALUES ('d''1', 'u')");
  d.execute("INSERT INTO diag_amiante (id, updated_at) VALUES ('d2', 'u')");
  // One live zone for each survey, plus a deleted one: each survey must come out with exactly its
  // own live zone.
  d.execute("INSERT INTO zpso_amiante (id, updated_at, diag_id, nom) VALUES ('z1', 'u', 'd''1', 'Toiture')");
  d.execute("INSERT INTO zpso_amiante (id, updated_at, diag_id, nom) VALUES ('z2', 'u', 'd2', 'Sol')");
  d.execute("INSERT INTO zpso_amiante (id, updated_at, diag_id, deleted_at) VALUES ('z3', 'u', 'd2', 'x')");
  d.execute("INSERT INTO immeubles_dpeic (id, updated_at) VALUES ('i1', 'u')");
  // Rows of the building survey hang on immeuble_id, not on diag_id, and must be collected by that
  // column.
  d.execute("INSERT INTO comptages_menuiseries_dpeic (id, updated_at, immeuble_id, menuiserie_type_id) "
            "VALUES ('k1', 'u', 'i1', 'm')");
  d.execute("INSERT INTO diag_dpe (id, updated_at) VALUES ('dpe', 'u')");
  d.execute("INSERT INTO dpe_murs (id, updated_at, deleted_at) VALUES ('w1', 'u', 'x')");
  d.execute("INSERT INTO dpe_murs (id, updated_at) VALUES ('w2', 'u')");

  const Json payload = a.service.buildPayload(a.documents(), *dossier, mission);
  QStringList types;
  for (const Json& e : payload["diagnostics"]) types << json::qstr(e["type"]);
  // One entry per survey row, hence AMIANTE twice. The order of types is the export's own: DPE
  // comes first although it was inserted last.
  EXPECT_EQ(types, (QStringList{"DPE", "AMIANTE", "AMIANTE", "DPEIMM"}));
  const Json& dpe = payload["diagnostics"][0]["data"];
  // Child tables without rows still appear as members, so a reader can count on finding them.
  EXPECT_EQ(keysOf(dpe), (QStringList{"diag", "murs", "plafonds", "planchers", "baies", "portes", "chauffages", "ecs",
                                      "ventilations", "productions"}));
  ASSERT_EQ(dpe["murs"].size(), 1u);
  EXPECT_EQ(dpe["murs"][0]["id"], "w2");
  const Json& first = payload["diagnostics"][1];
  // The doubled quote in the SQL above stands for a single one, so the id really is d'1.
  EXPECT_EQ(first["diag_id"], "d'1");
  ASSERT_EQ(first["data"]["zpsos"].size(), 1u);
  EXPECT_EQ(first["data"]["zpsos"][0]["nom"], "Toiture");
  ASSERT_EQ(payload["diagnostics"][2]["data"]["zpsos"].size(), 1u);
  const Json& building = payload["diagnostics"][3]["data"];
  EXPECT_EQ(keysOf(building), (QStringList{"immeuble", "logements", "menuiseries", "parois", "comptages", "ponts",
                                           "releves"}));
  EXPECT_EQ(building["comptages"].size(), 1u);
  // A child linked by immeuble_id gets no diag_id added to it.
  EXPECT_FALSE(building["comptages"][0].contains("diag_id"));
  // The existing diag_id column of a child keeps its place.
  const Json& zpso = first["data"]["zpsos"][0];
  EXPECT_EQ(keysOf(zpso).indexOf("diag_id"), 3);
  EXPECT_EQ(keysOf(zpso).mid(keysOf(zpso).size() - 4),
            (QStringList{"mission_id", "bien_id", "server_id", "sync_status"}));
}

TEST_F(DiagexpTest, ImportWritesRowsAsTheDossierStoresThem) {
  Machine b;
  b.db.db().execute("INSERT INTO clients (id, updated_at, nom, prenom, raison_sociale) VALUES ('c9', 'u', 'Durand', "
                    "'Marie', 'SCI')");
  // A deliberately uneven bundle: no reference, a property list with an entry whose data isn't
  // included, a survey without an id and with an unknown column, an unknown survey type, a bare
  // number among the surveys, and a dwelling that names another building.
  const Json payload = Json::parse(R"({
    "mission": {"statut": "Planifiée", "biens": "[{\"bien_id\":\"old\"},{\"bien_id\":\"second\"}]"},
    "client": {"nom": "Durand", "prenom": "Marie", "raison_sociale": "SCI"},
    "bien": {"id": "old", "type_bien": "Maison"},
    "diagnostics": [
      {"type": "ELEC", "data": {"diag": {"is_finished": true, "points_controle": [{"code": "B1"}], "inconnue": 5}}},
      {"type": "INCONNU", "data": {"diag": {"id": "x"}}},
      7,
      {"type": "DPEIMM", "data": {"immeuble": {"id": "i7"}, "logements": [{"id": "l1", "immeuble_id": "autre"}],
                                  "releves": [{"id": "r1", "logement_id": "l1"}]}}
    ]})");
  const DiagexpImport done = b.service.importPayload(payload, b.documents());
  const QString id = done.missionId;
  const Mission m = *b.db.missions().byId(id);
  // The name used when the bundle gives no reference.
  EXPECT_EQ(m.reference, "IMPORT");
  // A name alone does not make the same client.
  EXPECT_NE(m.clientId, "c9");
  // Both flags are needed to tell the user that a new client was made although one of the same
  // name is already here.
  EXPECT_TRUE(done.clientCreated && done.sameNameHere);
  EXPECT_EQ(m.statut, QString::fromUtf8("Planifiée"));
  // The second property is not in this bundle: the mission does not point at it.
  const Json biens = Json::parse(m.biens.toStdString());
  ASSERT_EQ(biens.size(), 1u);
  EXPECT_NE(biens[0]["bien_id"], "old");
  EXPECT_TRUE(done.notCarried.contains("1 autre(s) bien(s) de la mission")) << done.message().toStdString();
  auto dossier = DossierDb::open(b.documents(), m.dossierPath);
  const auto elec = dossier->db().selectOne("SELECT * FROM diag_electricite");
  ASSERT_TRUE(elec);
  // The survey came without an id and was given one of 36 characters, the length of a UUID written
  // with its dashes.
  EXPECT_EQ(elec->value("id").toString().size(), 36);
  // JSON true is stored as 1, and nested JSON below as compact text, because SQLite has no type
  // for either.
  EXPECT_EQ(elec->value("is_finished").toLongLong(), 1);
  EXPECT_EQ(elec->value("points_controle").toString(), R"([{"code":"B1"}])");
  // The dwelling named the building "autre" but arrived inside i7: the building it travels in
  // wins, or the row would be orphaned.
  EXPECT_EQ(dossier->db().scalar("SELECT immeuble_id FROM logements_dpeic").toString(), "i7");
  // A reading hangs on a dwelling rather than on the building itself, and is still written.
  EXPECT_TRUE(dossier->db().scalar("SELECT COUNT(*) FROM releves_logements_dpeic").toInt() == 1);
}

TEST_F(DiagexpTest, HostileBundlesWriteNothing) {
  // Climbing out, an absolute path, separators of both styles, the two dot names and an empty
  // name: a media key must be a plain file name.
  const char* names[] = {"../evil.jpg", "/tmp/evil.jpg", "a/b.jpg", "..", ".", "a\\b.jpg", ""};
  for (const char* name : names) {
    Machine b;
    Json payload = Json::parse(R"({"mission": {"reference": "R"}, "client": {"nom": "X"},
                                   "diagnostiqueur_profile": {"id": "p", "smtp_password": "pw"},
                                   "media_bundle": {"ok.jpg": "b2s="}})");
    // An acceptable photo stands next to the bad name, so this also shows that the bundle is
    // refused whole and not photo by photo.
    payload["media_bundle"][name] = "ZXZpbA==";
    EXPECT_THROW(b.service.importPayload(payload, b.documents()), DiagexpError) << name;
    EXPECT_EQ(b.count("missions"), 0) << name;
    EXPECT_EQ(b.count("clients"), 0) << name;
    // Not even the folder for dossiers exists, so the refusal came before anything was built
    // there.
    EXPECT_FALSE(QFileInfo::exists(b.documents() + "/dossiers")) << name;
    EXPECT_FALSE(QFileInfo::exists(b.documents() + "/../evil.jpg")) << name;
  }
  // A plain bundle carrying a profile with a password brings the profile to a machine
  // without one, never the password.
  Machine b;
  Json payload = Json::parse(R"({"mission": {"reference": "R"}, "client": {"nom": "X"},
                                 "diagnostiqueur_profile": {"id": "p", "smtp_password": "pw"},
                                 "media_bundle": {}})");
  payload["media_bundle"]["ok.jpg"] = kPhoto.toBase64().toStdString();
  const QString id = b.service.importPayload(payload, b.documents()).missionId;
  EXPECT_EQ(b.count("diagnostiqueur"), 1);
  EXPECT_EQ(b.db.db().scalar("SELECT smtp_password FROM diagnostiqueur").toString(), "");
  const QString folder = b.documents() + "/" + b.db.missions().byId(id)->dossierPath;
  EXPECT_EQ(filesUnder(folder), (QStringList{"dossier.db", "photos/ok.jpg"}));
  // The whole of Documents is listed as well, so a staging folder left behind would show.
  EXPECT_EQ(filesOutsideDatabase(b.documents()),
            (QStringList{"dossiers/2025/R/dossier.db", "dossiers/2025/R/photos/ok.jpg"}));
}

// Values that would not read back as their column's type, and photos that can't be
// decoded or written, refuse the whole bundle: no row, no folder, and the cause named.
TEST_F(DiagexpTest, RefusedBundlesSayWhyAndLeaveNothing) {
  // 304 characters exceed the 255 bytes usual file systems allow for a name. The name itself is
  // well formed, so the failure comes later, when the file is created.
  const QString longName = QString(300, 'p') + ".jpg";
  struct Case {
    const char* bundle;
    std::string error;
  } cases[] = {
      {R"({"mission":{"reference":"R","duree_estimee":1.5,"statut":"Brouillon"},"client":{"nom":"Durand","prenom":"Marie"}})",
       "Bundle refusé : Ligne illisible dans missions : la colonne duree_estimee contient un nombre décimal : 1.5"},
      {R"({"mission":{"reference":"R"},"client":{"nom":"X"},"bien":{"surface_habitable":"grande"}})",
       "Bundle refusé : Ligne illisible dans biens : la colonne surface_habitable contient un texte et non un "
       "nombre : grande"},
      {R"({"mission":{"reference":"R"},"client":{"nom":"X"},"media_bundle":{"ok.jpg":"b2s=","bad.jpg":"***"}})",
       "Bundle refusé : la photo « bad.jpg » est illisible (Base64 invalide)"},
      {R"({"mission":{"reference":"R"},"client":{"nom":"X"},"media_bundle":{"ok.jpg":"b2s=","n.jpg":7}})",
       "Bundle refusé : la photo « n.jpg » est illisible (Base64 invalide)"},
  };
  // A new machine for each case, so the counts start from zero.
  for (const Case& c : cases) {
    Machine b;
    try {
      b.service.importPayload(Json::parse(c.bundle), b.documents());
      ADD_FAILURE() << c.bundle;
    } catch (const DiagexpError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
    // Counts can't be negative, so a sum of zero means that each table is empty.
    EXPECT_EQ(b.count("missions") + b.count("clients") + b.count("biens"), 0) << c.bundle;
    EXPECT_EQ(filesOutsideDatabase(b.documents()), QStringList()) << c.bundle;
    // Reading the missions must still work: a badly typed value that slipped in would make the
    // list itself unreadable.
    EXPECT_NO_THROW(b.db.missions().get());
  }

  // A photo whose file can't be made: the rows and the staged folder go, the photo is named.
  Machine b;
  Json payload = Json::parse(R"({"mission":{"reference":"R"},"client":{"nom":"X"},"media_bundle":{}})");
  // This photo can be written; it is there to show that it goes too when its neighbour fails.
  payload["media_bundle"]["ok.jpg"] = kPhoto.toBase64().toStdString();
  payload["media_bundle"][longName.toStdString()] = kPhoto.toBase64().toStdString();
  try {
    b.service.importPayload(payload, b.documents());
    ADD_FAILURE() << "imported";
  } catch (const std::runtime_error& e) {
    // Only the beginning is compared, since what follows the photo's name is not fixed by this
    // test.
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Écriture impossible de la photo « " + longName + " »"))
        << e.what();
  }
  EXPECT_EQ(b.count("missions") + b.count("clients"), 0);
  EXPECT_EQ(filesOutsideDatabase(b.documents()), QStringList());
}

// An import cut short leaves its half-built folder aside, never among the missions'; an
// import meanwhile leaves it alone (it may be another's), the next start clears it.
TEST_F(DiagexpTest, HalfBuiltFolderOfAnInterruptedImportIsCleared) {
  Machine b;
  // Lays out by hand what an import stopped midway leaves in the staging area.
  writeBytes(b.documents() + "/.import_tmp/m-coupee/photos/p.jpg", "moitié");
  b.service.importPayload(Json::parse(R"({"mission":{"reference":"R"},"client":{"nom":"X"}})"), b.documents());
  // The new import has removed its own staging folder and left the other one untouched.
  EXPECT_EQ(filesOutsideDatabase(b.documents()),
            (QStringList{".import_tmp/m-coupee/photos/p.jpg", "dossiers/2025/R/dossier.db"}));
  cleanInterruptedMoves(b.documents(), b.db.db());
  EXPECT_EQ(filesOutsideDatabase(b.documents()), QStringList{"dossiers/2025/R/dossier.db"});
  // The listing above shows files only, so the staging folder itself is checked apart.
  EXPECT_FALSE(QFileInfo::exists(b.documents() + "/.import_tmp"));
}

TEST_F(DiagexpTest, FailedImportLeavesNothingBehind) {
  Machine b;
  // A NOT NULL column without default can't take null: the dossier write fails.
  const Json payload = Json::parse(R"({"mission": {"reference": "R"}, "client": {"nom": "Neuf"},
      "bien": {"type_bien": "Maison"},
      "diagnostics": [{"type": "AMIANTE", "data": {"diag": {"id": "a"}, "zpsos": [{"id": "z", "diag_id": null}]}}],
      "media_bundle": {"p.jpg": "cA=="}})");
  // The error arises in the dossier's database, yet the main database must lose its rows as well:
  // the two are kept or dropped together.
  EXPECT_THROW(b.service.importPayload(payload, b.documents()), SqliteError);
  EXPECT_EQ(b.count("missions"), 0);
  EXPECT_EQ(b.count("clients"), 0);
  EXPECT_EQ(b.count("biens"), 0);
  const QString year = b.documents() + "/dossiers/2025";
  // No file remains under the year; the next check makes sure that no empty mission folder does
  // either.
  EXPECT_EQ(filesUnder(year), QStringList());
  EXPECT_FALSE(QFileInfo::exists(year + "/R"));

  // Without a client the mission can't be written either.
  EXPECT_THROW(b.service.importPayload(Json::parse(R"({"mission": {"reference": "R"}})"), b.documents()),
               SqliteError);
  EXPECT_EQ(b.count("missions"), 0);
  // The mission must be an object, and so must the payload itself. These are refused as malformed
  // bundles, not as database errors.
  EXPECT_THROW(b.service.importPayload(Json::parse(R"({"mission": 3})"), b.documents()), DiagexpError);
  EXPECT_THROW(b.service.importPayload(Json::array(), b.documents()), DiagexpError);
}

TEST_F(DiagexpTest, ImportNeverWritesIntoAFolderThatExists) {
  Machine b;
  const QString year = "2025";
  // A folder that no mission in the database claims; its mere presence on disk must be enough to
  // keep the import out of it.
  writeBytes(b.documents() + "/dossiers/" + year + "/R/notes.txt", "someone's file");
  const QString id = b.service.importPayload(
      Json::parse(R"({"mission": {"reference": "R"}, "client": {"nom": "X"}})"), b.documents()).missionId;
  EXPECT_EQ(b.db.missions().byId(id)->dossierPath, "dossiers/" + year + "/R_2");
  EXPECT_EQ(filesUnder(b.documents() + "/dossiers/" + year + "/R"), QStringList{"notes.txt"});
}

// A report record travels naming its file inside the mission's folder; a bundle whose
// record names a file elsewhere (on this machine, or out of the folder) is refused in French
// and leaves nothing. A bundle of an earlier version naming the file by its full path in its
// folder still imports.
TEST_F(DiagexpTest, AReportRecordNamesOnlyAFileOfTheMissionsFolder) {
  Machine a;
  const Mission mission = seedMission(a);
  auto dossier = dossierOf(a, mission);
  const QString report = a.documents() + "/" + mission.dossierPath + "/rapports/Rapport_Gaz.pdf";
  writeBytes(report, "%PDF-1.4 rapport");
  // The record holds the file's full path on this machine, which would mean nothing on another;
  // the export shortens it to a path inside the mission's folder.
  a.db.db().execute("INSERT INTO documents_generes (id, updated_at, mission_id, bien_id, type_document, label, "
                    "file_uri, format, created_at) VALUES ('g1', 'u', 'm1', 'b1', 'rapport', 'Rapport Gaz', ?, 'pdf', 'u')",
                    {report});
  const DiagexpExport exported = a.service.exportMission(a.documents(), *dossier, mission);
  // Nothing is reported as left behind, so the report's file was found and packed.
  EXPECT_TRUE(exported.leftBehind.isEmpty()) << exported.leftBehind.join(", ").toStdString();
  const Json bundle = Json::parse(readAll(exported.path).toStdString());
  EXPECT_EQ(bundle["main_rows"]["documents_generes"][0]["file_uri"], "rapports/Rapport_Gaz.pdf");

  // Starts from a genuine bundle and changes one value, so a refusal can have no other cause. The
  // file is written beside Documents rather than in it, to keep the listing of Documents empty.
  const auto importWith = [&](Machine& m, const QString& fileUri) {
    Json crafted = bundle;
    crafted["main_rows"]["documents_generes"][0]["file_uri"] = fileUri.toStdString();
    const QString file = m.documents() + "/../crafted.diagexp";
    writeBytes(file, QByteArray::fromStdString(crafted.dump()));
    return m.service.importBundle(file, m.documents());
  };
  // Both absolute forms, climbing out directly or from within an allowed folder, and a full path
  // that passes through the mission's folder before leaving it. "dossier.db" does lie in the
  // folder, but it is the dossier itself and not a report.
  for (const QString& uri : {QString("/etc/passwd"), QString("file:///etc/passwd"), QString("../../SQLite/tarvelinko.db"),
                             QString("rapports/../../../SQLite/tarvelinko.db"), QString("dossier.db"),
                             "/home/autre/Documents/" + mission.dossierPath + "/../Autre/r.pdf"}) {
    Machine b;
    const QString local = b.documents() + "/SQLite/tarvelinko.db";
    try {
      // The first entry is replaced by this machine's own database, a file that really exists but
      // whose path is known only once the machine is made.
      importWith(b, uri == "/etc/passwd" ? local : uri);
      ADD_FAILURE() << uri.toStdString();
    } catch (const DiagexpError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()),
                "Bundle refusé : le rapport « Rapport Gaz » désigne un fichier hors du dossier de la mission (" +
                    (uri == "/etc/passwd" ? local : uri) + "). Rien n'a été enregistré.");
    }
    EXPECT_EQ(b.count("missions") + b.count("clients") + b.count("documents_generes"), 0) << uri.toStdString();
    EXPECT_EQ(filesOutsideDatabase(b.documents()), QStringList()) << uri.toStdString();
  }
  // The short form and the full path from the first machine must both end up stored as the short
  // form, with the file taken from the bundle.
  for (const QString& uri : {QString("rapports/Rapport_Gaz.pdf"), report}) {
    Machine b;
    const QString id = importWith(b, uri).missionId;
    const QString folder = b.db.missions().byId(id)->dossierPath;
    const QString stored = b.db.db().scalar("SELECT file_uri FROM documents_generes").toString();
    EXPECT_EQ(stored, "rapports/Rapport_Gaz.pdf") << uri.toStdString();
    const QString file = MissionContents::reportFile(b.documents(), folder, stored);
    EXPECT_EQ(file, b.documents() + "/" + folder + "/rapports/Rapport_Gaz.pdf");
    EXPECT_EQ(readAll(file), "%PDF-1.4 rapport");
  }
}

TEST_F(DiagexpTest, ARestoreDuringAnImportLeavesTheImportsDossierToIt) {
  Machine b;
  const Json payload = Json::parse(R"({"mission": {"reference": "R"}, "client": {"nom": "X"},
    "diagnostics": [{"type": "ELEC", "data": {"diag": {"points_controle": [{"code": "B1"}]}}}]})");
  // Two promises fix the order of the threads: the import signals that it is inside its staged
  // dossier and waits, and goes on only once the other side holds the dossiers closed.
  std::promise<void> inside, restoreAsked;
  std::future<void> insideSeen = inside.get_future(), restoreAskedSeen = restoreAsked.get_future();
  // This hook runs on the importing thread, so waiting in it stops the import at exactly that
  // point.
  b.service.setInStagedDossier([&] {
    inside.set_value();
    restoreAskedSeen.wait();
  });
  std::optional<DiagexpImport> done;
  QString error;
  // An exception that escaped a std::thread would end the whole process, so it is caught here and
  // its text shown after the join.
  std::thread importing([&] {
    try {
      done = b.service.importPayload(payload, b.documents());
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
  });
  insideSeen.wait();
  {
    // The import writes its dossier while the restore holds every dossier of the window closed.
    const DossierDb::AllClosed closed;
    restoreAsked.set_value();
    // Joined inside the block, so the import has to finish while the dossiers are still held
    // closed; an import that waited for them to reopen would hang here.
    importing.join();
  }
  ASSERT_TRUE(done) << error.toStdString();
  const Mission m = *b.db.missions().byId(done->missionId);
  auto dossier = DossierDb::open(b.documents(), m.dossierPath);
  EXPECT_EQ(dossier->db().scalar("SELECT points_controle FROM diag_electricite").toString(), R"([{"code":"B1"}])");
}

TEST(DiagexpKeysTest, RecordKeysBecomeColumnNames) {
  // Only the names change: each capital becomes an underscore and a small letter, a name without
  // capitals stays, and values, null included, are left alone.
  EXPECT_EQ(DiagexpService::driftToJson(Json::parse(R"({"typeClient": 1, "dateRdv": null,
                                                       "adresseFacturationNumero": "3", "id": "x"})")),
            Json::parse(R"({"type_client": 1, "date_rdv": null, "adresse_facturation_numero": "3", "id": "x"})"));
}

}  // namespace

namespace {

// A bundle is read a slice at a time: a photo longer than a slice, and a Base64 text whose
// "/" another writer escaped, decode to their bytes.
TEST_F(DiagexpTest, PhotosAreDecodedAsTheyStream) {
  Machine b;
  // A picture with what a camera may append after it, and one sent with its slashes escaped.
  QByteArray big = kPhoto;
  // Adds 307 200 bytes. The pattern shifts by one every 256 bytes, so a piece that was dropped or
  // read twice while streaming would show in the comparison.
  for (int i = 0; i < 300 * 1024; ++i) big += char(i * 7 + i / 256);
  const QString file = b.main.docs.outside() + "/flux.diagexp";
  // JSON allows "/" to be written "\/". The Base64 of a JPEG begins with "/9j/", so there is
  // always a slash to escape here.
  writeBytes(file, R"({"mission": {"reference": "R"}, "client": {"nom": "X"}, "media_bundle": {"grande.jpg": ")" +
                       big.toBase64() + R"(", "barres.jpg": ")" + kPointPhoto.toBase64().replace("/", "\\/") + R"("}})");
  const QString id = b.service.importBundle(file, b.documents()).missionId;
  const QString folder = b.documents() + "/" + b.db.missions().byId(id)->dossierPath;
  EXPECT_EQ(readAll(folder + "/photos/grande.jpg"), big);
  EXPECT_EQ(readAll(folder + "/photos/barres.jpg"), kPointPhoto);
}

// The resident memory the process reached since the last reset, in bytes; -1 when the
// system does not say.
qint64 residentPeak() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // The kernel gives this peak in kB on a line such as "VmHWM:   5120 kB"; the name is cut off,
  // the first number is taken and multiplied by 1024.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

bool resetResidentPeak() {
  // On Linux, writing 5 to this file sets the peak back to the memory in use at that moment. It
  // fails where the file is absent or may not be written, and the test is then skipped.
  QFile refs("/proc/self/clear_refs");
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A file of the bundle is decoded a slice at a time: what memory holds meanwhile does not
// grow with the file.
TEST_F(DiagexpTest, AFileOfTheBundleIsHeldASliceAtATime) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory aside";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Tested in an inner #if because a compiler without __has_feature can't parse the call, even
  // behind a defined() on the same line.
  GTEST_SKIP() << "the sanitizer keeps freed memory aside";
#endif
#endif
  Machine b;
  const QString file = b.main.docs.outside() + "/lourd.diagexp";
  constexpr int kSlices = 1024;  // of 48 KiB: a 48 MiB document
  {
    // Written slice by slice so that the test doesn't hold the document either; the block closes
    // the file before the import reads it.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"mission": {"reference": "R"}, "client": {"nom": "X"}, "dossier_files": {"documents/plan.pdf": ")");
    // 48 KiB is a multiple of 3, so each slice encodes to 65 536 characters without padding and
    // the pieces join into one valid Base64 text. Another size could put "=" in the middle.
    QByteArray slice(48 * 1024, Qt::Uninitialized);
    for (int i = 0; i < kSlices; ++i) {
      for (int j = 0; j < slice.size(); ++j) slice[j] = char(i + j * 13);
      out.write(slice.toBase64());
    }
    out.write(R"("}})");
  }
  // Reset after the bundle is written, so that making it doesn't count towards the peak.
  if (!resetResidentPeak()) GTEST_SKIP() << "the system does not let the peak be reset";
  const qint64 before = residentPeak();
  const QString id = b.service.importBundle(file, b.documents()).missionId;
  const qint64 grown = residentPeak() - before;
  // The limit is 16 MiB, against 48 MiB for the document and 64 MiB for its Base64: holding either
  // one whole would go past it.
  EXPECT_LT(grown, qint64(16) << 20) << grown;
  EXPECT_EQ(QFileInfo(b.documents() + "/" + b.db.missions().byId(id)->dossierPath + "/documents/plan.pdf").size(),
            qint64(kSlices) * 48 * 1024);
}

}  // namespace

namespace {

// A power cut just after an import must not find the mission's row naming a folder whose
// files never reached the disk: the disk is written back once the folder is in place and
// before the rows are committed. A disk that fails then leaves nothing.
TEST_F(DiagexpTest, ImportedFilesReachTheDiskBeforeTheMissionIsCommitted) {
  Machine b;
  const QString file = b.main.docs.outside() + "/disque.diagexp";
  writeBytes(file, R"({"mission": {"reference": "R"}, "client": {"nom": "X"}, "media_bundle": {"p.jpg": ")" +
                       kPhoto.toBase64() + R"("}})");
  // A second connection sees only what has been committed, so it can tell from within the import
  // whether the mission's row is final yet.
  SqliteDb reader(b.main.path(), SqliteDb::OpenMode::ReadOnly);
  const auto missions = [&reader] { return reader.scalar("SELECT COUNT(*) FROM missions").toInt(); };

  // Replaces the flush with one that fails, at a point where the folder is already in place; the
  // rows and that folder must both go.
  b.service.setDiskFlush([](const QString&) { throw std::runtime_error("Écriture impossible sur le disque"); });
  EXPECT_THROW(b.service.importBundle(file, b.documents()), std::runtime_error);
  EXPECT_EQ(b.count("missions"), 0);
  EXPECT_EQ(b.count("clients"), 0);
  EXPECT_EQ(filesOutsideDatabase(b.documents()), QStringList());

  QStringList flushed;
  QByteArray photoAtFlush;
  // Starts at -1 so that a flush that never ran can't be taken for one that saw no missions.
  int missionsAtFlush = -1;
  b.service.setDiskFlush([&](const QString& documents) {
    flushed << documents;
    // Read from the mission's final folder, not from the staging area: the flush has to come after
    // the move to cover the files where they will stay.
    photoAtFlush = readAll(documents + "/dossiers/2025/R/photos/p.jpg");
    missionsAtFlush = missions();
  });
  const QString id = b.service.importBundle(file, b.documents()).missionId;
  // One flush for the whole import, given the Documents folder.
  EXPECT_EQ(flushed, QStringList{b.documents()});
  EXPECT_EQ(photoAtFlush, kPhoto);
  // None at the time of the flush and one after the import: the commit came second.
  EXPECT_EQ(missionsAtFlush, 0);
  EXPECT_EQ(missions(), 1);
  EXPECT_EQ(b.db.missions().byId(id)->dossierPath, QString("dossiers/2025/R"));
}

}  // namespace
