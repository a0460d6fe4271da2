/*
 * Checks how clients and properties (biens) are exported as a JSON snapshot, merged back into the
 * local database and handled on the sync screen. The merge tests seed a database, build incoming
 * rows as Json, run them through the service, then compare both the summary text and the rows read
 * back from the tables. Summaries count rows added, updated (MàJ) and ignored. The screen tests
 * run on the same database fixture, with fakes in place of the file sharer and picker, so a click
 * goes through to the dialog or the snack bar.
 */
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/sync/patrimoine_sync_screen.h"
#include "features/sync/patrimoine_sync_service.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/snack_bar.h"
#include "support/main_db_fixture.h"
#include "support/wait_for.h"

namespace {

// Two dates a month apart, which decide who wins a merge; a test that needs a tie uses the same
// one on both sides.
const QString kOld = "2026-01-01T08:00:00.000000Z";
const QString kNew = "2026-02-01T08:00:00.000000Z";

// Sets the keys one at a time, so a key given twice keeps its last value.
Json row(std::initializer_list<std::pair<const char*, Json>> values) {
  Json out = Json::object();
  for (const auto& [k, v] : values) out[k] = v;
  return out;
}

// Leaves out exported_at and exported_by_device, which a real export carries: the merges below
// must work without them.
Json snapshotOf(const Json& clients, const Json& biens) {
  return row({{"snapshot_id", "patrimoine"}, {"format_version", 1}, {"clients", clients}, {"biens", biens}});
}

class PatrimoineSyncTest : public ::testing::Test {
 protected:
  // The first name is fixed to "Jean", so a test can tell that a merge left alone a column the
  // incoming row did not carry.
  void addClient(const QString& id, const QString& updatedAt, const QString& nom, const QString& siret = "",
                 const QString& type = "Particulier", const QString& cp = "34200") {
    db->db().execute(
        "INSERT INTO clients (id, updated_at, nom, prenom, siret, type_client, code_postal) VALUES (?, ?, ?, 'Jean', ?, ?, ?)",
        {id, updatedAt, nom, siret, type, cp});
  }
  void addBien(const QString& id, const QString& updatedAt, const QString& clientId, const QString& lot = "",
               const QString& ville = "Sète") {
    db->db().execute("INSERT INTO biens (id, updated_at, client_id, numero_lot, ville) VALUES (?, ?, ?, ?, ?)",
                     {id, updatedAt, clientId, lot, ville});
  }
  // A missing row reads "<absent>", while a NULL column reads as an empty string, the same as
  // stored empty text. Table and column names are put into the SQL text because only values can be
  // bound; the id is bound.
  QString value(const char* table, const QString& id, const char* column) {
    const auto r = db->db().selectOne(QString("SELECT %1 FROM %2 WHERE id = ?").arg(column, table), {id});
    return r ? r->value(column).toString() : QString("<absent>");
  }
  // Counts the rows marked deleted too, as it does not filter on deleted_at.
  int count(const char* table) { return db->db().scalar(QString("SELECT COUNT(*) FROM %1").arg(table)).toInt(); }
  // Builds a new service for each merge, so a result can depend only on the database and the
  // snapshot.
  MergeResult merge(const Json& snapshot) { return PatrimoineSyncService(db).mergeSnapshot(snapshot); }

