/*
 * Exercises the store of survey units, kept as JSON lists in a row of diag_crep, with the
 * classification, counting and bundled lists around it. Most tests use a fixture that opens a
 * dossier in a temporary folder and a repository for one mission type. They write units, then read
 * them back through that repository, through a second one that has nothing in memory yet, or by
 * SQL on the column. Two rules run through them: an edit starts from the list as stored, whoever
 * wrote it, and udsWrittenSince tells a reader which units changed since it last asked.
 */
#include <QDir>
#include <QSet>

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/plomb/crep_data.h"
#include "features/plomb/crep_providers.h"
#include "features/plomb/crep_releve.h"
#include "features/plomb/crep_repository.h"
#include "data/db/sqlite_db.h"
#include "shared/asset_bundle.h"
#include "shared/json_list.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

// Leaves the three measures unset, so with the default class 0 crepClasse reads the unit as not
// measured (-1).
UniteDiagCrep unit(const QString& id, const QString& piece, int num, int classement = 0) {
  UniteDiagCrep u;
  u.id = id;
  u.pieceNom = piece;
  u.numUd = num;
  u.nomUd = "Mur";
  u.nomUdLabel = "Mur A";
  u.classement = classement;
  return u;
}

// Keeps the order of the list, so comparing the result checks order as well as content.
QStringList ids(const QList<UniteDiagCrep>& units) {
  QStringList out;
  for (const auto& u : units) out << u.id;
  return out;
}

// The bytes of the statements a connection runs with their bound values written in: what
// the program hands to SQLite. A long text bound to be compared weighs as much as one
// bound to be stored.
class BytesSent {
 public:
  // SQLite holds this object's address and one trace callback per connection, so a second
  // BytesSent on the same connection would replace the first.
  explicit BytesSent(SqliteDb& db) : db_(db.handle()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &BytesSent::onStatement, this);
  }
  // Ends the trace before the object goes, or the next statement would call back into freed
  // memory. The connection must still be open here.
  ~BytesSent() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  // A copy would end the trace of the first object when destroyed.
  BytesSent(const BytesSent&) = delete;
  BytesSent& operator=(const BytesSent&) = delete;
  // Since the last take().
  qint64 take() { return std::exchange(bytes_, 0); }

 private:
  static int onStatement(unsigned, void* self, void* statement, void* text) {
    const char* sql = static_cast<const char*>(text);
    if (sql && sql[0] == '-' && sql[1] == '-') return 0;  // a trigger's
    // The expansion is null when memory runs out or the text passes SQLite's length limit; such a
    // statement is not counted. Otherwise the text belongs to the caller and has to go back
    // through sqlite3_free.
    if (char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
      static_cast<BytesSent*>(self)->bytes_ += qint64(std::strlen(expanded));
      sqlite3_free(expanded);
    }
    return 0;
  }
  sqlite3* db_;
  qint64 bytes_ = 0;
};

class CrepRepositoryTest : public ::testing::Test {
 protected:
  // Runs once all the members are built, so the temporary folder and the test clock are in place
  // before the dossier opens.
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/P");
    repo = std::make_unique<CrepRepository>(dossier, "CREP");
  }
  SqliteDb& db() { return dossier->db(); }
  // Reads the column by SQL, past whatever the repository holds in memory. The name is pasted into
  // the statement, so it must be a plain column name.
  QString stored(const QString& column) {
    return db().scalar("SELECT " + column + " FROM diag_crep WHERE type_mission = 'CREP'").toString();
  }

  // Members are destroyed in reverse order: the repository and the fixture's hold on the dossier
  // go before the folder that contains its file.
  TempDocuments docs;
  TestClock clock{"2026-03-05T09:00:00Z", std::chrono::seconds(1)};
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<CrepRepository> repo;
};

