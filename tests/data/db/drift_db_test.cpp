#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/wait_for.h"

#include "data/db/drift_db.h"
#include "shared/data_hold.h"
#include "shared/state_error.h"
#include "support/main_db_fixture.h"

namespace {

TEST(TypedRowsTest, ClientJsonHasEveryFieldInColumnOrder) {
  const Client c{.id = "c1", .updatedAt = kStamp, .nom = "Dupont", .prenom = "Jean"};
  EXPECT_EQ(json::dump(c.toJson()),
            R"({"id":"c1","serverId":null,"syncStatus":"local_only",)"
            R"("updatedAt":"2026-03-05T09:15:30.123456Z","deletedAt":null,)"
            R"("typeClient":"Particulier","civilite":null,"nom":"Dupont","prenom":"Jean",)"
            R"("raisonSociale":"","siret":"","adresseFacturationNumero":"",)"
            R"("adresseFacturationRue":"","codePostal":"","ville":"","pays":"France",)"
            R"("telephones":"[]","emails":"[]","notes":"","statut":"Actif","nommageRapport":"",)"
            R"("nommageRapports":"{}","tarifsClient":"[]","initiales":""})");
  EXPECT_EQ(c.toJson().size(), 24u);
}

TEST(TypedRowsTest, MissionJsonAndTextFollowTheMissionFieldOrder) {
  Mission m{.id = "m1", .clientId = "c1", .dureeEstimee = 90, .prixHtTotal = 150.0};
  m.dossierPath = "dossiers/2026/MIS-1";
  EXPECT_EQ(json::dump(m.toJson()),
            R"({"id":"m1","serverId":null,"syncStatus":null,"updatedAt":null,"deletedAt":null,)"
            R"("clientId":"c1","reference":"","statut":"Brouillon","dateRdv":null,"heureRdv":null,)"
            R"("dureeEstimee":90,"biens":"[]","prixHtTotal":150.0,"tva":20.0,"notes":"",)"
            R"("donneurOrdre":"","diagnostiqueurId":null,"timerStart":null,)"
            R"("timerElapsedSeconds":0,"signatureClientUri":null,"numeroBonCommande":"",)"
            R"("dateVisite":null,"dossierPath":"dossiers/2026/MIS-1","remiseType":"percent",)"
            R"("remiseValeur":0.0,"ownerDeviceId":"","ownerDeviceName":"","transferredAt":null})");
  EXPECT_EQ(m.toString(),
            "Mission(id: m1, serverId: null, syncStatus: null, updatedAt: null, deletedAt: null, "
            "clientId: c1, reference: , statut: Brouillon, dateRdv: null, heureRdv: null, "
            "dureeEstimee: 90, biens: [], prixHtTotal: 150.0, tva: 20.0, notes: , donneurOrdre: , "
            "diagnostiqueurId: null, timerStart: null, timerElapsedSeconds: 0, "
            "signatureClientUri: null, numeroBonCommande: , dateVisite: null, "
            "dossierPath: dossiers/2026/MIS-1, remiseType: percent, remiseValeur: 0.0, "
            "ownerDeviceId: , ownerDeviceName: , transferredAt: null)");
}

TEST(TypedRowsTest, BienAndDiagnostiqueurTextForms) {
  const Bien b{.id = "b1", .updatedAt = kStamp, .clientId = "c1", .surfaceHabitable = 12.5};
  EXPECT_TRUE(b.toString().startsWith("Bien(id: b1, serverId: null, syncStatus: local_only, "
                                      "updatedAt: 2026-03-05T09:15:30.123456Z, deletedAt: null, "
                                      "clientId: c1, typeBien: Appartement, "));
  EXPECT_TRUE(b.toString().contains(", anneeConstruction: null, surfaceHabitable: 12.5, "));
  EXPECT_TRUE(b.toString().endsWith(", ownerSiret: )"));
  const Diagnostiqueur d{.id = "d1", .updatedAt = kStamp};
  EXPECT_TRUE(d.toString().startsWith("Diagnostiqueur(id: d1, "));
  EXPECT_TRUE(d.toString().endsWith("smtpPort: 587, smtpSecure: tls, smtpEmail: , smtpPassword: , "
                                    "smtpFromName: , smtpEnabled: 0, emailTemplatesJson: {})"));
}

TEST(TypedRowsTest, EqualityAndHashCoverEveryField) {
  Bien a{.id = "b1", .updatedAt = kStamp, .clientId = "c1"};
  Bien b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  b.ownerSiret = "123";  // the last field
  EXPECT_NE(a, b);
  EXPECT_NE(qHash(a), qHash(b));
  b = a;
  b.latitude = 45.0;  // a nullable real
  EXPECT_NE(a, b);
}

// Field names are the column names in lower camel case; the JSON form round-trips.
template <class Table>
void checkNamingAndRoundTrip(const typename Table::Row& row) {
  for (const auto& c : Table::columns()) {
    QString expected;
    bool upper = false;
    for (QChar ch : c.name) {
      if (ch == '_') {
        upper = true;
        continue;
      }
      expected += upper ? ch.toUpper() : ch;
      upper = false;
    }
    EXPECT_EQ(c.field, expected) << Table::name;
  }
  EXPECT_EQ(Table::Row::fromJson(row.toJson()), row) << Table::name;
}

TEST(TypedRowsTest, FieldNamesAndJsonRoundTrip) {
  checkNamingAndRoundTrip<ClientsTable>(Client{.id = "c", .updatedAt = kStamp, .civilite = "M."});
  checkNamingAndRoundTrip<BiensTable>(
      Bien{.id = "b", .updatedAt = kStamp, .clientId = "c", .anneeConstruction = 1947});
  checkNamingAndRoundTrip<MissionsTable>(Mission{.id = "m", .clientId = "c", .prixHtTotal = 3.5});
  checkNamingAndRoundTrip<DiagnostiqueursTable>(Diagnostiqueur{.id = "d", .updatedAt = kStamp});
}

TEST(TypedRowsTest, FromJsonRefusesMissingRequiredAndWrongTypes) {
  EXPECT_THROW(Client::fromJson(Json::parse(R"({"id":"c"})")), std::invalid_argument);
  Json j = Mission{.id = "m", .clientId = "c"}.toJson();
  j["tva"] = "20";
  EXPECT_THROW(Mission::fromJson(j), std::invalid_argument);
}

// ---------------------------------------------------------------- database

class DriftDbTest : public ::testing::Test {
 protected:
  MainDbFixture main;
  DriftDb db{main.path()};
};

// A row inserted with only its required fields reads back as the row type's own
// defaults: the struct defaults and the column defaults agree.
template <class Table>
void checkDefaults(TypedTable<Table>& table, const typename Table::Companion& required,
                   const typename Table::Row& expected) {
  table.insert(required);
  const auto row = table.byId(expected.id);
  ASSERT_TRUE(row.has_value()) << Table::name;
  EXPECT_EQ(*row, expected) << row->toString().toStdString();
}

TEST_F(DriftDbTest, InsertWithRequiredFieldsOnlyTakesColumnDefaults) {
  checkDefaults(db.clients(), ClientsCompanion{.id = "c1", .updatedAt = kStamp},
                Client{.id = "c1", .updatedAt = kStamp});
  checkDefaults(db.biens(), BiensCompanion{.id = "b1", .updatedAt = kStamp, .clientId = "c1"},
                Bien{.id = "b1", .updatedAt = kStamp, .clientId = "c1"});
  checkDefaults(db.missions(), MissionsCompanion{.id = "m1", .clientId = "c1"},
                Mission{.id = "m1", .clientId = "c1"});
  checkDefaults(db.diagnostiqueurs(), DiagnostiqueursCompanion{.id = "d1", .updatedAt = kStamp},
                Diagnostiqueur{.id = "d1", .updatedAt = kStamp});

  const auto raw = db.db().selectOne(
      "SELECT statut, tva, biens, remise_type, remise_valeur, timer_elapsed_seconds, updated_at "
      "FROM missions WHERE id = 'm1'");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->value("statut").toString(), "Brouillon");
  EXPECT_EQ(raw->value("tva").toDouble(), 20.0);
  EXPECT_EQ(raw->value("biens").toString(), "[]");
  EXPECT_EQ(raw->value("remise_type").toString(), "percent");
  EXPECT_EQ(raw->value("remise_valeur").toDouble(), 0.0);
  EXPECT_EQ(raw->value("timer_elapsed_seconds").toLongLong(), 0);
  EXPECT_TRUE(raw->value("updated_at").isNull());
}

