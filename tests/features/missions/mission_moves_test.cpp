// Moving a mission between copies of the program, through the real services: two imports
// at once, a machine restored from a full archive sending on, a client found here, moves
// cut by a kill and settled at the next start, the Word templates left behind.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <thread>
#include <unistd.h>

#include "data/db/drift_db.h"
#include "data/db/sql_json.h"
#include "data/dossier/dossier_db.h"
#include "features/localsend/local_send_device.h"
#include "features/missions/exports/diagexp_service.h"
#include "services/backup_compare_service.h"
#include "services/backup_service.h"
#include "services/mission_contents.h"
#include "services/move_journal.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"
#include "support/unreadable_pictures.h"
#include "support/wait_for.h"
#include "support/zip_contents.h"

// Named: the test files of a program are compiled together.
namespace mission_moves {
namespace {

// Both stamps have the same width and layout, so they sort by date even as text. Seeded rows carry
// this one unless told otherwise; kStampB, two days later, marks what was edited or saved
// afterwards.
const char* const kStampA = "2026-03-05T09:00:00.000000Z";
const char* const kStampB = "2026-03-07T09:00:00.000000Z";
// The two-imports case seeds two different missions with this one reference and folder, so the
// machine that takes both has to find a second folder for one of them.
const char* const kReference = "2026-0042";
const char* const kFolder = "dossiers/2026/2026-0042";

// One copy of the program: its Documents folder and main database.
struct Machine {
  // Members are built in this order and destroyed in reverse: the fixture gives the path before
  // the connection opens, and the connection closes before the fixture goes.
  std::unique_ptr<MainDbFixture> main = std::make_unique<MainDbFixture>();
  std::unique_ptr<DriftDb> db = std::make_unique<DriftDb>(main->path());
  // The database sits one folder below Documents, so the path climbs one level and cleanPath folds
  // the "..": /tmp/x/SQLite/tarvelinko.db gives /tmp/x. It needs the fixture alone, so it still
  // works while db is reset.
  QString documents() const { return QDir::cleanPath(QFileInfo(main->path()).absolutePath() + "/.."); }
  // Fetched anew on each call. A reference kept across reopen() would belong to the connection
  // just destroyed.
  SqliteDb& sql() { return db->db(); }
  // After another connection (or a restore) wrote the file.
  void reopen() { db = std::make_unique<DriftDb>(main->path()); }
  // A null variant turns into an empty string here and into 0 in count(), so these helpers cannot
  // tell NULL from empty text or from zero.
  QString value(const QString& query, const QVariantList& params = {}) { return sql().scalar(query, params).toString(); }
  int count(const QString& query, const QVariantList& params = {}) { return sql().scalar(query, params).toInt(); }
  QString folderOf(const QString& missionId) {
    // Read from the row rather than taken as kFolder, because a mission that arrives where that
    // folder is taken is placed elsewhere.
    return value("SELECT dossier_path FROM missions WHERE id = ?", {missionId});
  }
  // Every file of a mission's folder but its database, with its bytes.
  std::map<QString, QByteArray> files(const QString& missionId) {
    // Keyed by the path inside the mission's folder, so comparing the maps of two machines with ==
    // checks names and bytes at once, wherever each machine keeps the folder.
    std::map<QString, QByteArray> out;
    const QString dir = documents() + "/" + folderOf(missionId);
    for (const QString& f : MissionContents::dossierFiles(dir)) out[f] = test_files::read(dir + "/" + f);
    return out;
  }
  // The file each report record names here, with its bytes ("" when it names none here).
  QString reports(const QString& missionId) {
    QStringList out;
    // Sorted by label so that the joined text can be compared between machines. Rows with a
    // deleted_at are not filtered out, which is why the case that withdraws a report counts with a
    // query of its own.
    for (const SqlRow& r : sql().select("SELECT label, file_uri FROM documents_generes WHERE mission_id = ? "
                                        "ORDER BY label",
                                        {missionId})) {
      // The record may hold a full path from the machine that printed the report. Giving this
      // machine's Documents and mission folder makes the lookup answer for here, which the
      // restored-archive case depends on.
      const QString file = MissionContents::reportFile(documents(), folderOf(missionId), r.value("file_uri").toString());
      out << r.value("label").toString() + " = " + QString::fromUtf8(test_files::read(file));
    }
    return out.join(", ");
  }
};

// A mission as the program records it: its client, its folder with its dossier, photos
// and printed reports, the report records naming their files by full path.
void seedMission(Machine& m, const QString& id, const QByteArray& photoSeed, const char* stamp = kStampA) {
  const QString docs = m.documents();
  const QString dir = docs + "/" + kFolder;
  // Real pictures (a transfer decodes them), of a size the seed gives.
  for (int i = 0; i < 4; ++i)
    test_files::write(dir + QString("/photos/p%1.jpg").arg(i), jpegBytes({8 + i, 8 + int(photoSeed.size() % 64)}));
  // The text and the two reports carry the seed itself, while the pictures depend on its length
  // alone: "photo" has 5 bytes, so their second dimension is 8 + 5 % 64 = 13. Seeds of equal
  // length would give identical pictures.
  test_files::write(dir + "/documents/notes.txt", photoSeed);
  test_files::write(dir + "/rapports/Rapport_Gaz.pdf", "%PDF-1.4 rapport gaz " + photoSeed);
  test_files::write(dir + "/rapports/Rapport_Elec.pdf", "%PDF-1.4 rapport elec " + photoSeed);
  // Opened and closed at once, so that the folder has its dossier database before the rows below
  // point to it and no connection stays open on it.
  DossierDb::open(docs, kFolder)->close();
  SqliteDb& db = m.sql();
  // The client's id is fixed, so a second mission seeded on the same machine keeps the row already
  // there instead of failing on it.
  db.execute(
      "INSERT OR IGNORE INTO clients (id, updated_at, nom, prenom, adresse_facturation_numero, adresse_facturation_rue, "
      "code_postal, ville, telephones) VALUES ('c1', ?, 'Martin', 'Jean', '3', 'place Bellecour', '69002', 'Lyon', ?)",
      {kStampA, R"([{"type":"mobile","valeur":"06 12 34 56 78","principal":true}])"});
  // The stamp parameter reaches this row alone; the client and the report records stay at kStampA.
  // A mission can thus look newer than another copy without its reports changing date.
  db.execute("INSERT INTO missions (id, updated_at, client_id, reference, statut, date_rdv, biens, dossier_path) "
             "VALUES (?, ?, 'c1', ?, 'Terminée', '2026-03-05', '[]', ?)",
             {id, stamp, kReference, kFolder});
  // Record ids are the mission's id plus a suffix, so "m1" gives m1g1 and m1g2, and a later case
  // can add m1g3 without a clash. The recorded size is a fixed 10, not the length of the file.
  for (const auto& [doc, name] : {std::pair{"g1", "Rapport_Gaz.pdf"}, {"g2", "Rapport_Elec.pdf"}})
    db.execute("INSERT INTO documents_generes (id, updated_at, mission_id, type_document, label, file_uri, file_size, "
               "format, created_at) VALUES (?, ?, ?, 'rapport', ?, ?, 10, 'pdf', ?)",
               {id + doc, kStampA, id, name, dir + "/rapports/" + name, kStampA});
}

// Collects from the main database and the dossier together, so the dossier stays open until the
// bundle is written. The mission must exist: the lookup's result is dereferenced unchecked. The
// bundle is written under the machine's own Documents.
DiagexpExport exportBundle(Machine& m, const QString& missionId) {
  auto dossier = DossierDb::open(m.documents(), m.folderOf(missionId));
  DiagexpExport out = DiagexpService::write(
      DiagexpService(*m.db).collect(m.documents(), *dossier, *m.db->missions().byId(missionId)), m.documents());
  dossier->close();
  return out;
}

// From one device's transfer service to another's, on 127.0.0.1.
TransferMergeResult sendOver(DriftDb& from, const QString& fromDocuments, const QString& missionId, DriftDb& to,
                             const QString& toDocuments, const std::function<void(LocalSendOptions&)>& receiverSetup = {}) {
  // The whole row is sent as JSON. The mission must be in the sender's database, since the result
  // is dereferenced without a test.
  const Json mission = rowToJson(*from.db().selectOne("SELECT * FROM missions WHERE id = ?", {missionId}));
  Json clients = Json::array();
  // At most the mission's own client goes along; when no row has that id the array stays empty and
  // the mission is sent without one.
  for (const SqlRow& r : from.db().select("SELECT * FROM clients WHERE id = ?", {json::text(mission, "client_id")}))
    clients.push_back(rowToJson(r));
  // receiverSetup acts on the receiving side's options. The child program uses it to plant its
  // kill in the receiver while the sender runs as usual.
  return sendOverLoopback(from, fromDocuments, to, toDocuments, mission, clients, Json::array(), receiverSetup);
}
// For two complete machines. The other overload takes bare databases and folders because the child
// program has no Machine, just the paths it was given.
TransferMergeResult sendOver(Machine& from, const QString& missionId, Machine& to) {
  return sendOver(*from.db, from.documents(), missionId, *to.db, to.documents());
}

// A point one thread waits for until another opens it (once or more).
class Gate {
 public:
  // A promise can be set once and throws the second time. Threads here open a gate at their
  // meeting point and again on their way out, so call_once turns the repeat into a no-op.
  void open() {
    std::call_once(once_, [this] { promise_.set_value(); });
  }
  // Returns at once when the gate is already open, so it does not matter which thread arrives
  // first.
  void wait() { future_.wait(); }