// The highest measure present decides. Without one the class is -1, below 1.0 it is 0 whatever the
// degradation, and from 1.0 up the degradation picks 1, 2 or 3, an unset one giving 1. So 0.4 and
// 0.9 with kDegrade give 0, while 0.3 and 2.5 with kDegrade give 3.
TEST(CrepClassementTest, ClassFollowsTheHighestMeasureAndTheDegradation) {
  using M = std::optional<double>;
  struct Case {
    M m1, m2, m3;
    std::optional<QString> nature;
    int expected;
  } cases[] = {
      {{}, {}, {}, {}, -1},
      {{}, {}, {}, crep::kDegrade, -1},
      {0.4, 0.9, {}, crep::kDegrade, 0},
      {{}, {}, 0.99, {}, 0},
      {1.0, {}, {}, {}, 1},
      {1.0, {}, {}, crep::kNonDegrade, 1},
      {2.5, {}, {}, crep::kEtatUsage, 2},
      {0.3, 2.5, {}, crep::kDegrade, 3},
      {{}, 0.2, 1.5, crep::kDegrade, 3},
  };
  // In a failure message -9 stands for a measure not taken.
  for (const Case& c : cases)
    EXPECT_EQ(calculerClassementCrep(c.m1, c.m2, c.m3, c.nature), c.expected)
        << c.m1.value_or(-9) << " " << c.m2.value_or(-9) << " " << c.m3.value_or(-9);
}

// A screen counts the units it holds as the reports count them written out: each unit's
// class, the units not measured, the rooms without any unit and the conclusion.
TEST(CrepReleveTest, TheUnitsAsHeldReadAsTheirStoredForm) {
  using M = std::optional<double>;
  // classement is what the unit stores and classe what crepClasse must read from it. A stored 0
  // without a measure reads as -1, but with a measure of 0.0 it stays 0. Other stored values pass
  // unchanged, even 5 and 7, and a stored -1 stays -1 beside a measure of 0.3.
  struct Case {
    const char* piece;
    M m1, m2, m3;
    int classement;
    int classe;
  } cases[] = {
      {"Salon", {}, {}, {}, 0, -1},         {"Salon", {}, {}, {}, -1, -1},      {"Salon", {}, {}, {}, 2, 2},
      {"Salon", 0.0, {}, {}, 0, 0},         {"Cuisine", {}, 0.3, {}, -1, -1},   {"Cuisine", {}, {}, 1.2, 1, 1},
      {"Cuisine", 4.0, {}, {}, 3, 3},       {"Entrée", 2.0, 0.1, {}, 5, 5},     {"Entrée", {}, {}, {}, 7, 7},
  };
  QList<UniteDiagCrep> held;
  QList<Json> stored;
  for (const Case& c : cases) {
    UniteDiagCrep u = unit(QString::number(held.size()), c.piece, int(held.size()) + 1, c.classement);
    u.mesure1 = c.m1;
    u.mesure2 = c.m2;
    u.mesure3 = c.m3;
    EXPECT_EQ(crepClasse(u), c.classe) << held.size();
    EXPECT_EQ(crepClasse(u), crepClasse(u.toJson())) << held.size();
    held << u;
    stored << u.toJson();
  }
  const QString recorded = R"([{"piece":"Grenier","motif":"Trappe condamnée"}])";
  // Grenier has a recorded reason and no unit, Cave has neither, and Entrée has units without
  // being in this list.
  const QStringList rooms{"Salon", "Cuisine", "Grenier", "Cave"};
  // Growing prefixes of the table: no unit, one unmeasured unit, the four of Salon alone, so that
  // Cuisine still has none, then all of them.
  for (int n : {0, 1, 4, int(held.size())}) {
    SCOPED_TRACE(n);
    const CrepReleve fromHeld = crepReleve(held.mid(0, n), recorded, rooms);
    const CrepReleve fromStored = crepReleve(stored.mid(0, n), recorded, rooms);
    EXPECT_EQ(fromHeld.parClasse, fromStored.parClasse);
    EXPECT_EQ(fromHeld.total, fromStored.total);
    EXPECT_EQ(fromHeld.nonMesurees, fromStored.nonMesurees);
    EXPECT_EQ(fromHeld.positives, fromStored.positives);
    EXPECT_EQ(fromHeld.conclusion, fromStored.conclusion);
    QStringList heldRooms, storedRooms;
    for (const auto& l : fromHeld.nonVisites) heldRooms << l.piece;
    for (const auto& l : fromStored.nonVisites) storedRooms << l.piece;
    EXPECT_EQ(heldRooms, storedRooms);
    EXPECT_EQ(fromHeld.nonVisitesEnregistres, fromStored.nonVisitesEnregistres);
  }
}