TEST_F(DriftDbTest, EveryColumnOfTheTablesIsAFieldAndNoOther) {
  auto names = [](const auto& columns) {
    QStringList out;
    for (const auto& c : columns) out << c.name;
    out.sort();
    return out;
  };
  auto sortedColumns = [&](const char* table) {
    QStringList cols = db.db().columnNames(table);
    cols.sort();
    return cols;
  };
  EXPECT_EQ(names(ClientsTable::columns()), sortedColumns("clients"));
  EXPECT_EQ(names(BiensTable::columns()), sortedColumns("biens"));
  EXPECT_EQ(names(MissionsTable::columns()), sortedColumns("missions"));
  EXPECT_EQ(names(DiagnostiqueursTable::columns()), sortedColumns("diagnostiqueur"));
}

TEST_F(DriftDbTest, FullRowsRoundTripThroughTheDatabase) {
  Bien b{.id = "b1", .updatedAt = kStamp, .clientId = "c1", .typeBien = "Maison"};
  b.anneeConstruction = 1947;
  b.surfaceHabitable = 85.25;
  b.latitude = 45.75;
  b.bdnbData = "{\"x\":1}";
  b.ownerSiret = "12345678900011";
  db.biens().insert(b.toCompanion());
  EXPECT_EQ(db.biens().byId("b1"), b);
}

