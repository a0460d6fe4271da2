#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "data/db/drift_db.h"
#include "data/db/incoming_rows.h"
#include "data/db/sqlite_db.h"
#include "support/main_db_fixture.h"

namespace {

class IncomingRowsTest : public ::testing::Test {
 protected:
  QString refusal(const char* table, const Json& row) {
    try {
      IncomingTable(drift.db(), table).upsert(row);
    } catch (const IncomingRowError& e) {
      return QString::fromUtf8(e.what());
    }
    return {};
  }
  QString value(const char* table, const QString& id, const char* column) {
    const auto r = drift.db().selectOne(QString("SELECT %1 FROM %2 WHERE id = ?").arg(column, table), {id});
    return r ? r->value(column).toString() : QString("<absent>");
  }

  MainDbFixture main;
  DriftDb drift{main.path()};
};

// Each value is held to its column's declared type; the refusal names the table, the
// row's id and the column, and nothing of the row is written.
TEST_F(IncomingRowsTest, AValueThatDoesNotFitItsColumnRefusesTheRowByName) {
  const Json mission{{"id", "m1"}, {"client_id", "c1"}, {"updated_at", kStamp.toStdString()}};
  struct Case {
    const char* table;
    Json extra;
    QString refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"missions", {{"duree_estimee", 1.5}},
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : 1.5)."},
      {"missions", {{"duree_estimee", "deux heures"}},
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : deux heures)."},
      {"missions", {{"reference", Json::array({"x"})}},
       "Ligne missions « m1 » refusée : la colonne « reference » attend une seule valeur (reçu : [\"x\"])."},
      {"missions", {{"notes", Json::object()}},
       "Ligne missions « m1 » refusée : la colonne « notes » attend une seule valeur (reçu : {})."},
      {"missions", {{"statut", true}},
       "Ligne missions « m1 » refusée : la colonne « statut » attend un texte (reçu : true)."},
      {"missions", {{"client_id", nullptr}},
       "Ligne missions « m1 » refusée : la colonne « client_id » ne peut pas être vide."},
      {"missions", {{"tva", "vingt"}}, "Ligne missions « m1 » refusée : la colonne « tva » attend un nombre (reçu : vingt)."},
      {"missions", {{"tva", "inf"}}, "Ligne missions « m1 » refusée : la colonne « tva » attend un nombre (reçu : inf)."},
      {"missions", {{"couleur\"; DROP TABLE missions; --", 1}},
       "Ligne missions « m1 » refusée : colonne inconnue « couleur\"; DROP TABLE missions; -- »."},
      // Past the signed 64 bits SQLite holds, or not finite, or far past any whole number.
      {"missions", {{"duree_estimee", std::numeric_limits<uint64_t>::max()}},
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : "
       "18446744073709551615)."},
      {"missions", {{"duree_estimee", uint64_t(1) << 63}},
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : "
       "9223372036854775808)."},
      {"missions", {{"duree_estimee", 1e300}},
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : 1e+300)."},
      {"missions", {{"duree_estimee", "1e300"}},
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : 1e300)."},
      {"missions", {{"duree_estimee", std::nan("")}},
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : nan)."},
      {"missions", {{"duree_estimee", -HUGE_VAL}},
       "Ligne missions « m1 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : -inf)."},
      {"missions", {{"tva", HUGE_VAL}}, "Ligne missions « m1 » refusée : la colonne « tva » attend un nombre (reçu : inf)."},
      {"missions", {{"tva", std::nan("")}}, "Ligne missions « m1 » refusée : la colonne « tva » attend un nombre (reçu : nan)."},
      {"missions", {{"reference", std::nan("")}},
       "Ligne missions « m1 » refusée : la colonne « reference » attend un texte (reçu : nan)."},
      // What SQLite stores as the number it reads back as.
      {"missions", {{"duree_estimee", 90}, {"tva", "5.5"}, {"prix_ht_total", 120}, {"timer_elapsed_seconds", 60.0}}, ""},
      {"missions", {{"duree_estimee", " 45 "}, {"deleted_at", nullptr}, {"reference", 2024}}, ""},
  };
  for (const Case& c : cases) {
    Json row = mission;
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it) row[it.key()] = it.value();
    EXPECT_EQ(refusal(c.table, row), c.refusal) << c.extra.dump();
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(drift.missions().byId("m1").has_value()) << c.extra.dump();
      drift.db().exec("DELETE FROM missions");
    } else {
      EXPECT_EQ(drift.db().scalar("SELECT count(*) FROM missions").toInt(), 0) << c.extra.dump();
    }
  }
  // A whole number past the signed 64 bits is kept by a decimal or text column, not wrapped.
  Json big = mission;
  big["tva"] = std::numeric_limits<uint64_t>::max();
  big["reference"] = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(refusal("missions", big), "");
  const auto stored = drift.db().selectOne("SELECT tva, reference FROM missions WHERE id = 'm1'");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value("tva").toDouble(), 18446744073709551615.0);
  EXPECT_EQ(stored->value("reference").toString(), QString("18446744073709551615"));
  drift.db().exec("DELETE FROM missions");

  EXPECT_EQ(refusal("biens", Json{{"id", "b1"}, {"client_id", "c1"}, {"updated_at", "x"}, {"surface_habitable", "grand"}}),
            "Ligne biens « b1 » refusée : la colonne « surface_habitable » attend un nombre (reçu : grand).");
  EXPECT_EQ(refusal("clients", Json{{"nom", "Roux"}, {"updated_at", "x"}}),
            "Ligne clients sans identifiant refusée : la colonne « id » manque.");
  EXPECT_THROW(IncomingTable(drift.db(), "absente"), IncomingRowError);
}