TEST(UniteDiagCrepTest, WritesEveryKeyInOrderAndReadsLeniently) {
  UniteDiagCrep u = unit("u1", "Séjour", 3, 3);
  u.mesure1 = 0.4;
  u.mesure2 = 2.0;
  u.typeDegradation = crep::kDegrade;
  u.photos = {"dossiers/p.jpg"};
  // The whole text is compared, which fixes the order of the keys, the decimal kept in 2.0 and the
  // nulls written for unset values.
  EXPECT_EQ(json::dump(u.toJson()),
            QString(R"({"id":"u1","piece_nom":"Séjour","num_ud":3,"nom_ud":"Mur","nom_ud_label":"Mur A",)"
                    R"("repere_plan":"","zone":"","substrat":"","revetement_apparent":"","mesure1":0.4,)"
                    R"("mesure2":2.0,"mesure3":null,"classement":3,"raison_non_mesure":null,)"
                    R"("type_degradation":"Dégradé","observations":"","photos":["dossiers/p.jpg"]})"));
  u.deletedAt = "2026-03-05T09:00:00.000000Z";
  // The deletion date is written last, and only once set: the text above has no such key.
  EXPECT_TRUE(json::dump(u.toJson()).endsWith(R"(,"deleted_at":"2026-03-05T09:00:00.000000Z"})"));
  EXPECT_EQ(UniteDiagCrep::fromJson(u.toJson()), u);

  // Numbers are cut, not rounded: 4.7 gives 4 and 2.9 gives 2. A number among the photos becomes
  // text, and a missing component name becomes "Autre".
  const UniteDiagCrep read =
      UniteDiagCrep::fromJson(json::parse(QString(R"({"num_ud":4.7,"classement":2.9,"mesure1":2,"photos":[12,"a"]})")));
  EXPECT_FALSE(read.id.isEmpty()) << "a missing id gets a new one";
  EXPECT_EQ(read.numUd, 4);
  EXPECT_EQ(read.classement, 2);
  EXPECT_EQ(read.mesure1, 2.0);
  EXPECT_EQ(read.nomUd, QString("Autre"));
  EXPECT_EQ(read.photos, QStringList({"12", "a"}));
  EXPECT_FALSE(read.raisonNonMesure.has_value());
}

TEST_F(CrepRepositoryTest, EachMissionTypeHasItsOwnRowAndTheCalibrationStaysAnObject) {
  const QString id = repo->diag().value("id").toString();
  // A second read must find the same row; making another would change the id.
  EXPECT_EQ(repo->diag().value("id").toString(), id);
  CrepRepository travaux(dossier, "Plomb_Travaux");
  travaux.addUds({unit("t1", "Cave", 1)});
  EXPECT_NE(travaux.diag().value("id").toString(), id);
  EXPECT_TRUE(repo->uds().isEmpty());
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM diag_crep").toInt(), 2);
  // Keys are column names. This one holds a second assignment, which would empty the list of units
  // if it were written into the statement.
  EXPECT_THROW(repo->updateDiag({{"uds_json = '[]', notes_generales", "x"}}), std::runtime_error);
}

TEST_F(CrepRepositoryTest, NextNumberIsTheHighestLiveNumberPlusOne) {
  EXPECT_EQ(repo->nextNum(), 1);
  // The highest number counts, not the last one or how many there are: 1, 7 and 3 give 8, and once
  // 7 is in the trash, 3 gives 4.
  repo->addUds({unit("a", "Salon", 1), unit("b", "Salon", 7), unit("c", "Cuisine", 3)});
  EXPECT_EQ(repo->nextNum(), 8);
  repo->deleteUd("b");
  EXPECT_EQ(repo->nextNum(), 4) << "a trashed number comes back";
}