TEST_F(DriftDbTest, InsertMissingARequiredFieldIsRefusedBeforeAnySql) {
  QSignalSpy changed(&db.db(), &SqliteDb::tablesChanged);
  struct Case {
    const char* what;
    std::function<void()> insert;
  };
  const Case cases[] = {
      {"clients sans updatedAt", [&] { db.clients().insert({.id = "c1"}); }},
      {"biens sans clientId", [&] { db.biens().insert({.id = "b1", .updatedAt = kStamp}); }},
      {"missions sans id", [&] { db.missions().insert({.clientId = "c1"}); }},
      {"diagnostiqueur sans id", [&] { db.diagnostiqueurs().insert({.updatedAt = kStamp}); }},
  };
  for (const auto& c : cases) EXPECT_THROW(c.insert(), std::invalid_argument) << c.what;
  try {
    db.biens().insert({.id = "b1", .updatedAt = kStamp});
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Insertion impossible dans biens : le champ clientId est obligatoire");
  }
  db.db().flushChanges();
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(db.db().scalar("SELECT count(*) FROM biens").toInt(), 0);
}

TEST_F(DriftDbTest, UpdateWritesOnlyThePresentFields) {
  db.clients().insert({.id = "c1", .updatedAt = kStamp, .nom = "Durand", .ville = "Lyon"});
  db.clients().insert({.id = "c2", .updatedAt = kStamp, .nom = "Martin"});
  Client before = *db.clients().byId("c1");
  EXPECT_EQ(db.clients().update({.nom = "Dupont"}, {.where = "id = ?", .params = {"c1"}}), 1);
  Client expected = before;
  expected.nom = "Dupont";
  EXPECT_EQ(db.clients().byId("c1"), expected);
  EXPECT_EQ(db.clients().byId("c2")->nom, "Martin");

  // A nullable field set to NULL, another left absent.
  db.clients().update({.civilite = "Mme"}, {.where = "id = ?", .params = {"c1"}});
  db.clients().update({.civilite = std::nullopt}, {.where = "id = ?", .params = {"c1"}});
  EXPECT_EQ(db.clients().byId("c1")->civilite, std::nullopt);
  EXPECT_EQ(db.clients().update({}, {.where = "id = ?", .params = {"c1"}}), 0);
  EXPECT_EQ(db.clients().update({.nom = "X"}, {.where = "id = ?", .params = {"absent"}}), 0);
}