  // Must stay declared before db, which is opened on its path: members are built in this order and
  // destroyed in reverse.
  MainDbFixture main;
  std::shared_ptr<DriftDb> db = std::make_shared<DriftDb>(main.path());
};

// Text is compared without regard to case, accents or runs of spaces and tabs; null gives an empty
// text and a number its digits.
TEST(RegisterFingerprintTest, NamesAndIdentifiersAreComparedAsTheyShouldBe) {
  EXPECT_EQ(normalizeRegisterText("Élodie  Martin"), normalizeRegisterText("elodie martin"));
  EXPECT_EQ(normalizeRegisterText(" ÇA\tva   Ñandú "), "ca va nandu");
  EXPECT_EQ(normalizeRegisterText(Json()), "");
  EXPECT_EQ(normalizeRegisterText(75001), "75001");

  const Json pro = row({{"type_client", "Professionnel"}, {"siret", " 123 456 789 00012 "}, {"nom", "Dupont"},
                        {"prenom", "Jean"}, {"code_postal", "34200"}});
  // Only the outer spaces of the number go; those between its groups stay.
  EXPECT_EQ(clientFingerprint(pro), QString("siret:123 456 789 00012"));
  // The same row as a private client: its siret is still there, but the fingerprint is now made of
  // name, first name, postcode and street, each normalised.
  Json particulier = pro;
  particulier["type_client"] = "Particulier";
  particulier["adresse_facturation_rue"] = "Quai  de la Résistance";
  EXPECT_EQ(clientFingerprint(particulier), QString("np:dupont|jean|34200|quai de la resistance"));
  // No name, no fingerprint, even with a postcode. The next check has a name but no postcode and
  // only a blank street, which is not enough either.
  EXPECT_EQ(clientFingerprint(row({{"nom", ""}, {"code_postal", "34200"}})), std::nullopt);
  EXPECT_EQ(clientFingerprint(row({{"nom", "Roux"}, {"code_postal", ""}, {"adresse_facturation_rue", " "}})),
            std::nullopt);

  // Stands in for the search of a property's owner: a null pointer means that the owner is not
  // known.
  const auto lookup = [&](const QString& id) { return id == "c1" ? &pro : nullptr; };
  // A property can have two fingerprints, one from its tax number and one from its owner's
  // fingerprint joined to its normalised lot: " Lot 4 " becomes "lot 4".
  EXPECT_EQ(bienFingerprints(row({{"invariant_fiscal", " 123A "}, {"numero_lot", " Lot 4 "}, {"client_id", "c1"}}),
                             lookup),
            (QStringList{"inv:123A", "cfp-lot:siret:123 456 789 00012|lot 4"}));
  // A lot number alone identifies nothing: without a known owner there is no fingerprint, and an
  // owner without a lot gives none either.
  EXPECT_EQ(bienFingerprints(row({{"numero_lot", "4"}, {"client_id", "inconnu"}}), lookup), QStringList());
  EXPECT_EQ(bienFingerprints(row({{"client_id", "c1"}}), lookup), QStringList());
}

// c2 is inserted before c1, yet c1 is expected first in the file, so the order does not follow
// insertion. c3 carries a deletion date and must be left out, which leaves two clients.
TEST_F(PatrimoineSyncTest, TheSnapshotHoldsTheLiveRowsAndMergingItBackChangesNothing) {
  addClient("c2", kNew, "Martin");
  addClient("c1", kOld, "Dupont");
  addClient("c3", kOld, "Supprimé");
  db->db().execute("UPDATE clients SET deleted_at = ? WHERE id = 'c3'", {kNew});
  addBien("b1", kOld, "c1", "4");
  const Json snapshot = Json::parse(PatrimoineSyncService(db).buildSnapshotJson().toStdString());
  std::vector<std::string> keys;
  // Collects the keys as the parsed object gives them, so their order is checked along with their
  // names.
  for (auto it = snapshot.begin(); it != snapshot.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"snapshot_id", "exported_at", "exported_by_device", "format_version",
                                            "clients", "biens"}));
  EXPECT_EQ(snapshot["snapshot_id"], "patrimoine");
  EXPECT_EQ(snapshot["exported_by_device"], "Tarvelinko");
  EXPECT_EQ(snapshot["format_version"], 1);
  ASSERT_EQ(snapshot["clients"].size(), 2u);
  EXPECT_EQ(snapshot["clients"][0]["id"], "c1");
  // An exported row has as many fields as the table has columns, so a column added to the table
  // must reach the export too.
  EXPECT_EQ(snapshot["clients"][0].size(), size_t(db->db().columnNames("clients").size()));
  EXPECT_EQ(snapshot["biens"][0]["numero_lot"], "4");

  // The rows come back with the dates they already have, and equal dates change nothing: two
  // clients and one property are ignored.
  const MergeResult result = PatrimoineSyncService(db).mergeSnapshotJson(QString::fromStdString(snapshot.dump()));
  EXPECT_EQ(result.summary(), "Clients : +0, MàJ 0, ignorés 2\nLogements : +0, MàJ 0, ignorés 1");
}