 private:
  std::once_flag once_;
  std::promise<void> promise_;
  // Must stay declared after promise_, from which it is initialised. A shared_future lets several
  // threads wait on the same gate.
  std::shared_future<void> future_ = promise_.get_future().share();
};

// ---- moves cut by a kill, in a child program

QStringList hiddenLeftovers(const QString& docs) {
  // Gathers the paths, relative to Documents, of what a cut move may leave: the three staging
  // folders and the unfinished files in backups. An empty list is what the cases expect once the
  // cleaning has run.
  QStringList out;
  for (const char* dir :
       {MissionContents::kImportStaging, MissionContents::kCompareStaging, MissionContents::kTransferStaging})
    if (QFileInfo::exists(docs + "/" + dir)) out << dir;
  // Hidden is needed for names that start with a dot. A finished "x.zip" is not listed, since the
  // test looks for ".zip." with something after it, as in "x.zip.part".
  for (const QString& name : QDir(docs + "/backups").entryList(QDir::Files | QDir::Hidden))
    if (name.contains(".zip.") || name.startsWith(".backup_db")) out << "backups/" + name;
  return out;
}

// Runs one move in a child that kills itself at the move's hook; true when it was killed.
bool killedChild(const char* move, const QString& docs, const QString& input) {
  QProcess child;
  // Starts from the parent's environment so that the child finds its libraries and settings as the
  // parent did; the three added variables tell it what to do.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TARVELINKO_MOVE", move);
  env.insert("TARVELINKO_MOVE_DOCS", docs);
  env.insert("TARVELINKO_MOVE_INPUT", input);
  child.setProcessEnvironment(env);
  // The child is this same test program, limited to the one test that reads those variables. A
  // separate process is needed because SIGKILL would end the parent and its remaining cases too.
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MissionMovesChild.CutByKill", "--gtest_brief=1"});
  // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return void.
  EXPECT_TRUE(child.waitForStarted(30000));
  EXPECT_TRUE(child.waitForFinished(120000));
  // Death by a signal is reported as CrashExit. A child that ends by itself, even with a failed
  // test, counts as not killed; the failure is recorded here, so callers simply return on false.
  const bool killed = child.exitStatus() == QProcess::CrashExit;
  EXPECT_TRUE(killed) << move << ": " << child.readAll().toStdString();
  return killed;
}

// SIGKILL cannot be caught, so no destructor, rollback or exit handler runs and the disk stays
// exactly as it was at the hook.
[[noreturn]] void die() {
  ::kill(::getpid(), SIGKILL);
  // Keeps the promise of [[noreturn]] should kill() ever come back.
  std::abort();
}

// Every mission of the archive's comparison, ticked.
RestoreSelection allMissions(const BackupComparison& c) {
  // Takes both the missions missing here and those that differ. A mission the comparison puts in
  // neither list is not ticked.
  RestoreSelection selection;
  for (const EntityDiff& e : c.missions.added) selection.missions.insert(e.id);
  for (const Conflict& e : c.missions.conflicts) selection.missions.insert(e.id);
  return selection;
}

}  // namespace

// The child's side: the move it is told, killed at its hook.
TEST(MissionMovesChild, CutByKill) {
  const QString move = qEnvironmentVariable("TARVELINKO_MOVE");
  // In an ordinary run of the whole program the variable is unset and this test is skipped; it
  // acts only when killedChild() starts it.
  if (move.isEmpty()) GTEST_SKIP() << "run by MissionMovesTest";
  const QString docs = qEnvironmentVariable("TARVELINKO_MOVE_DOCS");
  const QString input = qEnvironmentVariable("TARVELINKO_MOVE_INPUT");
  DriftDb db(docs + "/SQLite/tarvelinko.db");
  if (move == "import") {
    // Its folder in place, its rows not yet committed.
    DiagexpService service(db);
    // Standing in for the disk flush, the hook kills at its first call, whatever path it is given.
    service.setDiskFlush([](const QString&) { die(); });
    service.importBundle(input, docs);
  } else if (move == "compare-reading" || move == "compare-placing") {
    BackupCompareService service(db, docs);
    // Compared before a hook is set, so the kill falls inside applyRestore() and not in the
    // comparison that prepares it.
    const BackupComparison c = service.compare(input);
    if (move == "compare-reading")
      service.setProgress([](const QString& phase, int done, int) {
        // Waits for the second step of the checking phase, so that at least one item has been
        // handled and there is something for the next start to clear.
        if (phase.startsWith("Vérification") && done >= 2) die();
      });
    else
      service.setDiskFlush([](const QString&) { die(); });
    service.applyRestore(c, allMissions(c));
  } else if (move == "transfer") {
    // Received from the device whose Documents is the input: its folder in place, its rows
    // not yet committed.
    DriftDb from(input + "/SQLite/tarvelinko.db");
    // The sender's database is opened straight from the parent's machine, and the mission's id is
    // fixed to the "m1" that the parent seeds. The hook is on the receiver, so it is the receiving
    // copy that is cut.
    sendOver(from, input, "m1", db, docs, [](LocalSendOptions& o) { o.diskFlush = [](const QString&) { die(); }; });
  } else if (move == "archive") {
    // Killed at the first progress report above one half, with the archive begun but not finished.
    BackupService(docs).createBackupZip([](double fraction) {
      if (fraction > 0.5) die();
      return true;
    });
  }
  // Reached when a hook never fired or the move's name is unknown. The child then exits normally,
  // which killedChild() reports as a failure.
  ADD_FAILURE() << "not killed";
}

class MissionMovesTest : public ::testing::Test {
 protected:
  // The fixed time, 9 March 2026, is later than both stamps. It holds for this process alone: the
  // child runs its test without this fixture and keeps the real clock.
  void SetUp() override { Clock::setFixed(QDateTime(QDate(2026, 3, 9), QTime(10, 0, 0))); }
  // The clock is shared by the whole program, so the replacement is removed before the next test.
  void TearDown() override { Clock::setNow({}); }
};

// One table of scenarios run in sequence, each building its own machines so that none depends on
// what another left. An ASSERT inside a case returns from that case's lambda and the next ones
// still run.
TEST_F(MissionMovesTest, EveryMoveBringsTheMissionWholeOrNothing) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"two imports at once, each held where the other stages",
       [] {
         // Two devices' missions of the same reference, with photos of their own.
         Machine a1, a2, b;
         seedMission(a1, "m1", "premier");
         seedMission(a2, "m2", "second");
         const QString first = exportBundle(a1, "m1").path, second = exportBundle(a2, "m2").path;
         // The first import opens holding from inside its staged dossier and waits; the second
         // waits for holding, stages its bundle, then opens staged. Both are thus staged at the
         // same time before either is installed, and the installs may overlap.
         Gate holding, staged;
         std::optional<DiagexpImport> one, two;
         QString oneError, twoError;
         std::thread t1([&] {
           // Each thread opens a connection of its own on the same file, as two separate windows
           // on one database would, and leaves b's connection alone.
           DriftDb own(b.main->path());
           DiagexpService service(own);
           service.setInStagedDossier([&] {
             holding.open();
             staged.wait();
           });
           try {
             one = service.importBundle(first, b.documents());
           } catch (const std::exception& e) {
             // An exception leaving a thread's function would end the whole program, so its text
             // is kept for the checks after the join.
             oneError = e.what();
           }
           // Opened again in case the import failed before reaching its hook; otherwise the second
           // thread would wait forever.
           holding.open();
         });
         std::thread t2([&] {
           holding.wait();
           try {
             const DiagexpService::Staged s = DiagexpService::stage(second, b.documents());
             staged.open();
             DriftDb own(b.main->path());
             two = DiagexpService(own).install(s, b.documents());
           } catch (const std::exception& e) {
             twoError = e.what();
           }
           // The same for the other side: if staging threw, the first import is still held in its
           // hook and has to be let go.
           staged.open();
         });
         t1.join();
         t2.join();
         b.reopen();
         // Each import that said so brought its own mission whole; one that failed kept nothing.
         for (const auto& [done, error, from, id] :
              {std::tuple{&one, &oneError, &a1, "m1"}, std::tuple{&two, &twoError, &a2, "m2"}}) {
           if (!*done) {
             // A failed import must not blame access rights. It is skipped here, but the check
             // after the loop still requires both to succeed.
             EXPECT_FALSE(error->contains("droits")) << error->toStdString();
             continue;
           }
           EXPECT_EQ(b.files((*done)->missionId), from->files(id)) << id;
           EXPECT_EQ(b.reports((*done)->missionId).toStdString(), from->reports(id).toStdString()) << id;
         }
         // Counts one row for each import that reported success, so an import that failed yet left
         // its row would show.
         EXPECT_EQ(b.count("SELECT COUNT(*) FROM missions"), int(one.has_value()) + int(two.has_value()));
         EXPECT_TRUE(one.has_value() && two.has_value()) << oneError.toStdString() << " / " << twoError.toStdString();
         // Both bundles come from the same folder name, so two missions with two distinct paths
         // prove that neither was written over the other.
         EXPECT_EQ(b.count("SELECT COUNT(DISTINCT dossier_path) FROM missions"), b.count("SELECT COUNT(*) FROM missions"));
       }},
      {"a machine restored from a full archive sends its printed reports on",
       [] {
         Machine a, b, c, d;
         seedMission(a, "m1", "photo");
         const QString archive = BackupService(a.documents()).createBackupZip();
         // Another computer: the full paths the records keep name nothing there.
         QDir(a.documents() + "/" + kFolder).removeRecursively();
         // The connection is closed before the restore replaces the database file beneath it.
         // Until reopen(), db is null and sql() must not be called.
         b.db.reset();
         BackupService(b.documents()).fullRestore(archive, {});
         b.reopen();
         // Elec comes before Gaz because reports() sorts by label. The same text is expected after
         // the restore, the import and the transfer.
         const std::string expected = "Rapport_Elec.pdf = %PDF-1.4 rapport elec photo, Rapport_Gaz.pdf = %PDF-1.4 rapport gaz photo";
         EXPECT_EQ(b.reports("m1").toStdString(), expected);
         const DiagexpExport bundle = exportBundle(b, "m1");
         EXPECT_FALSE(bundle.leftBehind.join(",").contains("rapport")) << bundle.leftBehind.join(", ").toStdString();
         const DiagexpImport imported = DiagexpService(*c.db).importBundle(bundle.path, c.documents());
         EXPECT_EQ(c.reports(imported.missionId).toStdString(), expected);
         // The transfer keeps the mission's id, so it is read back as "m1"; after an import the id
         // is taken from the result instead.
         const TransferMergeResult sent = sendOver(b, "m1", d);
         EXPECT_FALSE(sent.notCarried.join(",").contains("rapport")) << sent.notCarried.join(", ").toStdString();
         EXPECT_EQ(d.reports("m1").toStdString(), expected);
       }},
      {"a client found here takes what it lacks; one that differs leaves the mission its own",
       [] {
         Machine a, c, d;
         seedMission(a, "m1", "photo");
         const QString bundle = exportBundle(a, "m1").path;
         // The same name and mobile, no address, no e-mail.
         c.sql().execute("INSERT INTO clients (id, updated_at, nom, prenom, telephones) VALUES ('ici', ?, 'Martin', "
                         "'Jean', ?)",
                         {kStampA, R"([{"type":"mobile","valeur":"0612345678","principal":true}])"});
         // The match has to see past the spacing: the bundle has "06 12 34 56 78" and the row here
         // "0612345678".
         const DiagexpImport filled = DiagexpService(*c.db).importBundle(bundle, c.documents());
         EXPECT_EQ(c.value("SELECT client_id FROM missions WHERE id = ?", {filled.missionId}), "ici");
         EXPECT_EQ(c.value("SELECT adresse_facturation_numero || ' ' || adresse_facturation_rue || ' ' || code_postal || "
                           "' ' || ville FROM clients WHERE id = 'ici'"),
                   "3 place Bellecour 69002 Lyon");
         EXPECT_TRUE(filled.message().contains("Client existant repris : Jean Martin (complété depuis le fichier : "
                                               "numéro, rue, code postal, ville)"))
             << filled.message().toStdString();
         // Another address here: the mission's client stays as exported, and the message names both.
         d.sql().execute("INSERT INTO clients (id, updated_at, nom, prenom, adresse_facturation_rue, telephones) VALUES "
                         "('ici', ?, 'Martin', 'Jean', '5 rue Neuve', ?)",
                         {kStampA, R"([{"type":"mobile","valeur":"0612345678","principal":true}])"});
         const DiagexpImport differing = DiagexpService(*d.db).importBundle(bundle, d.documents());
         // Found through the mission, so the check covers the client it really points to. Both
         // rows must then exist with their own street, neither overwritten by the other.
         const QString client = d.value("SELECT client_id FROM missions WHERE id = ?", {differing.missionId});
         EXPECT_NE(client, "ici");
         EXPECT_EQ(d.value("SELECT adresse_facturation_rue FROM clients WHERE id = ?", {client}), "place Bellecour");
         EXPECT_EQ(d.value("SELECT adresse_facturation_rue FROM clients WHERE id = 'ici'"), "5 rue Neuve");
         EXPECT_TRUE(differing.message().contains("rue « 5 rue Neuve » ici, « place Bellecour » dans le fichier"))
             << differing.message().toStdString();
       }},
      {"an import killed with its folder in place is undone at the next start",
       [] {
         Machine a, b;
         seedMission(a, "m1", "photo");
         const QString bundle = exportBundle(a, "m1").path;
         if (!killedChild("import", b.documents(), bundle)) return;
         // Plays the part of the next start, in this process but on the folders and database the
         // child left behind.
         cleanInterruptedMoves(b.documents(), b.sql());
         EXPECT_TRUE(hiddenLeftovers(b.documents()).isEmpty()) << hiddenLeftovers(b.documents()).join(", ").toStdString();
         EXPECT_FALSE(QFileInfo::exists(b.documents() + "/" + kFolder));
         const DiagexpImport again = DiagexpService(*b.db).importBundle(bundle, b.documents());
         // The folder must be free again: had the killed import's copy stayed, the second import
         // would have been placed under another name.
         EXPECT_EQ(b.folderOf(again.missionId), QString(kFolder));
         EXPECT_EQ(b.files(again.missionId), a.files("m1"));
       }},
      {"a re-send after an edit there keeps the edit, which goes back the other way",
       [] {
         Machine a, b;
         seedMission(a, "m1", "photo");
         {
           // The block closes the dossier before the mission is sent, so the row is written and no
           // connection is left on the file.
           auto dossier = DossierDb::open(a.documents(), kFolder);
           dossier->db().execute("INSERT INTO diag_gaz (id, updated_at, notes_generales) VALUES ('gaz', ?, 'bureau')",
                                 {kStampA});
         }
         sendOver(a, "m1", b);
         // Edited on the receiving device after it came.
         {
           auto dossier = DossierDb::open(b.documents(), kFolder);
           // Only the row inside the dossier gets the later stamp; the mission's own row is
           // untouched. The re-send therefore has to notice the edit from the dossier's contents.
           dossier->db().execute("UPDATE diag_gaz SET notes_generales = 'terrain', updated_at = ? WHERE id = 'gaz'",
                                 {kStampB});
         }
         const auto notesOf = [](Machine& m) {
           auto dossier = DossierDb::open(m.documents(), m.folderOf("m1"));
           return dossier->db().scalar("SELECT notes_generales FROM diag_gaz WHERE id = 'gaz'").toString();
         };
         // Lists every folder of the year, so a replaced copy kept beside the mission would appear
         // as a second name.
         const auto setAside = [](Machine& m) {
           return QDir(m.documents() + "/dossiers/2026").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
         };
         const TransferMergeResult resent = sendOver(a, "m1", b);
         EXPECT_FALSE(resent.missionAdded);
         // Names the table and how many of its rows are newer here: one edited row gives "diag_gaz
         // : 1 ligne".
         EXPECT_EQ(resent.newerHere, QStringList{"diag_gaz : 1 ligne"});
         EXPECT_TRUE(resent.receivedMessage().startsWith("Mission 2026-0042 non reçue : la copie de cet appareil a des "
                                                         "modifications que la copie envoyée n'a pas (diag_gaz : 1 ligne)"))
             << resent.receivedMessage().toStdString();
         EXPECT_EQ(notesOf(b), "terrain");
         EXPECT_EQ(setAside(b), QStringList{"2026-0042"});
         // Sent back, the edit reaches the first device, which keeps no copy of its own beside.
         const TransferMergeResult back = sendOver(b, "m1", a);
         EXPECT_TRUE(back.missionAdded) << back.receivedMessage().toStdString();
         EXPECT_EQ(notesOf(a), "terrain");
         EXPECT_EQ(setAside(a), QStringList{"2026-0042"});
         // Both copies now the same: a re-send replaces, and nothing stays beside.
         EXPECT_TRUE(sendOver(a, "m1", b).missionAdded);
         EXPECT_EQ(notesOf(b), "terrain");
         EXPECT_EQ(setAside(b), QStringList{"2026-0042"});
       }},
      {"a transfer killed with its folder in place is undone at the next start",
       [] {
         Machine a, b;
         seedMission(a, "m1", "photo");
         if (!killedChild("transfer", b.documents(), a.documents())) return;
         cleanInterruptedMoves(b.documents(), b.sql());
         EXPECT_TRUE(hiddenLeftovers(b.documents()).isEmpty()) << hiddenLeftovers(b.documents()).join(", ").toStdString();
         EXPECT_FALSE(QFileInfo::exists(b.documents() + "/" + kFolder));
         EXPECT_EQ(b.count("SELECT COUNT(*) FROM missions"), 0);
         sendOver(a, "m1", b);
         EXPECT_EQ(b.folderOf("m1"), QString(kFolder));
         // Sending again after the cleaning must give a full copy, as if the cut transfer had
         // never begun.
         EXPECT_EQ(b.files("m1"), a.files("m1"));
         EXPECT_EQ(QDir(b.documents() + "/dossiers/2026").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                   QStringList{"2026-0042"});
       }},
      {"a transfer killed with its folder in place puts back the folder here at the next start",
       [] {
         Machine a, b;
         seedMission(a, "m1", "photo");
         sendOver(a, "m1", b);
         // Changed there since: the copy here holds nothing the new one lacks.
         test_files::write(a.documents() + "/" + kFolder + "/photos/p9.jpg", jpegBytes({9, 9}));
         // Taken after the first transfer and before the one that is cut, so it lacks p9.jpg. If
         // the incoming folder had stayed in place, that photo would make the maps differ.
         const auto here = b.files("m1");
         const QString stamp = b.value("SELECT updated_at FROM missions WHERE id = 'm1'");
         if (!killedChild("transfer", b.documents(), a.documents())) return;
         cleanInterruptedMoves(b.documents(), b.sql());
         EXPECT_TRUE(hiddenLeftovers(b.documents()).isEmpty()) << hiddenLeftovers(b.documents()).join(", ").toStdString();
         EXPECT_EQ(b.files("m1"), here);
         EXPECT_EQ(b.value("SELECT updated_at FROM missions WHERE id = 'm1'"), stamp);
         EXPECT_EQ(QDir(b.documents() + "/dossiers/2026").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                   QStringList{"2026-0042"});
       }},
      {"a comparative restore killed while reading leaves nothing after the next start",
       [] {
         Machine a, b;
         seedMission(a, "m1", "photo");
         const QString archive = BackupService(a.documents()).createBackupZip();
         if (!killedChild("compare-reading", b.documents(), archive)) return;
         cleanInterruptedMoves(b.documents(), b.sql());
         EXPECT_TRUE(hiddenLeftovers(b.documents()).isEmpty()) << hiddenLeftovers(b.documents()).join(", ").toStdString();
         EXPECT_EQ(b.count("SELECT COUNT(*) FROM missions"), 0);
       }},
      {"a comparative restore killed with the folders moved puts back the folder here",
       [] {
         Machine a, b;
         seedMission(a, "m1", "sauvegarde", kStampB);
         const QString archive = BackupService(a.documents()).createBackupZip();
         // The same id with other contents and an older stamp than the archive's, so the mission
         // is compared as a conflict and allMissions() ticks it.
         seedMission(b, "m1", "ici");
         const auto here = b.files("m1");
         if (!killedChild("compare-placing", b.documents(), archive)) return;
         cleanInterruptedMoves(b.documents(), b.sql());
         EXPECT_TRUE(hiddenLeftovers(b.documents()).isEmpty()) << hiddenLeftovers(b.documents()).join(", ").toStdString();
         EXPECT_EQ(b.files("m1"), here);
         // The older stamp shows that the rows were not committed, so they agree with the files
         // put back above.
         EXPECT_EQ(b.value("SELECT updated_at FROM missions WHERE id = 'm1'"), QString(kStampA));
       }},
      {"going back to an older archive leaves records and files in agreement, the folder replaced kept",
       [] {
         Machine a;
         seedMission(a, "m1", "ancien");
         const QString archive = BackupService(a.documents()).createBackupZip();
         // Since the archive: the survey edited, one more report printed.
         const QString dir = a.documents() + "/" + kFolder;
         test_files::write(dir + "/rapports/Rapport_Gaz.pdf", "%PDF-1.4 rapport gaz récent");
         test_files::write(dir + "/rapports/Rapport_Amiante.pdf", "%PDF-1.4 rapport amiante récent");
         a.sql().execute("INSERT INTO documents_generes (id, updated_at, mission_id, type_document, label, file_uri, "
                         "file_size, format, created_at) VALUES ('m1g3', ?, 'm1', 'rapport', 'Rapport_Amiante.pdf', ?, "
                         "10, 'pdf', ?)",
                         {kStampB, dir + "/rapports/Rapport_Amiante.pdf", kStampB});
         // Makes the live mission newer than the archive, so that applying the archive is a step
         // back in time.
         a.sql().execute("UPDATE missions SET updated_at = ? WHERE id = 'm1'", {kStampB});
         // What a dossier last opened leaves beside its database.
         test_files::write(dir + "/dossier.db-shm", QByteArray(32768, '\0'));
         // Counts the records not marked as deleted: three before the restore, two after it, three
         // again once the later state is brought back.
         const auto live = [&a] {
           return a.count("SELECT COUNT(*) FROM documents_generes WHERE mission_id = 'm1' AND deleted_at IS NULL");
         };

         BackupCompareService service(*a.db, a.documents());
         const BackupComparison older = service.compare(archive);
         const RestoreOutcome back = service.applyRestore(older, allMissions(older));
         EXPECT_EQ(live(), 2);
         EXPECT_EQ(a.value("SELECT group_concat(label) FROM (SELECT label FROM documents_generes WHERE mission_id = "
                           "'m1' AND deleted_at IS NULL ORDER BY label)"),
                   "Rapport_Elec.pdf,Rapport_Gaz.pdf");
         EXPECT_EQ(test_files::read(dir + "/rapports/Rapport_Gaz.pdf"), "%PDF-1.4 rapport gaz ancien");
         // The reference followed by the number of its reports withdrawn: here the one printed
         // after the archive was made.
         EXPECT_EQ(back.reportsWithdrawn.join(", ").toStdString(), "2026-0042 (1)");
         // The folder replaced, and the rows as they were, are an archive of their own.
         ASSERT_FALSE(back.safetyArchive.isEmpty());
         std::map<QString, QByteArray> kept;
         for (const ZipMember& m : readZip(a.documents() + "/" + back.safetyArchive)) kept[m.name] = m.bytes;
         // A member missing from the archive gives empty bytes through operator[], so the
         // comparison fails instead of throwing.
         EXPECT_EQ(kept[QString(kFolder) + "/rapports/Rapport_Amiante.pdf"], "%PDF-1.4 rapport amiante récent");
         ASSERT_TRUE(kept.count("tarvelinko.db"));

         // Going forward again from it brings back the later report with its file.
         const BackupComparison forward = service.compare(a.documents() + "/" + back.safetyArchive);
         const RestoreOutcome again = service.applyRestore(forward, allMissions(forward));
         EXPECT_EQ(live(), 3);
         EXPECT_TRUE(again.reportsWithdrawn.isEmpty()) << again.reportsWithdrawn.join(", ").toStdString();
         EXPECT_EQ(test_files::read(dir + "/rapports/Rapport_Amiante.pdf"), "%PDF-1.4 rapport amiante récent");
         EXPECT_EQ(test_files::read(dir + "/rapports/Rapport_Gaz.pdf"), "%PDF-1.4 rapport gaz récent");
       }},
      {"a bundle is checked like an archive: a value out of its column refused by row, an unknown table named, "
       "a photo that does not decode left out",
       [] {
         Machine a, b;
         seedMission(a, "m1", "photo");
         const QString path = exportBundle(a, "m1").path;
         const Json bundle = Json::parse(test_files::read(path).toStdString());
         // Works on a copy, so the edits do not add up. Each call writes to the same path, so an
         // edited bundle must be imported before the next one is made.
         const auto edited = [&](const std::function<void(Json&)>& edit) {
           Json copy = bundle;
           edit(copy);
           const QString out = path + ".modifie.diagexp";
           test_files::write(out, json::dump(copy).toUtf8());
           return out;
         };
         const QString wrong = edited([](Json& j) {
           j["dossier_tables"]["diag_dpe"] = Json::array({{{"id", "d1"}, {"nombre_niveaux", "douze"}}});
         });
         try {
           DiagexpService(*b.db).importBundle(wrong, b.documents());
           // Records a failure without throwing, so the catch below sees only what the import
           // itself raised.
           ADD_FAILURE() << "imported";
         } catch (const std::exception& e) {
           EXPECT_STREQ(e.what(), "Bundle refusé : Ligne diag_dpe « d1 » refusée : la colonne « nombre_niveaux » "
                                  "attend un nombre entier (reçu : douze).");
         }
         EXPECT_EQ(b.count("SELECT COUNT(*) FROM missions"), 0);
         // Not even the parent folder may exist: the refusal has to come before anything is
         // placed.
         EXPECT_FALSE(QFileInfo::exists(b.documents() + "/dossiers"));

         const QString odd = edited([](Json& j) {
           j["dossier_tables"]["releves_inconnus"] = Json::array({{{"id", "r1"}}});
           // Valid base64 whose bytes are no picture, so decoding the text succeeds and the photo
           // is turned away at the image check.
           j["media_bundle"]["casse.jpg"] = QByteArray("pas une photo").toBase64().toStdString();
         });
         const DiagexpImport imported = DiagexpService(*b.db).importBundle(odd, b.documents());
         EXPECT_TRUE(imported.message().contains("Laissé de côté à l'import : photo casse.jpg (illisible ou tronquée), "
                                                 "table releves_inconnus (1 ligne(s))."))
             << imported.message().toStdString();
         // Equal to the sender's own files, which shows both that the broken photo was left out
         // and that the good ones came through.
         EXPECT_EQ(b.files(imported.missionId), a.files("m1"));
       }},
      {"a full archive killed while written leaves no partial file after the next start",
       [] {
         Machine a;
         // The seed of 4,194,304 bytes goes into the notes and both reports, about 12 MiB in all.
         // The pictures stay small, since that length modulo 64 is 0.
         seedMission(a, "m1", QByteArray(4 << 20, 'x'));
         // The archive move takes no input, so the last argument is empty.
         if (!killedChild("archive", a.documents(), {})) return;
         cleanInterruptedMoves(a.documents(), a.sql());
         EXPECT_TRUE(hiddenLeftovers(a.documents()).isEmpty()) << hiddenLeftovers(a.documents()).join(", ").toStdString();
         // Looks for the final name as well, so a cut archive passing for a finished one would be
         // caught.
         EXPECT_EQ(QDir(a.documents() + "/backups").entryList({"tarvelinko_backup_*"}, QDir::Files).join(", ").toStdString(), "");
       }},
      {"the .diagexp and the local transfer name the Word templates they leave behind",
       [] {
         Machine a, b, c;
         seedMission(a, "m1", "photo");
         // The template lies outside the mission's folder, where neither way of sending picks it
         // up.
         test_files::write(a.documents() + "/Modeles/gaz.docx", "modèle gaz de l'utilisateur");
         const DiagexpExport bundle = exportBundle(a, "m1");
         EXPECT_EQ(bundle.leftBehind.join(", ").toStdString(), "modèle Word gaz.docx");
         const DiagexpImport imported = DiagexpService(*b.db).importBundle(bundle.path, b.documents());
         // The importing machine never had the template, so this name can only have come to it
         // inside the bundle.
         EXPECT_TRUE(imported.message().contains("Non transmis par ce fichier : modèle Word gaz.docx."))
             << imported.message().toStdString();
         const TransferMergeResult sent = sendOver(a, "m1", c);
         EXPECT_EQ(sent.notCarried.join(", ").toStdString(), "modèle Word gaz.docx");
         EXPECT_TRUE(sent.sentMessage().contains("modèle Word gaz.docx")) << sent.sentMessage().toStdString();
       }},
  };
  for (const Case& c : cases) {
    // Adds the case's name to each failure reported while it runs, since all the cases share one
    // test.
    SCOPED_TRACE(c.name);
    c.run();
  }
}

}  // namespace mission_moves
