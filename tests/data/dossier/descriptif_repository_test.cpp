/*
 * Checks that two views of a dossier's rooms stay in step: the tree of batiments, niveaux and
 * pieces, and the flat pieces_mesures list. The tests go through the repository for the behaviour
 * under test and write SQL directly to set up the states it must cope with, such as a room on one
 * side only, a missing parent or a trashed row. They then compare both sides through tree() and
 * mesures(), or count rows to show that nothing was duplicated.
 */
#include <gtest/gtest.h>

#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "support/temp_documents.h"

namespace {

// Members are destroyed in reverse order: the repository first, then the dossier it shares, and
// last the temporary documents holding its file.
class DescriptifRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/T");
    repo = std::make_unique<DescriptifRepository>(dossier);
  }
  SqliteDb& db() { return dossier->db(); }
  // A table name cannot be a bound parameter, hence the concatenation; callers pass literals.
  int count(const QString& table) { return db().scalar("SELECT COUNT(*) FROM " + table).toInt(); }
  // Writes the row directly, so the tree gets no counterpart until reconcile runs. The default
  // null QVariant stores NULL in deleted_at, which makes the room live.
  void addMesure(const QString& id, const QVariant& nom, const QVariant& niveau, const QVariant& deletedAt = {}) {
    db().execute("INSERT INTO pieces_mesures (id, updated_at, nom, niveau, deleted_at) VALUES (?, 't', ?, ?, ?)",
                 {id, nom, niveau, deletedAt});
  }
  // "niveau/piece" of every room of the tree, in tree order.
  QStringList tree() {
    // Rooms are reached through their parents only, so one whose level does not exist never
    // appears here, though count("pieces") includes it.
    QStringList out;
    for (const auto& b : repo->batiments())
      for (const auto& n : repo->niveaux(b.value("id").toString()))
        for (const auto& p : repo->pieces(n.value("id").toString()))
          out << n.value("nom").toString() + "/" + p.value("nom").toString();
    return out;
  }
  // "niveau/nom" of the live measured rooms, by name.
  QStringList mesures() {
    // Names come out as stored, blanks included, and sort by bytes: an empty name comes first,
    // then one starting with a space.
    QStringList out;
    for (const auto& r : db().select("SELECT niveau, nom FROM pieces_mesures WHERE deleted_at IS NULL ORDER BY nom"))
      out << r.value("niveau").toString() + "/" + r.value("nom").toString();
    return out;
  }

  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DescriptifRepository> repo;
};

TEST_F(DescriptifRepositoryTest, EnsurePieceOnAnEmptyDossierBuildsTheWholePath) {
  const QString id = repo->ensurePiece("Cuisine", "RDC");
  const auto bats = repo->batiments();
  ASSERT_EQ(bats.size(), 1u);
  EXPECT_EQ(bats[0].value("nom").toString(), QString("Bâtiment principal"));
  EXPECT_EQ(bats[0].value("ordre").toInt(), 1);
  const auto niveaux = repo->niveaux(bats[0].value("id").toString());
  ASSERT_EQ(niveaux.size(), 1u);
  EXPECT_EQ(niveaux[0].value("nom").toString(), QString("RDC"));
  EXPECT_EQ(niveaux[0].value("ordre").toInt(), 1);
  const auto pieces = repo->pieces(niveaux[0].value("id").toString());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].value("id").toString(), id);
  EXPECT_EQ(pieces[0].value("ordre").toInt(), 1);
  const auto m = db().selectOne("SELECT * FROM pieces_mesures");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value("nom").toString(), QString("Cuisine"));
  EXPECT_EQ(m->value("niveau").toString(), QString("RDC"));
  EXPECT_EQ(m->value("methode").toString(), QString("simple"));
  EXPECT_TRUE(m->value("deleted_at").isNull());
  // The ending Z marks a UTC time.
  EXPECT_TRUE(m->value("updated_at").toString().endsWith('Z'));
  for (const char* flag : {"inclure_habitable", "inclure_carrez", "inclure_reference", "inclure_au_sol"})
    EXPECT_EQ(m->value(flag).toInt(), 1) << flag;
}

TEST_F(DescriptifRepositoryTest, EnsurePieceFindsANameWhateverItsCaseAndBlanks) {
  const QString sejour = repo->ensurePiece("Séjour", "Étage 1");
  // Taken after the first call, so a second building path or measured row made by the calls below
  // would show.
  const int pieces = count("pieces"), mesures = count("pieces_mesures"), niveaux = count("niveaux");
  // Matching must fold É as well as ASCII letters, which SQLite's own lower() does not do.
  EXPECT_EQ(repo->ensurePiece("  séjour  ", "ÉTAGE 1 "), sejour);
  EXPECT_EQ(repo->ensurePiece("SÉJOUR", "étage 1"), sejour);
  EXPECT_EQ(count("pieces"), pieces);
  EXPECT_EQ(count("pieces_mesures"), mesures);
  EXPECT_EQ(count("niveaux"), niveaux);
}