TEST_F(CrepRepositoryTest, RoomsGoToTheTrashAndComeBackAtTheEnd) {
  repo->addUds({unit("a", "Salon", 1), unit("b", "Cuisine", 2), unit("c", "Salon", 3), unit("d", "Entrée", 4)});
  repo->deletePiece("Salon");
  EXPECT_EQ(ids(repo->uds()), QStringList({"b", "d"}));
  const auto trashed = repo->trash();
  ASSERT_EQ(ids(trashed), QStringList({"a", "c"}));
  EXPECT_TRUE(trashed[0].deletedAt.has_value());
  repo->deletePiece("salon");  // names match exactly
  EXPECT_EQ(repo->trash().size(), 2);

  repo->restorePiece("Salon");
  // The restored units keep their order among themselves but come after b and d, so a trip through
  // the trash doesn't give the first order back.
  EXPECT_EQ(ids(repo->uds()), QStringList({"b", "d", "a", "c"}));
  EXPECT_TRUE(repo->trash().isEmpty());
  // A restored unit loses its deletion date, key included.
  EXPECT_FALSE(stored("uds_json").contains("deleted_at"));

  const QString before = stored("uds_json");
  repo->deleteUd("nobody");
  // An unknown id leaves both stored texts as they were.
  EXPECT_EQ(stored("uds_json"), before);
  EXPECT_EQ(stored("uds_trash_json"), QString("[]"));

  repo->deleteUd("d");
  repo->deletePiece("Cuisine");
  // The trash holds d of Entrée and b of Cuisine; the purge drops d for good and leaves b.
  repo->purgePiece("Entrée");
  EXPECT_EQ(ids(repo->trash()), QStringList({"b"}));
  repo->emptyTrash();
  EXPECT_TRUE(repo->trash().isEmpty());
  EXPECT_EQ(ids(repo->uds()), QStringList({"a", "c"}));
}