TEST_F(DriftDbTest, SelectsFilterOrderAndLimitWithBoundValues) {
  const QStringList villes = {"Lyon", "Paris", "lyon", "Marseille"};
  for (int i = 0; i < villes.size(); ++i)
    db.clients().insert({.id = QString("c%1").arg(i),
                         .updatedAt = QString("2026-01-0%1T00:00:00.000000Z").arg(i + 1),
                         .ville = villes[i]});
  db.clients().update({.deletedAt = kStamp}, {.where = "id = ?", .params = {"c2"}});

  const auto live = db.clients().get(
      {.where = "deleted_at IS NULL AND (ville LIKE ? OR nom LIKE ?)",
       .params = {"%lyon%", "%lyon%"},
       .orderBy = "updated_at DESC"});
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].id, "c0");
  EXPECT_EQ(db.clients().get({.orderBy = "updated_at DESC", .limit = 2}).size(), 2u);
  EXPECT_EQ(db.clients().get({.orderBy = "updated_at DESC", .limit = 2})[0].id, "c3");
  // Outside text stays a value: a quote in it changes nothing of the SQL.
  EXPECT_TRUE(db.clients().get({.where = "ville = ?", .params = {"x' OR '1'='1"}}).empty());

  EXPECT_EQ(db.clients().getSingle({.where = "id = ?", .params = {"c1"}}).ville, "Paris");
  EXPECT_THROW(db.clients().getSingle({.where = "id = ?", .params = {"none"}}), StateError);
  EXPECT_EQ(db.clients().getSingleOrNull({.where = "id = ?", .params = {"none"}}), std::nullopt);
  EXPECT_THROW(db.clients().getSingleOrNull({}), StateError);
}

TEST_F(DriftDbTest, RawSqlRunsOnTheSameConnectionWithBoundParameters) {
  SqliteTransaction tx(db.db());
  db.clients().insert({.id = "c1", .updatedAt = kStamp});
  db.db().execute("INSERT INTO tarifs (id, updated_at, label, prix_ht) VALUES (?, ?, ?, ?)",
                  {"t1", kStamp, "DPE", 120.0});
  tx.commit();
  const auto rows = db.db().select(
      "SELECT c.id AS client, t.prix_ht AS prix FROM clients c, tarifs t WHERE t.label = ?", {"DPE"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value("client").toString(), "c1");
  EXPECT_EQ(rows[0].value("prix").toDouble(), 120.0);
}

// A row whose stored value does not fit its field is left out of lists, with its
// cause, and the other rows are shown; asked for alone, it fails with that cause.
TEST_F(DriftDbTest, RowsThatCannotBeReadAreLeftOutAndReportedWithTheirColumn) {
  const QString why = "Ligne illisible dans biens : la colonne nb_pieces contient un texte et non un nombre : trois";
  db.db().exec("INSERT INTO biens (id, updated_at, client_id, nb_pieces) VALUES ('b1', 'x', 'c', 'trois')");
  db.db().exec("INSERT INTO biens (id, updated_at, client_id, nb_pieces) VALUES ('b2', 'x', 'c', 4)");
  auto live = db.biens().watch({.orderBy = "id"});
  auto byId = db.biens().watchMapById();
  const auto ids = [](const auto& rows) {
    QStringList out;
    for (const Bien& b : rows) out << b.id;
    return out;
  };
  for (int read = 0; read < 2; ++read) {  // decoded, then known
    EXPECT_EQ(ids(db.biens().get({.orderBy = "id"})), QStringList{"b2"});
    EXPECT_EQ(db.biens().unreadableRows(), QStringList{why});
  }
  EXPECT_FALSE(live->hasError());
  EXPECT_EQ(ids(live->value()), QStringList{"b2"});
  EXPECT_EQ(byId->value().keys(), QStringList{"b2"});
  try {
    db.biens().byId("b1");
    ADD_FAILURE() << "text in a numeric column must not read";
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.text(), why);
  }
  // Mended, it comes back; spoilt again, it leaves again.
  db.db().exec("UPDATE biens SET nb_pieces = 3.0 WHERE id = 'b1'");
  EXPECT_EQ(db.biens().byId("b1")->nbPieces, 3);
  EXPECT_EVENTUALLY_EQ(ids(live->value()), (QStringList{"b1", "b2"}));
  EXPECT_TRUE(db.biens().unreadableRows().isEmpty());
  db.db().exec("UPDATE biens SET nb_pieces = 3.5 WHERE id = 'b1'");
  EXPECT_EVENTUALLY_EQ(ids(live->value()), QStringList{"b2"});
  EXPECT_EVENTUALLY_EQ(byId->value().keys(), QStringList{"b2"});
  EXPECT_EQ(ids(db.biens().get()), QStringList{"b2"});
  EXPECT_THROW(db.biens().byId("b1"), SqliteError);
  // A second connection (a later start) reads the same.
  DriftDb again(main.path());
  EXPECT_EQ(ids(again.biens().get()), QStringList{"b2"});
  EXPECT_EQ(again.biens().unreadableRows().size(), 1);
}