TEST_F(DescriptifRepositoryTest, OrdersFollowTheLargestOfTheSameParent) {
  const QString b1 = repo->addBatiment();
  const QString b2 = repo->addBatiment();
  EXPECT_EQ(db().scalar("SELECT ordre FROM batiments WHERE id = ?", {b2}).toInt(), 2);
  const QString n1 = repo->addNiveau(b1, "RDC");
  const QString n2 = repo->addNiveau(b1, "Étage 1");
  // The numbering restarts under each parent: this level is the first of b2, so it gets 1 although
  // b1 already has two.
  const QString n3 = repo->addNiveau(b2, "RDC");
  EXPECT_EQ(db().scalar("SELECT ordre FROM niveaux WHERE id = ?", {n2}).toInt(), 2);
  EXPECT_EQ(db().scalar("SELECT ordre FROM niveaux WHERE id = ?", {n3}).toInt(), 1);
  repo->addPiece(n1, "Entrée");
  const QString p2 = repo->addPiece(n1, "WC");
  const QString p3 = repo->addPiece(n2, "Chambre");
  EXPECT_EQ(db().scalar("SELECT ordre FROM pieces WHERE id = ?", {p2}).toInt(), 2);
  EXPECT_EQ(db().scalar("SELECT ordre FROM pieces WHERE id = ?", {p3}).toInt(), 1);
  EXPECT_EQ(mesures(), (QStringList{"Étage 1/Chambre", "RDC/Entrée", "RDC/WC"}));
}

TEST_F(DescriptifRepositoryTest, AddPieceMirrorsOnlyWhenNoLiveMeasuredRoomHasTheName) {
  // The measured room is on another level and in another case than the one added below. The name
  // alone decides, so no second measured row appears.
  addMesure("m1", "cuisine", "RDC");
  const QString b = repo->addBatiment();
  const QString etage = repo->addNiveau(b, "Étage 1");
  repo->addPiece(etage, "Cuisine");
  EXPECT_EQ(tree(), QStringList{"Étage 1/Cuisine"});
  EXPECT_EQ(mesures(), QStringList{"RDC/cuisine"});
}

TEST_F(DescriptifRepositoryTest, ReconcileBringsBothListsToTheSameRooms) {
  addMesure("m1", " Salon ", "Étage 1");
  addMesure("m2", "Bureau", "");
  addMesure("m3", "", "RDC");       // no name: ignored
  const QString b = repo->addBatiment();
  const QString rdc = repo->addNiveau(b, "RDC");
  // Inserted behind the repository's back, so Garage has no measured row yet and reconcile has to
  // add it.
  db().execute("INSERT INTO pieces (id, niveau_id, nom) VALUES ('p1', ?, 'Garage')", {rdc});
  db().execute("INSERT INTO pieces (id, niveau_id, nom) VALUES ('orphan', 'gone', 'Cave')");

  repo->reconcile();
  // Garage was there already. Bureau has no level and lands under RDC, while Salon gets a new
  // Étage 1 and loses its surrounding blanks in the tree, though its measured row keeps them.
  EXPECT_EQ(tree(), (QStringList{"RDC/Garage", "RDC/Bureau", "Étage 1/Salon"}));
  EXPECT_EQ(mesures(), (QStringList{"RDC/", "Étage 1/ Salon ", "/Bureau", "RDC/Garage"}))
      << "the tree's Garage is mirrored, the room of a missing level is not";
  EXPECT_EQ(db().scalar("SELECT niveau FROM pieces_mesures WHERE nom = 'Garage'").toString(), QString("RDC"));

  const int pieces = count("pieces"), rows = count("pieces_mesures");
  // A second run must find both sides matched and add nothing.
  repo->reconcile();
  EXPECT_EQ(count("pieces"), pieces);
  EXPECT_EQ(count("pieces_mesures"), rows);
}

TEST_F(DescriptifRepositoryTest, ReconcileMatchesAccentedCapitals) {
  addMesure("m1", "ENTRÉE", "RDC");
  const QString b = repo->addBatiment();
  const QString rdc = repo->addNiveau(b, "RDC");
  db().execute("INSERT INTO pieces (id, niveau_id, nom) VALUES ('p1', ?, 'entrée')", {rdc});
  // Were the two spellings taken for different rooms, each side would gain one and both counts
  // would be 2.
  repo->reconcile();
  EXPECT_EQ(count("pieces"), 1);
  EXPECT_EQ(count("pieces_mesures"), 1);
}

TEST_F(DescriptifRepositoryTest, ReconcileLeavesATrashedMeasuredRoomInTheTrash) {
  repo->ensurePiece("Cellier", "RDC");
  db().execute("UPDATE pieces_mesures SET deleted_at = 't2' WHERE nom = 'Cellier'");
  // The tree still has Cellier and no live measured room does. The trashed row must count as its
  // match, or reconcile would bring back a room the user deleted.
  repo->reconcile();
  EXPECT_EQ(mesures(), QStringList{});
  EXPECT_EQ(count("pieces_mesures"), 1);
  EXPECT_EQ(tree(), QStringList{"RDC/Cellier"});

  // Restored from the trash: it is live again and nothing is duplicated.
  db().execute("UPDATE pieces_mesures SET deleted_at = NULL");
  repo->reconcile();
  EXPECT_EQ(mesures(), QStringList{"RDC/Cellier"});
  EXPECT_EQ(count("pieces"), 1);
}

TEST_F(DescriptifRepositoryTest, PieceLabel) {
  const QString b = repo->addBatiment();
  const QString n = repo->addNiveau(b, "Étage 1");
  const QString p = repo->addPiece(n, "Chambre");
  EXPECT_EQ(repo->pieceLabel(p), QString("Bâtiment principal › Étage 1 › Chambre"));
  // An empty name is left out together with its separator, so the label does not start with a
  // stray "›".
  db().execute("UPDATE batiments SET nom = ''");
  EXPECT_EQ(repo->pieceLabel(p), QString("Étage 1 › Chambre"));
  EXPECT_EQ(repo->pieceLabel("nope"), QString("(pièce supprimée)"));
  // With its level gone, the room's path is broken, and the label is the same as for an unknown
  // id.
  db().execute("DELETE FROM niveaux");
  EXPECT_EQ(repo->pieceLabel(p), QString("(pièce supprimée)"));
}

}  // namespace