TEST_F(CrepRepositoryTest, StatisticsCountLiveUnitsPerClass) {
  // The classes from -1 to 3 are there even at zero, so a reader finds them without a check.
  EXPECT_EQ(repo->statsClasses(), (QMap<int, int>{{-1, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  repo->addUds({unit("a", "S", 1, 3), unit("b", "S", 2, 3), unit("c", "S", 3, -1), unit("d", "S", 4, 5)});
  repo->deleteUd("a");
  // Of the two units of class 3 the deleted one no longer counts, and a class outside the usual
  // range gets an entry of its own.
  EXPECT_EQ(repo->statsClasses(), (QMap<int, int>{{-1, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 1}, {5, 1}}));
}

TEST_F(CrepRepositoryTest, ImportCreatesSixUnitsPerNewRoomOnce) {
  DescriptifRepository descriptif(dossier);
  descriptif.ensurePiece("Cuisine", "RDC");
  // Differs from "Cuisine" by case, trailing spaces and floor, yet the import makes one set of
  // units for the two.
  descriptif.ensurePiece("cuisine  ", "Étage");
  descriptif.ensurePiece("Chambre", "Étage");
  // The room already has a unit under another case, so "Chambre" gets none and the six created are
  // those of Cuisine.
  repo->addUds({unit("x", "chambre", 4)});

  EXPECT_EQ(repo->importDescriptifBien(), 6);
  const auto units = repo->uds();
  ASSERT_EQ(units.size(), 7);
  QStringList labels;
  for (int i = 1; i < 7; ++i) {
    EXPECT_EQ(units[i].pieceNom, QString("Cuisine"));
    // Numbering goes on from the highest in use: x has 4, so the six new units get 5 to 10.
    EXPECT_EQ(units[i].numUd, 4 + i);
    EXPECT_EQ(units[i].classement, 0);
    labels << units[i].nomUd + "=" + units[i].nomUdLabel;
  }
  EXPECT_EQ(labels, QStringList({"Sol=Sol", "Plinthes=Plinthes", "Mur=Mur", "Plafond=Plafond", "Porte=Porte",
                                 "Fenetre_int=Fenêtre intérieure"}));
  // Both rooms now have units, so a second import adds nothing.
  EXPECT_EQ(repo->importDescriptifBien(), 0);
  EXPECT_EQ(repo->uds().size(), 7);
}

TEST_F(CrepRepositoryTest, AnUnreadableListIsKeptAsideBeforeTheFirstSave) {
  // Makes sure the row is there, or the UPDATE below would match nothing.
  repo->diag();
  // A text where a number is expected makes the whole list unreadable, unlike the 4.7 that is
  // merely cut.
  db().execute(R"(UPDATE diag_crep SET uds_json = '[{"id":"old","num_ud":"douze"}]')");
  EXPECT_TRUE(repo->uds().isEmpty());
  EXPECT_EQ(repo->nextNum(), 1);
  // The save replaces the unreadable text, so the copy is all that keeps it. Its path is returned
  // relative to the dossier's folder.
  const auto kept = repo->addUds({unit("n", "Salon", 1)});
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->startsWith("recuperation/diag_crep-uds_json-")) << kept->toStdString();
  QFile copy(QDir(dossier->dir()).filePath(*kept));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(copy.readAll()), QString(R"([{"id":"old","num_ud":"douze"}])"));
  EXPECT_EQ(ids(repo->uds()), QStringList({"n"}));
  // The list stored by the first save is readable, so there is nothing more to set aside.
  EXPECT_FALSE(repo->addUds({unit("m", "Salon", 2)}).has_value()) << "one copy only";
}

// Units stored without an id, or twice with the same one, each get an id of their own that
// stays the same from one read to the next, so that each can be edited and deleted alone.
TEST_F(CrepRepositoryTest, UnitsWithoutOrWithARepeatedIdGetOneOfTheirOwn) {
  repo->diag();
  db().execute(R"(UPDATE diag_crep SET uds_json = '[{"id":"","piece_nom":"Salon","num_ud":1},)"
               R"({"id":"","piece_nom":"Salon","num_ud":2},{"id":"a","piece_nom":"Salon","num_ud":3},)"
               R"({"id":"a","piece_nom":"Salon","num_ud":4}]')");
  const QStringList first = ids(repo->uds());
  ASSERT_EQ(first.size(), 4);
  EXPECT_EQ(QSet<QString>(first.begin(), first.end()).size(), 4) << first.join(',').toStdString();
  // The first unit to use a repeated id keeps it; the later one gets another.
  EXPECT_EQ(first[2], "a");
  // Nothing has been saved yet, so a fresh repository can find the same ids only if they follow
  // from the stored list; random ones would differ here.
  EXPECT_EQ(ids(CrepRepository(dossier, "CREP").uds()), first) << "the same at every read";
  EXPECT_FALSE(repo->deleteUd(first[1]).has_value());
  QStringList left = ids(repo->uds());
  // Only the second unit went, though it was stored with the same empty id as the first.
  EXPECT_EQ(left, QStringList({first[0], first[2], first[3]}));
  EXPECT_EQ(ids(CrepRepository(dossier, "CREP").uds()), left) << "kept once written";
}

TEST_F(CrepRepositoryTest, WritesOfUnitsNameTheUnitsTheyChanged) {
  // The reader's mark: udsWrittenSince reports what was written after it and moves it forward, so
  // asking again at once gives nothing.
  quint64 seen = 0;
  repo->addUds({unit("a", "Salon", 1), unit("b", "Salon", 2), unit("c", "Cave", 3)});
  EXPECT_TRUE(repo->udsWrittenSince(seen).all) << "the list before it was not known";
  EXPECT_TRUE(repo->udsWrittenSince(seen).isEmpty());
  repo->editUds({{"b", [](UniteDiagCrep& u) { u.mesure1 = 2.0; }}, {"c", [](UniteDiagCrep& u) { u.zone = "A"; }}});
  const WrittenRows edited = repo->udsWrittenSince(seen);
  EXPECT_FALSE(edited.all);
  EXPECT_EQ(edited.keys, QSet<QString>({"b", "c"}));
  repo->saveUds(repo->uds());
  EXPECT_TRUE(repo->udsWrittenSince(seen).isEmpty()) << "nothing changed";
  repo->deleteUd("a");
  const WrittenRows gone = repo->udsWrittenSince(seen);
  EXPECT_FALSE(gone.all);
  EXPECT_EQ(gone.keys, QSet<QString>({"a"})) << "a unit went";
  repo->addUds({unit("d", "Cave", 4)});
  const WrittenRows came = repo->udsWrittenSince(seen);
  EXPECT_FALSE(came.all);
  EXPECT_EQ(came.keys, QSet<QString>({"d"})) << "a unit came";
  QList<UniteDiagCrep> moved = repo->uds();
  // The list b, c, d becomes c, b, d. A set of ids can't tell a change of order, so the whole list
  // is reported although only d has a new value.
  moved.move(0, 1);
  moved[2].mesure1 = 0.5;
  repo->saveUds(moved);
  EXPECT_TRUE(repo->udsWrittenSince(seen).all) << "units moved";

  // Written elsewhere: the state reads the list again, shows it as stored and names the
  // units that changed, for every page that shows them.
  EXPECT_FALSE(repo->state().udsRead);
  // Only c has the zone "A". The quotes in the pattern keep the label "Mur A" of the units out of
  // the replacement.
  db().execute("UPDATE diag_crep SET uds_json = replace(uds_json, '\"A\"', '\"B\"')");
  const CrepRepository::State state = repo->state();
  EXPECT_TRUE(state.udsRead);
  EXPECT_EQ(ids(state.uds), QStringList({"c", "b", "d"}));
  EXPECT_EQ(state.uds.first().zone, QString("B"));
  const WrittenRows elsewhere = repo->udsWrittenSince(seen);
  EXPECT_FALSE(elsewhere.all);
  EXPECT_EQ(elsewhere.keys, QSet<QString>({"c"}));
  db().execute("UPDATE diag_crep SET uds_json = 'illisible'");
  EXPECT_TRUE(repo->uds().isEmpty());
  EXPECT_TRUE(repo->udsWrittenSince(seen).all) << "an unreadable list";
  // The state gives the units decoded, so its row leaves out their text and keeps the other
  // columns.
  EXPECT_FALSE(state.row.contains("uds_json"));
  EXPECT_EQ(state.row.value("type_mission").toString(), QString("CREP"));
}

// A keystroke's save in a survey of 150 units: only the unit changed is encoded again and,
// nothing being written elsewhere, neither list is read nor compared: the new text goes to
// SQLite once, to be stored. The pages that show the units then read them without either.
TEST_F(CrepRepositoryTest, AnEditEncodesTheUnitItChangedAndSendsTheListOnce) {
  QList<UniteDiagCrep> units;
  // Six units to a room: u0 to u5 are in Pièce 0 and u149 is in Pièce 24.
  for (int i = 0; i < 150; ++i) units << unit(QString("u%1").arg(i), QString("Pièce %1").arg(i / 6), i + 1);
  repo->addUds(units);
  // Puts a unit in the trash, so that the second list isn't empty either.
  repo->deleteUd("u149");
  repo->uds();
  // Starts after the setup, whose own writes must not count.
  BytesSent sent(db());
  for (int k = 0; k < 3; ++k) {
    const int encoded = repo->unitsEncoded();
    repo->editUds({{"u42", [k](UniteDiagCrep& u) { u.mesure1 = k + 0.5; }}});
    EXPECT_EQ(repo->unitsEncoded() - encoded, 1) << k;
    const qint64 list = stored("uds_json").toUtf8().size();
    // One copy of the list fits under one and a half times its size, two don't. The query in
    // stored() counts too, but only by its short text, since results are not traced.
    EXPECT_LT(sent.take(), list * 3 / 2) << "the list went to SQLite once (" << k << ")";
    EXPECT_FALSE(repo->state().udsRead);
    EXPECT_EQ(repo->uds().at(42).mesure1, k + 0.5);
    // Reading through state() and uds() must not bind the list again: a single copy would pass a
    // quarter of its size.
    EXPECT_LT(sent.take(), list / 4) << "the units shown without their lists read or compared (" << k << ")";
  }
  const QList<UniteDiagCrep> read = CrepRepository(dossier, "CREP").uds();
  EXPECT_EQ(read, repo->uds());
  // The text put together from units encoded earlier must match a full encoding, byte for byte.
  EXPECT_EQ(stored("uds_json"), encodeJsonList(read)) << "the text a whole encoding gives";
}

// A write made elsewhere between two edits is never lost, nor an undone one taken as
// stored: the next edit is made over the list as stored, whoever wrote it.
TEST_F(CrepRepositoryTest, AnEditKeepsWhatWasWrittenElsewhereSinceTheLastOne) {
  const auto zone = [](const QString& z) { return [z](UniteDiagCrep& u) { u.zone = z; }; };
  // The stored list with unit b's zone set, as a text.
  const auto withZoneOfB = [&](const QString& z) {
    // Goes through a repository of its own, so that reading here doesn't refresh what repo
    // remembers.
    QList<UniteDiagCrep> units = CrepRepository(dossier, "CREP").uds();
    units[1].zone = z;
    return encodeJsonList(units);
  };
  const QString file = dossier->file();
  const QString copy = docs.outside() + "/copie.db";
  // kept says whether b's new zone must survive repo's next edit: true when it was really stored,
  // false when it was rolled back.
  struct Case {
    const char* how;
    std::function<void(const QString& z)> writeB;
    bool kept;
  };
  const Case cases[] = {
      {"another file restored in place",
       [&](const QString& z) {
         const QString text = withZoneOfB(z);
         db().vacuumInto(copy);
         SqliteDb(copy).execute("UPDATE diag_crep SET uds_json = ? WHERE type_mission = 'CREP'", {text});
         // Stays in scope until the swap is over, so the file is not replaced under an open
         // connection.
         const DossierDb::AllClosed closed;
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_TRUE(QFile::rename(copy, file));
       },
       true},
      {"another repository", [&](const QString& z) { CrepRepository(dossier, "CREP").editUds({{"b", zone(z)}}); },
       true},
      {"a statement on the same connection",
       [&](const QString& z) {
         // Uses repo's own connection but none of its methods, so repo has to notice the change by
         // itself.
         db().execute("UPDATE diag_crep SET uds_json = ? WHERE type_mission = 'CREP'", {withZoneOfB(z)});
       },
       true},
      {"another connection",
       [&](const QString& z) {
         SqliteDb(file).execute("UPDATE diag_crep SET uds_json = ? WHERE type_mission = 'CREP'", {withZoneOfB(z)});
       },
       true},
      {"an edit in a transaction undone",
       [&](const QString& z) {
         SqliteTransaction tx(db());
         // repo makes this edit itself, so after the rollback what it remembers is ahead of what
         // is stored.
         repo->editUds({{"b", zone(z)}});
         tx.rollback();
       },
       false},
      {"an edit undone back to a savepoint",
       [&](const QString& z) {
         db().exec("SAVEPOINT s");
         repo->editUds({{"b", zone(z)}});
         // ROLLBACK TO undoes the edit but leaves the savepoint open; RELEASE is needed to end the
         // transaction it began.
         db().exec("ROLLBACK TO s; RELEASE s");
       },
       false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ++k;
    repo->saveUds({unit("a", "Salon", 1), unit("b", "Salon", 2), unit("c", "Cave", 3)});
    // An edit by repo just before, so that it has a list in memory that writeB then makes out of
    // date.
    repo->editUds({{"a", zone("A")}});
    // A different value for each case, so that one left by an earlier case can't pass for the new
    // one.
    const QString z = QString("Z%1").arg(k);
    c.writeB(z);
    // Touches c only: the zone of b then shows which list the edit was made over.
    repo->editUds({{"c", [k](UniteDiagCrep& u) { u.mesure1 = k; }}});
    // Checked both in repo and through a fresh repository, as either could be right while the
    // other is not.
    for (const QList<UniteDiagCrep>& units : {repo->uds(), CrepRepository(dossier, "CREP").uds()}) {
      ASSERT_EQ(ids(units), QStringList({"a", "b", "c"}));
      EXPECT_EQ(units[0].zone, QString("A"));
      EXPECT_EQ(units[1].zone, c.kept ? z : QString());
      EXPECT_EQ(units[2].mesure1, double(k));
    }
  }
}

TEST(CrepDataTest, BundledListsHoldTheComponentsTheScreensRelyOn) {
  const CrepData data = parseCrepData(AssetBundle::json(kComposantsCrepAsset));
  QStringList keys;
  for (const auto& c : data.composants) keys << c.key;
  // The first six are the components the import creates for a room, and "Autre" is the name a unit
  // read without one gets.
  for (const char* key : {"Sol", "Plinthes", "Mur", "Plafond", "Porte", "Fenetre_int", "Autre"})
    EXPECT_TRUE(keys.contains(key)) << key;
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "a key names one component";
  const auto fenetre = std::find_if(data.composants.begin(), data.composants.end(),
                                    [](const ComposantCrep& c) { return c.key == "Fenetre_int"; });
  // The same label as the import gives its units.
  EXPECT_EQ(fenetre->label, QString("Fenêtre intérieure"));
  EXPECT_EQ(data.reperes, QStringList({"A", "B", "C", "D", "E", "F", "G", "H"}));
  EXPECT_FALSE(data.substrats.isEmpty());
  EXPECT_FALSE(data.revetements.isEmpty());
  EXPECT_FALSE(data.raisonsNonMesure.isEmpty());
  EXPECT_FALSE(data.piecesPredef.isEmpty());
  // An empty list of components, with the other lists absent, is an error and not an empty choice.
  EXPECT_THROW(parseCrepData(json::parse(QString(R"({"COMPOSANTS_UD":[]})"))), std::runtime_error);
}

}  // namespace