// Reads reuse rows decoded before; whatever wrote a row since, the read must
// equal a read through a fresh connection.
TEST_F(DriftDbTest, ReadsStayRightWhateverWroteTheRows) {
  auto byId = db.clients().watchMapById();
  auto list = db.clients().watch({.orderBy = "id"});
  auto seed = [&] {
    db.clients().deleteWhere({.where = "1 = 1"});
    for (const char* id : {"a", "b", "c", "d"})
      db.clients().insert({.id = id, .updatedAt = kStamp, .nom = QString("nom ") + id});
    db.clients().get();  // decoded and kept
    byId->refresh();
    list->refresh();
  };
  auto mapOf = [](const std::vector<Client>& rows) {
    QHash<QString, Client> out;
    for (const Client& c : rows) out.insert(c.id, c);
    return out;
  };
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"typed update", [&] { db.clients().update({.nom = "X"}, {.where = "id = 'b'"}); }},
      {"raw update", [&] { db.db().execute("UPDATE clients SET nom = ? WHERE id = ?", {"Y", "c"}); }},
      {"rolled back transaction",
       [&] {
         SqliteTransaction tx(db.db());
         db.clients().update({.nom = "annulé"}, {.where = "id = 'b'"});
         EXPECT_EQ(db.clients().byId("b")->nom, "annulé");
         byId->refresh();
         EXPECT_EQ(byId->value()["b"].nom, "annulé");
         list->refresh();
         EXPECT_EQ(list->value()[1].nom, "annulé");
       }},
      {"rolled back savepoint",
       [&] {
         db.db().exec("SAVEPOINT s");
         db.clients().update({.nom = "annulé"}, {.where = "id = 'a'"});
         EXPECT_EQ(db.clients().byId("a")->nom, "annulé");
         db.db().exec("ROLLBACK TO s");
         db.db().exec("RELEASE s");
       }},
      {"another connection",
       [&] { SqliteDb(main.path()).execute("UPDATE clients SET nom = 'Z' WHERE id = 'd'"); }},
      {"delete then vacuum",
       [&] {
         db.clients().deleteWhere({.where = "id IN ('a', 'b')"});
         db.db().exec("VACUUM");
         db.clients().insert({.id = "e", .updatedAt = kStamp, .nom = "nouveau"});
       }},
      {"delete without where, then new rows",
       [&] {
         db.db().exec("DELETE FROM clients");
         db.clients().insert({.id = "f", .updatedAt = kStamp, .nom = "f"});
         db.clients().insert({.id = "g", .updatedAt = kStamp, .nom = "g"});
       }},
      {"insert or replace",
       [&] { db.clients().insert({.id = "c", .updatedAt = kStamp, .nom = "remplacé"}, InsertMode::InsertOrReplace); }},
  };
  for (const auto& c : cases) {
    seed();
    c.write();
    DriftDb fresh(main.path());
    EXPECT_EQ(db.clients().get({.orderBy = "id"}), fresh.clients().get({.orderBy = "id"})) << c.what;
    EXPECT_EQ(db.clients().get({.orderBy = "id", .limit = 2}), fresh.clients().get({.orderBy = "id", .limit = 2}))
        << c.what;
    byId->refresh();
    EXPECT_EQ(byId->value(), mapOf(fresh.clients().get())) << c.what;
    list->refresh();
    EXPECT_EQ(list->value(), fresh.clients().get({.orderBy = "id"})) << c.what;
  }
}

TEST_F(DriftDbTest, NeverTouchesUserVersion) {
  db.missions().insert({.id = "m1", .clientId = "c1"});
  db.close();
  SqliteDb raw(main.path());
  EXPECT_EQ(raw.userVersion(), 90);
}

// The journal mode stored in a database file's header (1 rollback, 2 write-ahead log).
int headerJournalMode(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  return f.read(20).at(18);
}