// A row already here takes only the columns sent, and keeps its rowid.
TEST_F(IncomingRowsTest, AKnownRowTakesOnlyTheColumnsSent) {
  drift.db().execute(
      "INSERT INTO clients (id, updated_at, nom, prenom, ville) VALUES ('c0', ?, 'Autre', '', ''),"
      "('c1', ?, 'Martin', 'Élodie', 'Sète')",
      {kStamp, kStamp});
  const qint64 rowid = drift.db().scalar("SELECT rowid FROM clients WHERE id = 'c1'").toLongLong();
  IncomingTable clients(drift.db(), "clients");
  clients.upsert(Json{{"id", "c1"}, {"updated_at", "2099-01-01T00:00:00Z"}, {"nom", ""}});
  EXPECT_EQ(value("clients", "c1", "nom"), "");
  EXPECT_EQ(value("clients", "c1", "prenom"), "Élodie");
  EXPECT_EQ(value("clients", "c1", "ville"), "Sète");
  EXPECT_EQ(drift.db().scalar("SELECT rowid FROM clients WHERE id = 'c1'").toLongLong(), rowid);

  // A row of a backup (values as SQLite holds them) goes the same way.
  const auto stored = drift.db().selectOne("SELECT id, nom, updated_at FROM clients WHERE id = 'c0'");
  ASSERT_TRUE(stored);
  SqlRow moved = *stored;
  moved.values[0] = "c2";
  clients.upsert(moved);
  EXPECT_EQ(value("clients", "c2", "nom"), "Autre");
  // A backup's values as SQLite holds them: an infinite real is no whole number.
  const auto row = drift.db().selectOne("SELECT 'm9' AS id, 9e999 AS duree_estimee");
  ASSERT_TRUE(row);
  try {
    IncomingTable(drift.db(), "missions").check(*row);
    ADD_FAILURE() << "an infinite whole number";
  } catch (const IncomingRowError& e) {
    EXPECT_STREQ(e.what(), "Ligne missions « m9 » refusée : la colonne « duree_estimee » attend un nombre entier (reçu : inf).");
  }
  SqlRow blob = moved;
  blob.values[1] = QByteArray("\x01\x02", 2);
  try {
    clients.check(blob);
    ADD_FAILURE() << "a blob in a text column";
  } catch (const IncomingRowError& e) {
    EXPECT_STREQ(e.what(), "Ligne clients « c2 » refusée : la colonne « nom » attend un texte (reçu : des données binaires).");
  }
}

// A row a typed list could not read any more is named; others pass.
TEST_F(IncomingRowsTest, ARowThatNoLongerReadsAsARecordIsNamed) {
  drift.db().execute("INSERT INTO missions (id, updated_at, client_id, duree_estimee) VALUES ('m1', ?, 'c1', 1.5)",
                     {kStamp});
  try {
    checkIncomingRowReadsBack(drift, "missions", "m1");
    ADD_FAILURE() << "read back";
  } catch (const IncomingRowError& e) {
    EXPECT_TRUE(QString(e.what()).startsWith("Ligne missions « m1 » refusée : ")) << e.what();
    EXPECT_TRUE(QString(e.what()).contains("duree_estimee")) << e.what();
  }
  drift.db().execute("UPDATE missions SET duree_estimee = 2 WHERE id = 'm1'");
  EXPECT_NO_THROW(checkIncomingRowReadsBack(drift, "missions", "m1"));
  EXPECT_NO_THROW(checkIncomingRowReadsBack(drift, "croquis", "m1"));
}

}  // namespace