// The local row stays when the dates are equal, when it is newer, or when the incoming date cannot
// be read. It gives way when its own date is empty or unreadable and the incoming one is valid. An
// id not known locally is added even with an empty date.
TEST_F(PatrimoineSyncTest, EachRecordIsWrittenOnlyWhenItIsNewOrNewer) {
  addClient("same", kOld, "Same");
  addClient("emptyLocal", "", "EmptyLocal");
  addClient("older", kNew, "Older");
  addClient("newer", kOld, "Newer");
  addClient("badIncoming", kOld, "BadIncoming");
  addClient("badLocal", "hier", "BadLocal");
  const Json clients = Json::array({
      row({{"id", "same"}, {"updated_at", kOld.toStdString()}, {"nom", "Same 2"}}),
      row({{"id", "emptyLocal"}, {"updated_at", kOld.toStdString()}, {"nom", "EmptyLocal 2"}}),
      row({{"id", "older"}, {"updated_at", kOld.toStdString()}, {"nom", "Older 2"}}),
      row({{"id", "newer"}, {"updated_at", kNew.toStdString()}, {"nom", "Newer 2"}}),
      row({{"id", "badIncoming"}, {"updated_at", "demain"}, {"nom", "BadIncoming 2"}}),
      row({{"id", "badLocal"}, {"updated_at", kOld.toStdString()}, {"nom", "BadLocal 2"}}),
      row({{"id", "absent"}, {"updated_at", ""}, {"nom", "Absent"}}),
  });
  // Added: absent. Updated: emptyLocal, newer and badLocal. Ignored: same, older and badIncoming.
  const MergeResult r = merge(snapshotOf(clients, Json::array()));
  EXPECT_EQ(r.summary(), "Clients : +1, MàJ 3, ignorés 3\nLogements : +0, MàJ 0, ignorés 0");
  EXPECT_EQ(value("clients", "same", "nom"), "Same");
  EXPECT_EQ(value("clients", "emptyLocal", "nom"), "EmptyLocal 2");
  EXPECT_EQ(value("clients", "older", "nom"), "Older");
  EXPECT_EQ(value("clients", "newer", "nom"), "Newer 2");
  EXPECT_EQ(value("clients", "badIncoming", "nom"), "BadIncoming");
  EXPECT_EQ(value("clients", "badLocal", "nom"), "BadLocal 2");
  EXPECT_EQ(value("clients", "absent", "nom"), "Absent");
}

// Known properties are recognised through their owner and lot; a client known under
// another id is merged into the local one and its properties follow it.
TEST_F(PatrimoineSyncTest, KnownPropertiesAndClientsAreMergedWithoutTwins) {
  // Shares its siret and professional type with remote-pro below, so both have the same
  // fingerprint under different ids.
  addClient("local-pro", kOld, "Agence", "123 456 789 00012", "Professionnel");
  addBien("local-lot4", kOld, "local-pro", "4", "Sète");
  const Json clients = Json::array({
      row({{"id", "remote-pro"}, {"updated_at", kNew.toStdString()}, {"nom", "Agence Sud"},
           {"type_client", "Professionnel"}, {"siret", "123 456 789 00012"}}),
  });
  // Once remote-pro is taken for local-pro, remote-a and remote-b both come down to that owner and
  // lot 4, as " 4 " is trimmed, and so match local-lot4. Lot 7 matches nothing and is added, hence
  // one addition and two updates.
  const Json biens = Json::array({
      row({{"id", "remote-a"}, {"updated_at", kNew.toStdString()}, {"client_id", "remote-pro"}, {"numero_lot", "4"},
           {"ville", "Agde"}, {"owner_siret", ""}}),
      row({{"id", "remote-b"}, {"updated_at", "2026-03-01T08:00:00Z"}, {"client_id", "remote-pro"},
           {"numero_lot", " 4 "}, {"ville", "Frontignan"}, {"owner_siret", ""}}),
      row({{"id", "remote-c"}, {"updated_at", kNew.toStdString()}, {"client_id", "remote-pro"}, {"numero_lot", "7"},
           {"ville", "Mèze"}}),
  });
  const MergeResult r = merge(snapshotOf(clients, biens));
  EXPECT_EQ(r.summary(), "Clients : +0, MàJ 1, ignorés 0\nLogements : +1, MàJ 2, ignorés 0");
  EXPECT_EQ(count("clients"), 1);
  EXPECT_EQ(value("clients", "local-pro", "nom"), "Agence Sud");
  EXPECT_EQ(count("biens"), 2);
  // Both matched the local lot 4; the later one in the file stays.
  EXPECT_EQ(value("biens", "local-lot4", "ville"), "Frontignan");
  // The incoming rows for lot 4 carry an empty owner_siret, yet the owner's number is expected in
  // the stored row.
  EXPECT_EQ(value("biens", "local-lot4", "owner_siret"), "123 456 789 00012");
  // The incoming owner id has to be replaced by the local one: no client row is kept under
  // remote-pro, so a property still naming it would have no owner.
  EXPECT_EQ(value("biens", "local-lot4", "client_id"), "local-pro");
  EXPECT_EQ(value("biens", "remote-c", "client_id"), "local-pro");
}