TEST_F(DriftDbTest, CommitsGoThroughAFlushedLogAndTheFileIsOneFileOnceClosed) {
  db.clients().insert({.id = "c1", .updatedAt = kStamp});
  EXPECT_EQ(db.db().scalar("PRAGMA journal_mode").toString(), "wal");
  EXPECT_EQ(db.db().scalar("PRAGMA synchronous").toInt(), 2) << "every commit is flushed before it returns";
  EXPECT_TRUE(QFile::exists(main.path() + "-wal"));

  QTemporaryDir dir;
  const QString copy = dir.path() + "/copie.db";
  {
    // A second connection (a backup) sees every commit and copies it while the
    // application keeps its connection; the copy is a single rollback-mode file.
    auto other = main.open();
    EXPECT_EQ(other->scalar("SELECT count(*) FROM clients WHERE id = 'c1'").toInt(), 1);
    other->vacuumInto(copy);
    db.clients().insert({.id = "c2", .updatedAt = kStamp});
    EXPECT_EQ(other->scalar("SELECT count(*) FROM clients").toInt(), 2) << "a writer does not wait for the reader";
    db.close();
    EXPECT_EQ(headerJournalMode(main.path()), 2) << "another connection still open keeps the log";
  }
  EXPECT_EQ(headerJournalMode(copy), 1);
  EXPECT_EQ(SqliteDb(copy).scalar("SELECT count(*) FROM clients").toInt(), 1);

  db.clients().insert({.id = "c3", .updatedAt = kStamp});
  db.close();
  EXPECT_FALSE(QFile::exists(main.path() + "-wal"));
  EXPECT_EQ(headerJournalMode(main.path()), 1) << "closed, the file is in the mode the start-up creates";
  EXPECT_EQ(SqliteDb(main.path()).scalar("SELECT count(*) FROM clients").toInt(), 3);
}

TEST_F(DriftDbTest, CommitsLeftInTheLogByACutAreReadAtTheNextStart) {
  db.missions().insert({.id = "m1", .clientId = "c1"});
  // What a power cut leaves: the file and its log as they stand after the commit.
  QTemporaryDir after;
  const QString cutPath = DatabaseBootstrap(after.path()).dbPath();
  QDir().mkpath(QFileInfo(cutPath).absolutePath());
  for (const QString suffix : {"", "-wal"}) ASSERT_TRUE(QFile::copy(main.path() + suffix, cutPath + suffix));
  ASSERT_EQ(headerJournalMode(cutPath), 2);

  DatabaseBootstrap(after.path()).open();
  DriftDb restarted(cutPath);
  EXPECT_TRUE(restarted.missions().byId("m1").has_value());
  restarted.close();
  EXPECT_EQ(headerJournalMode(cutPath), 1);
  EXPECT_FALSE(QFile::exists(cutPath + "-wal"));
}

// The main connection is used by one thread at a time, and its calls take no lock; a
// connection opened plainly (a dossier's, which an import thread shares) keeps its lock.
TEST_F(DriftDbTest, TheMainConnectionTakesNoLockPerCall) {
  EXPECT_EQ(sqlite3_db_mutex(db.db().handle()), nullptr);
  SqliteDb shared(main.path(), SqliteDb::OpenMode::ReadOnly);
  EXPECT_NE(sqlite3_db_mutex(shared.handle()), nullptr);
  EXPECT_EQ(db.clients().get().size(), shared.select("SELECT id FROM clients").size());
}

TEST(DriftDbOpenTest, RefusesAFileTheStartUpDidNotPrepare) {
  QTemporaryDir dir;
  const QString missing = dir.path() + "/absent.db";
  DriftDb absent(missing);
  EXPECT_THROW(absent.clients().get(), StateError);
  EXPECT_FALSE(QFile::exists(missing)) << "the typed layer never creates the file";

  const QString empty = dir.path() + "/empty.db";
  { SqliteDb raw(empty); raw.exec("CREATE TABLE clients (id TEXT)"); }
  DriftDb unprepared(empty);
  try {
    unprepared.clients().get();
    FAIL();
  } catch (const StateError& e) {
    EXPECT_TRUE(e.message().contains("DatabaseBootstrap"));
  }
  EXPECT_THROW(unprepared.db(), StateError) << "every later query fails the same way";
}

TEST_F(DriftDbTest, CurrentProfileIsTheFirstLiveRowByRowid) {
  EXPECT_EQ(db.currentDiagnostiqueur(), std::nullopt);
  // Ids sort the other way round from insertion, and the first row is deleted.
  db.diagnostiqueurs().insert({.id = "z", .updatedAt = kStamp, .deletedAt = kStamp, .nom = "Ancien"});
  db.diagnostiqueurs().insert({.id = "y", .updatedAt = kStamp, .nom = "Premier"});
  db.diagnostiqueurs().insert({.id = "a", .updatedAt = kStamp, .nom = "Second"});
  EXPECT_EQ(db.currentDiagnostiqueur()->nom, "Premier");
  auto live = db.watchCurrentDiagnostiqueur();
  db.diagnostiqueurs().update({.deletedAt = kStamp}, {.where = "id = ?", .params = {"y"}});
  db.db().flushChanges();
  ASSERT_TRUE(live->value().has_value());
  EXPECT_EQ(live->value()->nom, "Second");
}

