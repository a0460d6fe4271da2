/*
 * Checks how the texts of the property form become a BiensCompanion and come back. Numbers are
 * typed as text and read by toCompanion, and the street has its own check that returns an error
 * text. The last test stores a property, loads it into form values, changes two of them and stores
 * it again: columns the form does not carry must survive, while an emptied number must clear its
 * column.
 */
#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/biens/bien_form_values.h"
#include "features/biens/biens_repository.h"
#include "support/main_db_fixture.h"

namespace {

TEST(BienFormValuesTest, NumbersReadOrAreNull) {
  struct Case {
    const char* annee;
    const char* surface;
    const char* pieces;
    std::optional<int64_t> year;
    std::optional<double> area;
    std::optional<int64_t> rooms;
  } cases[] = {
      {"1975", "72,5", "3", 1975, 72.5, 3},
      {" 1975 ", "72.5", " 3", 1975, 72.5, 3},
      {"", "", "", std::nullopt, std::nullopt, std::nullopt},
      {"vers 1900", "env. 70", "3,5", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    BienFormValues v;
    v.annee = c.annee;
    v.surface = c.surface;
    v.pieces = c.pieces;
    const BiensCompanion comp = v.toCompanion();
    // Both sides are optionals, so an unreadable text must give an empty one and not zero: "3,5"
    // is no whole number of rooms, while "72,5" is an area of 72.5.
    EXPECT_EQ(comp.anneeConstruction.get(), c.year) << c.annee;
    EXPECT_EQ(comp.surfaceHabitable.get(), c.area) << c.surface;
    EXPECT_EQ(comp.nbPieces.get(), c.rooms) << c.pieces;
  }
}

TEST(BienFormValuesTest, StreetIsRequired) {
  BienFormValues v;
  v.rue = "   ";
  EXPECT_EQ(v.rueError(), "Adresse requise");
  v.rue = "rue Haute";
  EXPECT_EQ(v.rueError(), "");
}

TEST(BienFormValuesTest, SavingAnImportedPropertyKeepsItsEstateColumns) {
  MainDbFixture main;
  // The fixture is declared before the connection and so outlives it, along with the path it gave.
  DriftDb db{main.path()};
  BiensRepository repo{db};
  BiensCompanion imported;
  imported.clientId = QString("c1");
  imported.adresseRue = QString("rue Haute");
  imported.numeroGroupe = QString("7");
  imported.codeBatiment = QString("A");
  imported.nomLocataire = QString("Mme Lenoir");
  imported.typeChauffage = std::optional<QString>("Collectif");
  imported.surfaceHabitable = std::optional<double>(80.0);
  imported.nbPieces = std::optional<int64_t>(4);
  const Bien stored = repo.create(imported);

  BienFormValues v = BienFormValues::fromBien(stored);
  EXPECT_EQ(v.surface, "80,0");
  EXPECT_EQ(v.pieces, "4");
  EXPECT_EQ(v.annee, "");
  v.ville = " Lyon ";
  v.pieces = "";  // clearing a number clears the stored value
  // The estate columns have no field in the form, so this update has to leave them alone instead
  // of writing blanks.
  repo.update(stored.id, v.toCompanion());

  const Bien after = *repo.byId(stored.id);
  EXPECT_EQ(after.ville, "Lyon");
  EXPECT_FALSE(after.nbPieces.has_value());
  EXPECT_EQ(after.surfaceHabitable, 80.0);
  EXPECT_EQ(after.numeroGroupe, "7");
  EXPECT_EQ(after.codeBatiment, "A");
  EXPECT_EQ(after.nomLocataire, "Mme Lenoir");
  EXPECT_EQ(after.typeChauffage, "Collectif");
  EXPECT_FALSE(after.lastManualEditAt.isEmpty());
}

}  // namespace
