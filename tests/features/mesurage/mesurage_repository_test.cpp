/*
 * Exercises the measured rooms of a dossier: their surface totals, the parts stored as JSON, and
 * the building, level and room tree that has to follow them. The database tests share a fixture
 * that opens a dossier in a temporary folder, write through the repository, then read back through
 * it, through the tree or by plain SQL. Triggers that abort a write show which changes stand or
 * fall together. The naming and level helpers are static and need no database, while the last test
 * goes through the providers to check what happens when a repository is first obtained.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "services/providers.h"
#include "data/db/drift_db.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/termites/termites_providers.h"
#include "support/main_db_fixture.h"
#include "support/temp_documents.h"

namespace {

// Each test gets its own folder, database and repository. The repository and the tree helper work
// on the same dossier, so a change made by one is seen by the other.
class MesurageRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/M");
    repo = std::make_unique<MesurageRepository>(dossier);
  }
  SqliteDb& db() { return dossier->db(); }
  // One number sets all four inclusion flags, and gross and net surface are equal, so a test that
  // needs them to differ has to update the room afterwards. The row goes through insert, so a
  // place in the tree is made for it too.
  QString addRoom(const QString& nom, const QString& methode, double nette, int flags, const QVariant& parties) {
    return repo->insert({{"nom", nom},
                         {"niveau", "RDC"},
                         {"methode", methode},
                         {"surface_brute", nette},
                         {"surface_nette", nette},
                         {"inclure_habitable", flags},
                         {"inclure_carrez", flags},
                         {"inclure_reference", flags},
                         {"inclure_au_sol", flags},
                         {"parties_json", parties}});
  }
  // The order habitable, carrez, reference, sol is the one every expected list below follows.
  // Comparison is exact, which holds because the surfaces used, such as 12.5, have exact binary
  // forms.
  static std::vector<double> figures(const SurfaceTotaux& t) { return {t.habitable, t.carrez, t.reference, t.sol}; }
  // "niveau/piece" of every room of the tree, in tree order, all buildings.
  QStringList tree() {
    DescriptifRepository d(dossier);
    QStringList out;
    for (const auto& b : d.batiments())
      for (const auto& n : d.niveaux(b.value("id").toString()))
        for (const auto& p : d.pieces(n.value("id").toString()))
          out << n.value("nom").toString() + "/" + p.value("nom").toString();
    return out;
  }

  // Members are destroyed in reverse order, so the repository and the dossier let go of the
  // database before the folder that holds it goes away. Keep this one first.
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<MesurageRepository> repo;
};

// Both parts count everywhere except the second under carrez, so the sums are 10 + 5 = 15 for
// three categories and 10 for carrez.
const char* kTwoParts =
    R"([{"id":"a","surface":10,"inclure_habitable":true,"inclure_carrez":true,"inclure_reference":true,"inclure_au_sol":true},)"
    R"({"id":"b","surface":5,"inclure_habitable":true,"inclure_carrez":false,"inclure_reference":true,"inclure_au_sol":true}])";

TEST_F(MesurageRepositoryTest, TotalsPerCategory) {
  struct Case {
    const char* what;
    QString methode;
    double nette;
    int flags;
    QVariant parties;
    std::vector<double> expected;
  };
  // A usable part list in a "simple" room replaces the room's own surface and flags: the first
  // case ignores 99 and flags 0. With an empty or unusable list, or another method, the net
  // surface counts under the room's flags. In the last case the list is usable, and the habitable
  // figure would be 3 if the number 1 passed for true.
  const std::vector<Case> cases{
      {"parts count by their own flags", "simple", 99, 0, kTwoParts, {15, 10, 15, 15}},
      {"triangulation room by its net surface", "triangulation", 12.5, 1, "[]", {12.5, 12.5, 12.5, 12.5}},
      {"empty list", "simple", 7, 1, "[]", {7, 7, 7, 7}},
      {"not JSON", "simple", 7, 1, "{oops", {7, 7, 7, 7}},
      {"first element without surface", "simple", 7, 1, R"([{"points":[]},{"surface":3}])", {7, 7, 7, 7}},
      {"a part list in a room of another method", "lidar", 4, 1, kTwoParts, {4, 4, 4, 4}},
      {"a flag 1 in a part is not true", "simple", 0, 1, R"([{"surface":3,"inclure_habitable":1}])", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Totals sum over the whole table, so the room of the previous case has to go first.
    db().exec("DELETE FROM pieces_mesures");
    addRoom("Salon", c.methode, c.nette, c.flags, c.parties);
    EXPECT_EQ(figures(repo->totaux()), c.expected) << c.what;
  }

  db().exec("DELETE FROM pieces_mesures");
  const QString tri = addRoom("Séjour", "triangulation", 12.5, 1, "[]");
  // Clearing one flag takes the room out of that category alone: carrez drops to 0 and the other
  // three stay at 12.5.
  repo->update(tri, {{"inclure_carrez", 0}});
  EXPECT_EQ(figures(repo->totaux()), (std::vector<double>{12.5, 0, 12.5, 12.5}));
  repo->remove(tri);
  EXPECT_EQ(figures(repo->totaux()), (std::vector<double>{0, 0, 0, 0})) << "the trash does not count";
  repo->restore(tri);
  EXPECT_EQ(figures(repo->totaux()), (std::vector<double>{12.5, 0, 12.5, 12.5}));

  // Not visited: the surfaces go to 0, the parts stay but count for nothing, as in the
  // attestation and its Word data.
  const QString simple = addRoom("Chambre", "simple", 12, 1, R"([{"surface":12,"inclure_habitable":true,)"
                                                             R"("inclure_carrez":true,"inclure_reference":true,)"
                                                             R"("inclure_au_sol":true}])");
  // The parts still say 12 with every flag true, so the unchanged totals show that they are
  // ignored here and that only the triangulation room counts.
  repo->update(simple, {{"non_visite", 1}, {"surface_brute", 0}, {"surface_nette", 0}});
  EXPECT_EQ(figures(repo->totaux()), (std::vector<double>{12.5, 0, 12.5, 12.5}));
  repo->update(tri, {{"non_visite", 1}, {"surface_brute", 0}, {"surface_nette", 0}});
  EXPECT_EQ(figures(repo->totaux()), (std::vector<double>{0, 0, 0, 0}));
  // Nor does a room still to be measured, whatever its parts.
  repo->update(simple, {{"non_visite", 0}});
  EXPECT_EQ(figures(repo->totaux()), (std::vector<double>{0, 0, 0, 0}));
  // Only the gross surface is set and the net one is still 0, so the 12 comes from the part. A
  // gross surface above 0 is what lets the parts count again. The triangulation room is still not
  // visited and adds nothing.
  repo->update(simple, {{"surface_brute", 12}});
  EXPECT_EQ(figures(repo->totaux()), (std::vector<double>{12, 12, 12, 12}));
}

TEST_F(MesurageRepositoryTest, PartsOfARoom) {
  // A row built by hand is enough, since partiesOf is static and looks the column up by name.
  SqlRow row;
  row.names = {"parties_json"};
  row.values = {QString(kTwoParts)};
  const auto parts = MesurageRepository::partiesOf(row);
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[1]["surface"], 5);
  // One element that is not an object voids the whole list, including the valid part before it.
  row.values = {QString(R"([{"surface":1},3])")};
  EXPECT_TRUE(MesurageRepository::partiesOf(row).isEmpty()) << "a list of parts holds objects only";
  row.values = {QString(R"([{"surface":null}])")};
  EXPECT_TRUE(MesurageRepository::partiesOf(row).isEmpty());
  row.values = {QVariant()};
  EXPECT_TRUE(MesurageRepository::partiesOf(row).isEmpty()) << "null, as rows of older dossiers may hold";
}

TEST_F(MesurageRepositoryTest, InsertKeepsItsColumnsAndFollowsTheTree) {
  // An empty level is stored as given, but the tree needs a named level and files the room under
  // RDC.
  const QString id = repo->insert({{"nom", "Cuisine"}, {"niveau", ""}, {"non_visite", 0}});
  const auto row = repo->byId(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->value("niveau").toString(), QString(""));
  EXPECT_EQ(row->value("methode").toString(), QString("simple")) << "columns not given take their defaults";
  EXPECT_EQ(row->value("parties_json").toString(), QString("[]"));
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(row->value("id").toString().size(), 36);
  EXPECT_EQ(tree(), QStringList{"RDC/Cuisine"});
  EXPECT_EQ(repo->pieces().size(), 1u) << "the tree's own mirroring adds no second measured room";

  repo->insert({{"nom", "Cave"}, {"niveau", "Sous-sol"}, {"non_visite", 1}});
  EXPECT_EQ(tree(), QStringList{"RDC/Cuisine"}) << "a room not visited leaves the tree alone";

  // An id supplied by the caller is kept and returned instead of a generated one.
  const QString given = repo->insert({{"id", "p-fixed"}, {"nom", "WC"}, {"niveau", "R+1"}});
  EXPECT_EQ(given, QString("p-fixed"));
  EXPECT_EQ(tree(), (QStringList{"RDC/Cuisine", "R+1/WC"}));

  // Values can be bound to a statement but column names cannot: they become part of the SQL text.
  // An unknown name is therefore refused with invalid_argument before anything is written, and the
  // count stays the same.
  const int before = db().scalar("SELECT COUNT(*) FROM pieces_mesures").toInt();
  EXPECT_THROW(repo->insert({{"nom", "X"}, {"nom) VALUES ('a'); --", "x"}}), std::invalid_argument);
  EXPECT_THROW(repo->update(id, {{"surface_nette = 0, nom", "x"}}), std::invalid_argument);
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM pieces_mesures").toInt(), before);
}

TEST_F(MesurageRepositoryTest, UpdateWritesInOrderAndRenamesTheTree) {
  // The lower case and the trailing space are deliberate: the rename below must still match this
  // room with "SALON" and "Salon".
  const QString id = repo->insert({{"nom", "salon "}, {"niveau", "RDC"}});
  DescriptifRepository d(dossier);
  // The same room under other spellings, in another building and level.
  const QString bat2 = d.addBatiment();
  d.addPiece(d.addNiveau(bat2, "R+1"), "SALON");
  d.addPiece(d.addNiveau(bat2, "R+2"), "Salon");
  const QString entree = repo->insert({{"nom", "Entrée"}, {"niveau", "RDC"}});
  d.addPiece(d.addNiveau(bat2, "R+3"), "ENTRÉE");
  d.addPiece(d.addNiveau(bat2, "R+4"), "Cuisine");

  // Fields are a list of pairs, so a column may appear twice. The rename reaches every tree room
  // whose name matches the old one, in both buildings, and leaves the others alone.
  repo->update(id, {{"nom", "Séjour"}, {"surface_nette", 3.5}, {"nom", "Séjour"}});
  EXPECT_EQ(tree(), (QStringList{"RDC/Séjour", "RDC/Entrée", "R+1/Séjour", "R+2/Séjour", "R+3/ENTRÉE", "R+4/Cuisine"}));
  EXPECT_EQ(repo->byId(id)->value("surface_nette").toDouble(), 3.5);

  // SQLite's built-in lower() folds ASCII letters only, so matching "ENTRÉE" with "Entrée" needs
  // Unicode case folding.
  repo->update(entree, {{"nom", "Hall"}});
  EXPECT_EQ(tree(), (QStringList{"RDC/Séjour", "RDC/Hall", "R+1/Séjour", "R+2/Séjour", "R+3/Hall", "R+4/Cuisine"}))
      << "accented capitals compare like their lower case";

  repo->update(id, {{"notes", "x"}});
  repo->update(id, {{"nom", "Séjour"}});
  // Not visited, so the insert adds nothing to the tree. Naming the room afterwards neither adds a
  // second "Cuisine" nor renames anything, since an empty old name matches no room.
  const QString blank = repo->insert({{"nom", ""}, {"niveau", "R+4"}, {"non_visite", 1}});
  repo->update(blank, {{"nom", "Cuisine"}});
  EXPECT_EQ(tree(), (QStringList{"RDC/Séjour", "RDC/Hall", "R+1/Séjour", "R+2/Séjour", "R+3/Hall", "R+4/Cuisine"}))
      << "nothing renamed without a name, to the same name or from ''";

  // Trash and purge.
  repo->remove(id);
  EXPECT_EQ(repo->deleted().size(), 1u);
  EXPECT_TRUE(repo->byId(id)) << "a room in the trash is still found by id";
  // Removing only moves the room to the trash, where restore can still reach it; purging deletes
  // the row for good.
  repo->purge(id);
  EXPECT_FALSE(repo->byId(id));
}

// Each read gives every column, as the table has them now, and is compiled once: a read of
// the room at each part stored is not parsed again.
TEST_F(MesurageRepositoryTest, ReadsGiveEveryColumnAndAreCompiledOnce) {
  // One room in use and one in the trash, so that reads filtering on deleted_at each have a row to
  // return and a row to leave out.
  const QString kept = addRoom("Salon", "simple", 12, 1, QString(kTwoParts));
  const QString gone = addRoom("Cave", "simple", 4, 0, QString("[]"));
  repo->remove(gone);
  // Names and values are compared by position, so column order and row order count as well as
  // content.
  auto same = [](const std::vector<SqlRow>& mine, const std::vector<SqlRow>& all) {
    if (mine.size() != all.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i)
      if (mine[i].names != all[i].names || mine[i].values != all[i].values) return false;
    return true;
  };
  // Each entry runs the repository's read beside a plain SELECT * on the same rows. Listing and
  // withIds also carry the rowid as first column, and withIds returns rooms in the trash too.
  const std::vector<std::pair<const char*, std::function<bool()>>> reads{
      {"pieces", [&] { return same(repo->pieces(), db().select("SELECT * FROM pieces_mesures WHERE deleted_at IS NULL")); }},
      {"byId", [&] { return same({*repo->byId(kept)}, db().select("SELECT * FROM pieces_mesures WHERE id = ?", {kept})); }},
      {"listing", [&] { return same(repo->listing().pieces, db().select("SELECT rowid, * FROM pieces_mesures WHERE deleted_at IS NULL")); }},
      {"withIds", [&] { return same(repo->withIds({gone, kept}), db().select("SELECT rowid, * FROM pieces_mesures WHERE id IN (?, ?)", {gone, kept})); }},
      {"deleted", [&] { return same(repo->deleted(), db().select("SELECT * FROM pieces_mesures WHERE deleted_at IS NOT NULL")); }},
  };
  // This first pass also compiles every statement, which the zero expected in the next loop
  // depends on.
  for (const auto& [what, read] : reads) EXPECT_TRUE(read()) << what;
  for (const auto& [what, read] : reads) {
    const int64_t compiled = db().compiledStatements();
    read();
    // Neither the repository's read nor the comparison's own is compiled again.
    EXPECT_EQ(db().compiledStatements() - compiled, 0) << what;
  }

  // The column is added once the statements are already compiled, so a column list remembered from
  // the earlier reads would lack it. Existing rows show the default 'x' without being rewritten.
  db().exec("ALTER TABLE pieces_mesures ADD COLUMN essai TEXT DEFAULT 'x'");
  for (const auto& [what, read] : reads) EXPECT_TRUE(read()) << what << " after a column was added";
  EXPECT_EQ(repo->byId(kept)->value("essai").toString(), QString("x"));
}

// A room and its place in the tree are written together or not at all: the second
// write failing takes the first back.
TEST_F(MesurageRepositoryTest, TheRoomAndTheTreeAreOneWrite) {
  const QString id = repo->insert({{"nom", "Salon"}, {"niveau", "RDC"}});

  // RAISE(ABORT) undoes only the failing statement and leaves an open transaction open, so the
  // tree keeps its old name only if the repository rolls the whole change back.
  db().exec("CREATE TRIGGER panne BEFORE UPDATE ON pieces_mesures BEGIN SELECT RAISE(ABORT, 'panne'); END");
  EXPECT_THROW(repo->update(id, {{"nom", "Séjour"}}), std::exception);
  EXPECT_EQ(tree(), QStringList{"RDC/Salon"}) << "the tree is not renamed without the room";
  EXPECT_EQ(repo->byId(id)->value("nom").toString(), QString("Salon"));
  db().exec("DROP TRIGGER panne");

  // The failure is now on the tree's side of an insert, and the new measured room must disappear
  // with it, leaving the one from the start.
  db().exec("CREATE TRIGGER panne BEFORE INSERT ON pieces BEGIN SELECT RAISE(ABORT, 'panne'); END");
  EXPECT_THROW(repo->insert({{"nom", "Cuisine"}, {"niveau", "RDC"}}), std::exception);
  EXPECT_EQ(repo->pieces().size(), 1u) << "no room without its place in the tree";
  db().exec("DROP TRIGGER panne");

  // A tree that cannot be renamed still leaves the room renamed, and the tree whole.
  db().exec("CREATE TRIGGER panne BEFORE UPDATE ON pieces BEGIN SELECT RAISE(ABORT, 'panne'); END");
  // Unlike the insert above, a failure in the tree does not reach the caller here: the new name is
  // kept in the room and the tree stays at "Salon".
  repo->update(id, {{"nom", "Séjour"}});
  EXPECT_EQ(repo->byId(id)->value("nom").toString(), QString("Séjour"));
  EXPECT_EQ(tree(), QStringList{"RDC/Salon"});
  // The swallowed failure must not leave a transaction open, or later writes would land inside it.
  EXPECT_FALSE(db().inTransaction());
}

TEST(MesurageHelpersTest, NextPieceName) {
  struct Case {
    QString base;
    QStringList taken;
    QString expected;
  };
  // A free base name is returned as is, even if "Chambre 3" exists. Otherwise the result is one
  // above the highest number in use, with gaps left unfilled: 2 and 5 give 6. Outer spaces are
  // ignored, but "2b", "Chambres 9" or a double space before the number do not count. Parentheses
  // in the base are matched literally, so "Chambre parents 8" is a different name.
  const std::vector<Case> cases{
      {"WC", {}, "WC"},
      {"Chambre", {"Chambre"}, "Chambre 2"},
      {"Chambre", {"Chambre", "Chambre 2", "Chambre 5"}, "Chambre 6"},
      {"Chambre", {"Chambre 3"}, "Chambre"},
      {"Chambre", {" Chambre ", "Chambre 4"}, "Chambre 5"},
      {"Chambre", {"Chambre", "Chambre 2b", "Chambres 9", "Chambre  7"}, "Chambre 2"},
      {"Chambre (parents)", {"Chambre (parents)", "Chambre (parents) 2", "Chambre parents 8"}, "Chambre (parents) 3"},
      {"Chambre (parents)", {"Chambre (parents)", "Chambre (parentsss) 9"}, "Chambre (parents) 2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MesurageRepository::nextPieceName(c.base, c.taken), c.expected) << c.base.toStdString();
}

TEST(MesurageHelpersTest, LevelsWithExtras) {
  EXPECT_EQ(MesurageRepository::niveauxAvecExtras(0),
            (QStringList{"Sous-sol", "RDC", "R+1", "R+2", "R+3", "R+4", "R+5", "Combles", "Combles aménagés",
                         "Mezzanine"}));
  // A negative number of extra levels counts as none.
  EXPECT_EQ(MesurageRepository::niveauxAvecExtras(-3), MesurageRepository::niveauxAvecExtras(0));
  // Extras continue the numbering after R+5 and come before Combles: two of them turn ten levels
  // into twelve, with R+6 and R+7 at positions 7 and 8.
  const QStringList two = MesurageRepository::niveauxAvecExtras(2);
  EXPECT_EQ(two.size(), 12);
  EXPECT_EQ(two.mid(6, 4), (QStringList{"R+5", "R+6", "R+7", "Combles"}));
}

TEST(MesurageProviderTest, ReconcilesTheTreeOnceAndKeepsOneRepository) {
  MainDbFixture fixture;
  ProviderScope scope;
  // The override has to be in place before the first read, since the dossier and the repository
  // are then obtained through the same scope.
  scope.override(driftDbProvider, std::make_shared<DriftDb>(fixture.path()));
  scope.read(driftDbProvider)
      ->db()
      .execute("INSERT INTO missions (id, client_id, reference, date_rdv) VALUES ('m1', 'c', 'R', '2024-01-01')");
  auto dossier = scope.read(dossierDbProvider, QString("m1"));
  // Plain SQL bypasses the repository's insert, so this room has no place in the tree until the
  // repository is first read from the scope.
  dossier->db().execute("INSERT INTO pieces_mesures (id, updated_at, nom, niveau) VALUES ('p1', 't', 'Salon', '')");
  auto repo = scope.read(mesurageRepoProvider, QString("m1"));
  // The second read returns the same object, and the single tree room counted next shows that the
  // room was not filed twice.
  EXPECT_EQ(scope.read(mesurageRepoProvider, QString("m1")).get(), repo.get());
  EXPECT_EQ(dossier->db().scalar("SELECT COUNT(*) FROM pieces").toInt(), 1);
  EXPECT_EQ(dossier->db().scalar("SELECT n.nom FROM pieces p JOIN niveaux n ON n.id = p.niveau_id").toString(),
            QString("RDC"));
  // No mission has this id, so the read throws instead of returning an empty repository.
  EXPECT_THROW(scope.read(mesurageRepoProvider, QString("ghost")), std::exception);
}

}  // namespace