// The data held as a full restore holds it, while this lives.
struct Held {
  Held() { DataHold::hold(); }
  ~Held() { DataHold::release(); }
};

// A page may read while a full restore moves the files (the connection was closed for it):
// the connection then opened leaves no log beside the file in place, and no row is written
// but by the restore's own work.
TEST_F(DriftDbTest, WhileARestoreHoldsTheDataAReadLeavesNoLogAndOnlyTheRestoreWrites) {
  db.clients().insert(ClientsCompanion{.id = "c0", .updatedAt = kStamp});
  const Held held;
  db.close();  // for the restore: at rest, one file again
  EXPECT_EQ(main.open()->scalar("PRAGMA journal_mode").toString(), "delete");
  ASSERT_TRUE(db.clients().byId("c0").has_value());
  EXPECT_FALSE(QFileInfo::exists(main.path() + "-wal"));
  try {
    db.clients().insert(ClientsCompanion{.id = "c1", .updatedAt = kStamp});
    ADD_FAILURE() << "written while the data is held";
  } catch (const SqliteError& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), "Données en cours de restauration : rien n'est enregistré.");
  }
  std::thread([this] {
    const DataHold::Restoring restoring;
    main.open()->execute("INSERT INTO clients (id, updated_at) VALUES ('c2', ?)", {kStamp});
  }).join();
  EXPECT_EQ(db.db().scalar("SELECT group_concat(id) FROM (SELECT id FROM clients ORDER BY id)").toString(), "c0,c2");
}

// Nor does a change of the tables alone go through while the data is held: the file the
// restore set aside or put in place stays as it is, byte for byte.
TEST_F(DriftDbTest, WhileARestoreHoldsTheDataNoSchemaChangeGoesThrough) {
  db.clients().insert(ClientsCompanion{.id = "c0", .updatedAt = kStamp});
  const Held held;
  db.close();
  const auto bytes = [this] {
    QFile file(main.path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray before = bytes();
  ASSERT_FALSE(before.isEmpty());
  auto other = main.open();
  for (const QString& sql : {QStringLiteral("CREATE TABLE extra (x TEXT)"),
                             QStringLiteral("ALTER TABLE clients ADD COLUMN extra TEXT"),
                             QStringLiteral("CREATE INDEX clients_extra ON clients (nom)"),
                             QStringLiteral("DROP TABLE clients"),
                             QStringLiteral("PRAGMA user_version = 9999")}) {
    SCOPED_TRACE(sql.toStdString());
    try {
      other->exec(sql);
      ADD_FAILURE() << "changed while the data is held";
    } catch (const SqliteError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), "Données en cours de restauration : rien n'est enregistré.");
    }
  }
  other.reset();
  EXPECT_EQ(bytes(), before);
  for (const char* suffix : {"-wal", "-journal"}) EXPECT_FALSE(QFileInfo::exists(main.path() + suffix)) << suffix;
}

// A restore closes the database and gives up: what another connection wrote meanwhile is
// there when it opens again, and the lists made before follow it, then and after.
TEST_F(DriftDbTest, LiveListsFollowTheDataThroughAReconnection) {
  db.clients().insert(ClientsCompanion{.id = "c1", .updatedAt = kStamp});
  db.clients().insert(ClientsCompanion{.id = "c2", .updatedAt = kStamp});
  auto live = db.watchSql("SELECT id FROM clients ORDER BY id", {}, {"clients"});
  const auto ids = [&] {
    QStringList out;
    for (const SqlRow& row : live->value()) out << row.value("id").toString();
    return out;
  };
  EXPECT_EVENTUALLY_EQ(ids(), (QStringList{"c1", "c2"}));
  db.close();
  main.open()->execute("INSERT INTO clients (id, updated_at) VALUES ('c3', ?)", {kStamp});
  db.db();
  EXPECT_EVENTUALLY_EQ(ids(), (QStringList{"c1", "c2", "c3"}));
  db.clients().insert(ClientsCompanion{.id = "c4", .updatedAt = kStamp});
  EXPECT_EVENTUALLY_EQ(ids(), (QStringList{"c1", "c2", "c3", "c4"}));
}

}  // namespace