TEST_F(PatrimoineSyncTest, AnUnreadableSnapshotOrAnUnknownColumnWritesNothing) {
  addClient("c1", kOld, "Dupont");
  PatrimoineSyncService service(db);
  // In turn: not JSON, a root that is not an object, biens missing, clients not a list, and a
  // client that is not an object.
  for (const char* text : {"pas du JSON", "[]", R"({"clients": []})", R"({"clients": {}, "biens": []})",
                           R"({"clients": [1], "biens": []})"}) {
    try {
      service.mergeSnapshotJson(text);
      // Reached only if the merge accepted the text; without it, a snapshot wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Snapshot patrimoine invalide.") << text;
    }
  }
  // The valid change to c1 comes before the row with the unknown column, so c1 keeping its name
  // shows that nothing was written ahead of the refusal. A column name cannot be bound as a value,
  // so an unknown one must not reach the SQL.
  const Json clients = Json::array({
      row({{"id", "c1"}, {"updated_at", kNew.toStdString()}, {"nom", "Changé"}}),
      row({{"id", "c2"}, {"updated_at", kNew.toStdString()}, {"nom", "Nouveau"}, {"nom\"; DROP TABLE clients; --", 1}}),
  });
  EXPECT_THROW(merge(snapshotOf(clients, Json::array())), std::runtime_error);
  EXPECT_EQ(value("clients", "c1", "nom"), "Dupont");
  EXPECT_EQ(count("clients"), 1);

  // A write the database refuses midway undoes the rows written before it.
  db->db().execute(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON clients WHEN NEW.id = 'c2' BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  // These columns are all known, so the refusal comes from the trigger, on c2, after c1 in the
  // list.
  const Json refused = Json::array({row({{"id", "c1"}, {"updated_at", kNew.toStdString()}, {"nom", "Changé"}}),
                                    row({{"id", "c2"}, {"updated_at", kNew.toStdString()}, {"nom", "Nouveau"}})});
  EXPECT_THROW(merge(snapshotOf(refused, Json::array())), std::exception);
  EXPECT_EQ(value("clients", "c1", "nom"), "Dupont");
}

// A newer record sent with some columns changes only those; a value that does not fit
// its column refuses the whole snapshot, naming the record, and nothing is written.
TEST_F(PatrimoineSyncTest, ARecordChangesOnlyWhatItCarriesAndAWrongValueIsRefusedByName) {
  addClient("c1", kOld, "Martin");
  addBien("b1", kOld, "c1", "4", "Sète");
  // The empty name is a value the row carries, so it replaces "Martin"; the first name and
  // postcode are not carried and stay.
  const MergeResult r = merge(snapshotOf(Json::array({row({{"id", "c1"}, {"nom", ""}, {"updated_at", "2099-01-01T00:00:00Z"}})}),
                                         Json::array({row({{"id", "b1"}, {"updated_at", kNew.toStdString()}, {"surface_habitable", "72.5"}})})));
  EXPECT_EQ(r.summary(), "Clients : +0, MàJ 1, ignorés 0\nLogements : +0, MàJ 1, ignorés 0");
  EXPECT_EQ(value("clients", "c1", "nom"), "");
  EXPECT_EQ(value("clients", "c1", "prenom"), "Jean");
  EXPECT_EQ(value("clients", "c1", "code_postal"), "34200");
  EXPECT_EQ(value("biens", "b1", "ville"), "Sète");
  // Asks SQLite for the storage type, since read as a string the value would look the same whether
  // stored as text or as a number.
  EXPECT_EQ(db->db().scalar("SELECT typeof(surface_habitable) FROM biens WHERE id = 'b1'").toString(), "real");

  // Has to be later than the 2099-01-01 that c1 now holds, or its row could be ignored as older
  // instead of being refused.
  const QString later = "2099-06-01T00:00:00Z";
  struct Case {
    Json clients, biens;
    const char* refusal;
  };
  // In the last case the client c2 is valid and only its property is wrong: c2 must not be kept
  // either, so the refusal covers both tables.
  const Case cases[] = {
      {Json::array({row({{"id", "c1"}, {"updated_at", later.toStdString()}, {"nom", Json::array({"x"})}})}), Json::array(),
       "Ligne clients « c1 » refusée : la colonne « nom » attend une seule valeur (reçu : [\"x\"])."},
      {Json::array(), Json::array({row({{"id", "b2"}, {"updated_at", later.toStdString()}, {"client_id", "c1"},
                                         {"surface_habitable", "grand"}})}),
       "Ligne biens « b2 » refusée : la colonne « surface_habitable » attend un nombre (reçu : grand)."},
      {Json::array({row({{"id", "c2"}, {"updated_at", later.toStdString()}, {"nom", "Neuf"}})}),
       Json::array({row({{"id", "b2"}, {"updated_at", later.toStdString()}, {"client_id", "c2"}, {"nb_pieces", 3.5}})}),
       "Ligne biens « b2 » refusée : la colonne « nb_pieces » attend un nombre entier (reçu : 3.5)."},
  };
  for (const Case& c : cases) {
    try {
      merge(snapshotOf(c.clients, c.biens));
      ADD_FAILURE() << c.refusal;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
    // The cases share one database, so the counts must still be one after each of them.
    EXPECT_EQ(count("clients"), 1) << c.refusal;
    EXPECT_EQ(count("biens"), 1) << c.refusal;
    EXPECT_EQ(value("clients", "c1", "prenom"), "Jean");
  }
}

class PatrimoineSyncScreenTest : public PatrimoineSyncTest {
 protected:
  // The screen member is already built when this body runs, so the fakes serve only if the screen
  // asks Platform for them at the click.
  PatrimoineSyncScreenTest() {
    Platform::setFileSharer(sharer);
    Platform::setFilePicker(picker);
    screen.show();
  }
  static QString snack(QWidget* w) {
    SnackBar* bar = SnackBar::current(w);
    return bar ? bar->message() : QString();
  }
  std::shared_ptr<FakeFileSharer> sharer = std::make_shared<FakeFileSharer>();
  std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
  // Works on the same database object as the helpers, so rows added after the screen is built are
  // seen by its export.
  PatrimoineSyncScreen screen{db};
};

TEST_F(PatrimoineSyncScreenTest, ExportHandsTheFileOverAndImportShowsTheSummary) {
  addClient("c1", kOld, "Dupont");
  screen.exportButton()->click();
  ASSERT_EQ(sharer->requests.size(), 1);
  const ShareRequest sent = sharer->requests[0];
  EXPECT_TRUE(QFileInfo(sent.path).fileName().startsWith("patrimoine_"));
  EXPECT_EQ(QFileInfo(sent.path).absolutePath(), QDir(QDir::tempPath()).absolutePath());
  EXPECT_EQ(sent.mimeType, "application/json");
  EXPECT_EQ(sent.subject, "Patrimoine Tarvelinko");
  EXPECT_TRUE(screen.exportButton()->isEnabled());
  EXPECT_EQ(screen.exportButton()->text(), "Exporter le patrimoine");

  // Imports the very file just exported: c1 has the same date on both sides, so the dialog must
  // report one client ignored.
  picker->path = sent.path;
  screen.importButton()->click();
  ASSERT_EQ(picker->requests.size(), 1);
  EXPECT_EQ(picker->requests[0].groupLabel, "Patrimoine");
  EXPECT_EQ(picker->requests[0].extensions, QStringList{"json"});
  QDialog* dialog = nullptr;
  // The dialog may open after the click has returned, so it is waited for; the condition also
  // stores the pointer used below.
  EXPECT_TRUE(waitFor([&] { return (dialog = screen.findChild<QDialog*>()) != nullptr; }));
  ASSERT_NE(dialog, nullptr);
  QStringList texts;
  for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Fusion terminée"));
  EXPECT_TRUE(texts.contains("Clients : +0, MàJ 0, ignorés 1\nLogements : +0, MàJ 0, ignorés 0")) << texts.join('|').toStdString();
  // The export went to the system's temporary folder, so the test removes it itself.
  QFile::remove(sent.path);
}

TEST_F(PatrimoineSyncScreenTest, ABadOrHugeFileIsRefusedWithAMessage) {
  const QString bad = main.docs.outside() + "/mauvais.json";
  QFile f(bad);
  f.open(QIODevice::WriteOnly);
  f.write("{pas du json");
  f.close();
  picker->path = bad;
  screen.importButton()->click();
  EXPECT_EQ(snack(&screen), "Import impossible : Snapshot patrimoine invalide.");
  // After a failed import the button must be usable again, or the user could not try another file.
  EXPECT_TRUE(screen.importButton()->isEnabled());

  const QString huge = main.docs.outside() + "/enorme.json";
  QFile h(huge);
  h.open(QIODevice::WriteOnly);
  // Sets the size to 52,428,801 bytes, one more than 50 MiB, without writing any content. The
  // message expected is about size, not about an invalid snapshot.
  h.resize(50LL * 1024 * 1024 + 1);
  h.close();
  picker->path = huge;
  screen.importButton()->click();
  EXPECT_TRUE(snack(&screen).startsWith("Import impossible : Ce fichier est trop volumineux")) << snack(&screen).toStdString();

  // With no path the picker returns no file, as when the user cancels; the screen must stay
  // usable.
  picker->path.reset();
  screen.importButton()->click();
  EXPECT_TRUE(screen.exportButton()->isEnabled());
}

}  // namespace
