/*
 * Moves one fully populated mission between machines by bundle, full archive, comparative restore
 * and local network, and checks that it arrives unchanged. A machine is a temporary Documents
 * folder with its main database. The mission is seeded on the first one and reduced to a snapshot
 * of rows, files and report texts, in which ids and paths that may legitimately differ are mapped
 * back to the first machine's. Each path then runs twice, and the snapshot taken after each run
 * must equal the one taken before any move.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "data/db/drift_db.h"
#include "data/db/sql_json.h"
#include "data/dossier/dossier_db.h"
#include "features/localsend/local_send_device.h"
#include "features/missions/exports/diagexp_service.h"
#include "features/rapports/report_context.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/word_reports.h"
#include "services/backup_compare_service.h"
#include "services/backup_service.h"
#include "services/mission_contents.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"
#include "support/report_dossier.h"
#include "support/test_files.h"
#include "support/wait_for.h"

namespace {

const char* const kStampA = "2026-03-05T09:00:00.000000Z";

// One machine: its Documents folder and main database.
struct Machine {
  // Declared before db because db opens the file at main's path. Members are destroyed in reverse
  // order, so the connection closes before the fixture goes.
  std::unique_ptr<MainDbFixture> main = std::make_unique<MainDbFixture>();
  std::unique_ptr<DriftDb> db = std::make_unique<DriftDb>(main->path());
  // The database sits one folder below Documents, hence the step up from its directory.
  QString documents() const { return QDir::cleanPath(QFileInfo(main->path()).absolutePath() + "/.."); }
  // The table name is joined into the SQL text, so pass only fixed names.
  int count(const QString& table) { return db->db().scalar("SELECT COUNT(*) FROM " + table).toInt(); }
  // After a full restore has replaced its database file.
  void reopen() { db = std::make_unique<DriftDb>(main->path()); }
};

// The report fixture's mission with everything a mission holds: two properties, the
// profile with its certificate and insurance, a sketch, a laser plan, printed reports.
QString seedMission(Machine& m) {
  // The files are written at the same relative paths that the rows below store, so that each path
  // has real bytes to carry.
  const QString docs = m.documents();
  test_files::write(docs + "/diagnostiqueur_pdfs/cert_gaz_1.pdf", "%PDF-1.4 certificat gaz");
  test_files::write(docs + "/diagnostiqueur_pdfs/assurance_2.pdf", "%PDF-1.4 attestation RC");
  // Belongs to the user and not to the mission: bundles and transfers are expected to leave it
  // behind and to name it in their result.
  test_files::write(docs + "/Modeles/gaz.docx", "modele gaz de l'utilisateur");
  const QString dir = QString(ReportDossier::kDir);
  test_files::write(docs + "/" + dir + "/rapports/Rapport_Gaz.pdf", "%PDF-1.4 rapport imprimé");
  test_files::write(docs + "/" + dir + "/rapports/Rapport_Gaz.docx", "word imprimé");
  SqliteDb& db = m.db->db();
  // Both pdf_uri values are relative to Documents and match the two PDFs written above, which is
  // how the snapshot finds the profile's files.
  db.execute(
      "INSERT INTO diagnostiqueur (id, updated_at, nom, prenom, raison_sociale, siret, certifications_json, "
      "assurance_json) VALUES ('d1', ?, 'Durand', 'Marie', 'Diag Conseil', '12345678900011', ?, ?)",
      {kStampA,
       R"([{"type":"Gaz","numero_certificat":"CERT-118","date_expiration":"2029-01-31","pdf_uri":"diagnostiqueur_pdfs/cert_gaz_1.pdf"}])",
       R"({"compagnie":"Hiscox","numero_contrat":"RC-778","date_fin":"2026-12-31","pdf_uri":"diagnostiqueur_pdfs/assurance_2.pdf"})"});
  db.execute(
      "INSERT INTO clients (id, updated_at, nom, prenom, adresse_facturation_numero, adresse_facturation_rue, "
      "code_postal, ville, telephones) VALUES ('c1', ?, 'Martin', 'Jean', '3', 'place Bellecour', '69002', 'Lyon', ?)",
      {kStampA, R"([{"type":"mobile","valeur":"0612345678","principal":true}])"});
  db.execute(
      "INSERT INTO biens (id, updated_at, client_id, type_bien, annee_construction, adresse_numero, adresse_rue, "
      "code_postal, ville) VALUES ('b1', ?, 'c1', 'Appartement', 1975, '8', 'quai Saint-Vincent', '69001', 'Lyon'), "
      "('b2', ?, 'c1', 'Cave', 1975, '8', 'quai Saint-Vincent', '69001', 'Lyon')",
      {kStampA, kStampA});
  // The mission names its two properties inside the biens JSON, so renewed property ids have to be
  // replaced within that text as well as in the id columns.
  db.execute(
      "INSERT INTO missions (id, updated_at, client_id, reference, statut, date_rdv, biens, dossier_path) VALUES "
      "('m1', ?, 'c1', '2026-0042', 'Terminée', '2026-03-05', ?, ?)",
      {kStampA,
       R"([{"bien_id":"b1","diagnostics":["Gaz","Électricité"],"prix_ht":150.0},{"bien_id":"b2","diagnostics":["Amiante"],"prix_ht":90.0}])",
       dir});
  db.execute("INSERT INTO croquis (id, mission_id, bien_id, titre, created_at, updated_at) VALUES "
             "('k1', 'm1', 'b1', 'RDC', ?, ?)",
             {kStampA, kStampA});
  db.execute("INSERT INTO croquis_annotations (id, croquis_id, diag_type, type_element, donnees_json, created_at, "
             "updated_at) VALUES ('a1', 'k1', 'BASE', 'PATH', ?, ?, ?), ('a2', 'k1', 'BASE', 'TEXT', ?, ?, ?)",
             {R"({"d":"M100,100 L500,100 L500,400 L100,400 L100,100"})", kStampA, kStampA,
              R"({"x":300,"y":250,"text":"Cuisine"})", kStampA, kStampA});
  db.execute("INSERT INTO metre_niveaux (id, updated_at, bien_id, nom) VALUES ('n1', ?, 'b1', 'RDC')", {kStampA});
  // The outline is a 5.4 by 4.5 rectangle, which agrees with the stored floor area of 24.3.
  db.execute("INSERT INTO metre_pieces (id, updated_at, niveau_id, nom, vertices_json, closed, surface_sol) VALUES "
             "('p1', ?, 'n1', 'Séjour', '[[0,0],[5.4,0],[5.4,4.5],[0,4.5]]', 1, 24.3)",
             {kStampA});
  db.execute("INSERT INTO plan_assemblies (id, updated_at, mission_id, bien_id, placements_json) VALUES "
             "('pa1', ?, 'm1', 'b1', '[{\"niveau_id\":\"n1\",\"x\":0,\"y\":0}]')",
             {kStampA});
  // These rows hold full paths under this machine's Documents. They are the reason the snapshot
  // brings file_uri to one form before comparing.
  for (const auto& [id, name, format] : {std::tuple{"g1", "Rapport_Gaz.pdf", "pdf"}, {"g2", "Rapport_Gaz.docx", "docx"}})
    db.execute("INSERT INTO documents_generes (id, updated_at, mission_id, bien_id, type_document, label, file_uri, "
               "file_size, format, created_at) VALUES (?, ?, 'm1', 'b1', 'rapport', 'Rapport Gaz', ?, 10, ?, ?)",
               {id, kStampA, docs + "/" + dir + "/rapports/" + name, format, kStampA});
  // Fills the survey database that lives in the mission's own folder, then closes it so that later
  // steps open it afresh.
  ReportDossier dossier(DossierDb::open(docs, dir), docs);
  dossier.fillAll();
  dossier.dossier()->close();
  return "m1";
}

// Everything a mission is, as text that does not depend on where it lives: rows, files,
// and the Word data and printed page of every report.
struct Snapshot {
  // Keyed by "main." or "dossier." plus the table name, so a table present in both databases keeps
  // two separate entries.
  std::map<QString, QStringList> rows;
  std::map<QString, QByteArray> files;
  // Keyed by "word." or "pdf." plus the report key, since most reports are built in both forms.
  std::map<QString, QString> reports;
};

// Renewed ids back to the first machine's, the folder and Documents to placeholders.
struct Renaming {
  // The key is the id on the receiving machine and the value the first machine's id, so replacing
  // key by value leads back to the original.
  QHash<QString, QString> ids;
  QStringList documents;  // a restored database keeps the first machine's full paths
  QString folder;
  // Works on the whole text rather than on chosen columns, so ids and paths buried in JSON values
  // or in report pages are mapped too.
  QString text(QString s) const {
    for (auto it = ids.begin(); it != ids.end(); ++it) s.replace(it.key(), it.value());
    for (const QString& d : documents) s.replace(d, QStringLiteral("<Documents>"));
    s.replace(folder, QStringLiteral("<dossier>"));
    return s;
  }
};

// A transfer also records, on both sides, to which device the mission was handed.
const QStringList kBookkeeping = {"updated_at",      "sync_status",       "server_id",     "dossier_path",
                                  "owner_device_id", "owner_device_name", "transferred_at"};

QString rowText(const SqlRow& row, const Renaming& r) {
  Json j = rowToJson(row);
  for (const QString& column : kBookkeeping) j.erase(column.toStdString());
  return r.text(json::dump(j));
}

// Main rows keep the order mainRows returns, the same order renaming uses to pair them. The
// mission's folder is read from its row, because a received mission may live in another one.
Snapshot snapshot(Machine& m, const QString& missionId, const Renaming& r) {
  Snapshot s;
  const MissionContents::MainRows main = MissionContents::mainRows(m.db->db(), missionId);
  const QString folder = m.db->db().scalar("SELECT dossier_path FROM missions WHERE id = ?", {missionId}).toString();
  for (const auto& [table, rows] : main.tables)
    for (SqlRow row : rows) {
      // A report record names its file by full path here, relative to the folder when received.
      for (size_t i = 0; i < row.names.size(); ++i)
        if (table == "documents_generes" && row.names[i] == "file_uri")
          row.values[i] = MissionContents::reportFile(m.documents(), folder, row.values[i].toString());
      s.rows["main." + table] << rowText(row, r);
    }
  auto dossier = DossierDb::open(m.documents(), folder);
  for (const QString& table : MissionContents::dossierTables(dossier->db())) {
    QStringList rows;
    for (const SqlRow& row : dossier->db().select("SELECT * FROM " + table)) rows << rowText(row, r);
    // The query states no order, so rows are sorted by their text after renaming. Sorting raw rows
    // could order them differently when ids were renewed.
    rows.sort();
    s.rows["dossier." + table] = rows;
  }
  for (const QString& file : MissionContents::dossierFiles(dossier->dir()))
    s.files[file] = test_files::read(dossier->dir() + "/" + file);
  // front() on an empty list is undefined, so a mission without a profile adds no profile files.
  if (!main.of("diagnostiqueur").empty())
    for (const QString& pdf : MissionContents::profilePdfs(rowToJson(main.of("diagnostiqueur").front())))
      s.files[pdf] = test_files::read(m.documents() + "/" + pdf);

  const std::optional<ReportRecords> records = buildReportContext(*m.db, missionId);
  // An ASSERT cannot be used in a function that returns a value. The early return leaves the
  // reports empty, which the comparison then shows as missing.
  EXPECT_TRUE(records.has_value());
  if (!records) return s;
  // Holds pointers to both databases, so the dossier has to stay open until the last report is
  // built.
  const ReportInputs in{missionId, *records, &dossier->db(), m.db.get(), m.documents()};
  // The two lists differ by one key: termites is built here only as Word data, and hap below only
  // as a printed page. Seven of each make the 14 reports the test expects.
  for (const char* key : {"electricite", "gaz", "amiante", "plomb", "dpe", "termites", "mesurage"})
    if (const auto word = buildWordReportSource(key, false, in)) s.reports[QString("word.") + key] = r.text(json::dump(word->context));
  for (const char* key : {"electricite", "gaz", "amiante", "plomb", "dpe", "hap", "mesurage"})
    if (const auto page = buildReportSource(key, QString(), in)) s.reports[QString("pdf.") + key] = r.text(page->html);
  dossier->close();
  return s;
}

// The ids a path renewed: rows of each main table paired in their order.
Renaming renaming(Machine& before, const QString& beforeId, Machine& after, const QString& afterId) {
  Renaming r;
  // Both machines' folders are replaced, because after a restore the receiving database can still
  // contain paths of the first one.
  r.documents = QStringList{after.documents(), before.documents()};
  r.folder = after.db->db().scalar("SELECT dossier_path FROM missions WHERE id = ?", {afterId}).toString();
  const MissionContents::MainRows a = MissionContents::mainRows(before.db->db(), beforeId);
  const MissionContents::MainRows b = MissionContents::mainRows(after.db->db(), afterId);
  for (const auto& [table, rows] : b.tables) {
    const std::vector<SqlRow>& old = a.of(table);
    // Pairing goes by position, so it relies on mainRows giving matching rows in the same order on
    // both sides. Surplus rows are left unpaired and then show up as differences.
    for (size_t i = 0; i < rows.size() && i < old.size(); ++i) {
      const QString from = rows[i].value("id").toString(), to = old[i].value("id").toString();
      // Only changed ids are kept. If client c1 arrived as x9, the entry x9 to c1 also restores
      // the client_id of the mission and its properties.
      if (from != to) r.ids.insert(from, to);
    }
  }
  return r;
}

// The path name goes into each message, since one test runs all the paths. A failed ASSERT leaves
// only this function, so the caller carries on with the next step.
void expectSame(const Snapshot& before, const Snapshot& after, const char* path) {
  for (const auto& [table, rows] : before.rows) {
    const auto it = after.rows.find(table);
    ASSERT_NE(it, after.rows.end()) << path << " " << table.toStdString();
    EXPECT_EQ(it->second, rows) << path << " " << table.toStdString();
  }
  // Each table of the first snapshot was found above, so equal counts mean that no extra table
  // appeared.
  EXPECT_EQ(after.rows.size(), before.rows.size()) << path;
  // Names are compared as whole lists first, so a failure shows which file is missing or extra.
  QStringList names, namesAfter;
  for (const auto& [name, bytes] : before.files) names << name;
  for (const auto& [name, bytes] : after.files) namesAfter << name;
  EXPECT_EQ(namesAfter, names) << path;
  for (const auto& [name, bytes] : before.files)
    if (after.files.count(name)) EXPECT_EQ(after.files.at(name), bytes) << path << " " << name.toStdString();
  for (const auto& [name, text] : before.reports) {
    ASSERT_TRUE(after.reports.count(name)) << path << " " << name.toStdString();
    EXPECT_EQ(after.reports.at(name), text) << path << " " << name.toStdString();
  }
}

class MissionRoundTripTest : public ::testing::Test {
 protected:
  // One fixed instant for the whole test, so whatever is read from Clock is the same in each
  // snapshot.
  void SetUp() override { Clock::setFixed(QDateTime(QDate(2026, 3, 9), QTime(10, 0, 0))); }
  void TearDown() override { Clock::setNow({}); }
};

// Every way of moving a mission gives it back whole: the survey rows, the main rows, the
// files and what every report states are those of the first machine (ids and folder
// aside); moving it a second time changes nothing.
TEST_F(MissionRoundTripTest, EveryPathGivesTheMissionBackWhole) {
  Machine a;
  const QString missionId = seedMission(a);
  // The reference snapshot needs no id mapping, only its own Documents and folder turned into the
  // placeholders.
  const Snapshot before = snapshot(a, missionId, Renaming{{}, {a.documents()}, QString(ReportDossier::kDir)});
  // Guards against an empty comparison: if the seed or the snapshot gathered nothing, two empty
  // sides would agree and the test would prove nothing.
  ASSERT_EQ(before.rows.at("main.biens").size(), 2);
  ASSERT_EQ(before.rows.at("main.croquis_annotations").size(), 2);
  ASSERT_FALSE(before.rows.at("dossier.termites_parties_non_visitees").isEmpty());
  ASSERT_FALSE(before.rows.at("dossier.pieces").isEmpty());
  ASSERT_EQ(before.reports.size(), 14u);

  const auto bundle = [&] {
    auto dossier = DossierDb::open(a.documents(), ReportDossier::kDir);
    const DiagexpExport out =
        DiagexpService::write(DiagexpService(*a.db).collect(a.documents(), *dossier, *a.db->missions().byId(missionId)),
                              a.documents());
    // The user's Word template stays, and is named.
    EXPECT_EQ(out.leftBehind.join(", ").toStdString(), "modèle Word gaz.docx");
    return out.path;
  };
  // Bundle and archive are both made before any path runs. One path imports into this same
  // machine, and its copy must not end up in what the others receive.
  const QString bundleFile = bundle();
  const QString archive = BackupService(a.documents()).createBackupZip();

  struct Path {
    const char* name;
    // The pointer does not own the machine: it is either a, or the one held by b, which stays
    // alive until the next run replaces it.
    std::function<std::pair<Machine*, QString>()> run;  // where the mission landed, its id
    std::function<void(Machine&)> again;                // the second pass
  };
  std::unique_ptr<Machine> b;
  // The id comes from the import result, because a bundle may arrive under a new one. The other
  // paths are expected to keep missionId.
  const auto importInto = [&](Machine& m) {
    const DiagexpImport done = DiagexpService(*m.db).importBundle(bundleFile, m.documents());
    EXPECT_EQ(done.notCarried.join(", ").toStdString(), "modèle Word gaz.docx") << done.message().toStdString();
    return done.missionId;
  };
  const auto compareInto = [&](Machine& m) {
    BackupCompareService service(*m.db, m.documents());
    const BackupComparison c = service.compare(archive);
    RestoreSelection selection;
    // Only entries the comparison lists as added are selected, which is enough for a device that
    // starts empty.
    for (const EntityDiff& e : c.diagnostiqueurs.added) selection.diagnostiqueurs.insert(e.id);
    for (const EntityDiff& e : c.clients.added) selection.clients.insert(e.id);
    for (const EntityDiff& e : c.missions.added) selection.missions.insert(e.id);
    const RestoreOutcome outcome = service.applyRestore(c, selection);
    EXPECT_TRUE(outcome.withoutDossier.isEmpty());
    return c;
  };
  // Over the local network, from this device's screen to another's, on 127.0.0.1.
  const auto sendOver = [&](Machine& to) {
    // The rows travel as JSON. They are read at call time, so each call sends the sender's current
    // state.
    Json mission = Json::array(), clients = Json::array(), biens = Json::array();
    for (const SqlRow& r : a.db->db().select("SELECT * FROM missions WHERE id = ?", {missionId}))
      mission.push_back(rowToJson(r));
    for (const SqlRow& r : a.db->db().select("SELECT * FROM clients WHERE id = 'c1'")) clients.push_back(rowToJson(r));
    for (const SqlRow& r : a.db->db().select("SELECT * FROM biens ORDER BY id")) biens.push_back(rowToJson(r));
    return sendOverLoopback(*a.db, a.documents(), *to.db, to.documents(), mission.at(0), clients, biens);
  };
  std::vector<Path> paths = {
      {"bundle onto an empty device",
       [&] {
         b = std::make_unique<Machine>();
         return std::pair{b.get(), importInto(*b)};
       },
       [&](Machine& m) {
         // Counted before the second import, so that importing again must reuse the client and the
         // profile instead of adding them twice.
         const int clients = m.count("clients"), profiles = m.count("diagnostiqueur");
         importInto(m);
         EXPECT_EQ(m.count("clients"), clients);
         EXPECT_EQ(m.count("diagnostiqueur"), profiles);
       }},
      {"bundle onto the same device", [&] { return std::pair{&a, importInto(a)}; },
       [&](Machine& m) {
         const int clients = m.count("clients"), profiles = m.count("diagnostiqueur");
         importInto(m);
         EXPECT_EQ(m.count("clients"), clients);
         EXPECT_EQ(m.count("diagnostiqueur"), profiles);
       }},
      {"full archive onto an empty device",
       [&] {
         b = std::make_unique<Machine>();
         // The restore replaces the database file, so the connection is closed first and a new one
         // opened afterwards.
         b->db.reset();
         BackupService(b->documents()).fullRestore(archive, {});
         b->reopen();
         return std::pair{b.get(), missionId};
       },
       [&](Machine& m) {
         m.db.reset();
         BackupService(m.documents()).fullRestore(archive, {});
         m.reopen();
       }},
      {"comparative restore from a full archive onto an empty device",
       [&] {
         b = std::make_unique<Machine>();
         compareInto(*b);
         return std::pair{b.get(), missionId};
       },
       [&](Machine& m) {
         // The second pass restores nothing: comparing again must find no difference left between
         // the device and the archive.
         const BackupComparison c = BackupCompareService(*m.db, m.documents()).compare(archive);
         EXPECT_TRUE(c.missions.isEmpty() && c.clients.isEmpty() && c.diagnostiqueurs.isEmpty());
       }},
      // Last: the sender marks its mission as handed over.
      {"local network onto an empty device",
       [&] {
         b = std::make_unique<Machine>();
         const TransferMergeResult r = sendOver(*b);
         EXPECT_TRUE(r.whole && r.missionAdded && r.profileWritten);
         EXPECT_EQ(r.notCarried.join(", ").toStdString(), "modèle Word gaz.docx");
         // The receiving device had no earlier copy of the mission, so no previous folder is to be
         // reported.
         EXPECT_TRUE(r.previousFolder.isEmpty());
         return std::pair{b.get(), missionId};
       },
       [&](Machine& m) {
         const int clients = m.count("clients"), profiles = m.count("diagnostiqueur");
         // The second sending goes to a device that already holds the mission, and must not
         // duplicate its client or profile.
         sendOver(m);
         EXPECT_EQ(m.count("clients"), clients);
         EXPECT_EQ(m.count("diagnostiqueur"), profiles);
       }},
  };
  for (const Path& path : paths) {
    const auto [machine, id] = path.run();
    // The mapping is built from the rows as they stand after this run, then applied to the same
    // rows.
    const Snapshot after = snapshot(*machine, id, renaming(a, missionId, *machine, id));
    expectSame(before, after, path.name);
    path.again(*machine);
    // The mapping is worked out again because the second pass may have renewed ids or moved the
    // folder. The mission is still looked up by the id of the first pass.
    const Snapshot second = snapshot(*machine, id, renaming(a, missionId, *machine, id));
    // Compared with the original rather than with the first pass, so small losses cannot add up
    // unseen.
    expectSame(before, second, path.name);
  }
}

}  // namespace
