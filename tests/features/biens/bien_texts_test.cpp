/*
 * Checks the texts the property pages show, built from a Bien held in memory with no database or
 * window. One Bien is changed step by step, so each expectation shows what a single added value
 * brings to the subtitle, the icon or the sections. The last test picks, out of a list of
 * missions, those belonging to a property.
 */
#include <gtest/gtest.h>

#include "features/biens/bien_texts.h"

namespace {

using bien_texts::Row;
using bien_texts::Section;

TEST(BienTextsTest, ListSubtitleAndIcon) {
  Bien b;
  b.typeBien = "Appartement";
  EXPECT_EQ(bien_texts::listSubtitle(b), "Appartement");
  // A whole number still gets one decimal, 65 becoming "65,0 m²", and the room count, still
  // without a value, brings no separator.
  b.surfaceHabitable = 65;
  EXPECT_EQ(bien_texts::listSubtitle(b), "Appartement · 65,0 m²");
  b.surfaceHabitable = 72.5;
  b.nbPieces = 3;
  EXPECT_EQ(bien_texts::listSubtitle(b), "Appartement · 72,5 m² · 3 pièces");
  EXPECT_EQ(bien_texts::avatarIcon(b), "apartment");
  b.typeBien = "Immeuble";
  EXPECT_EQ(bien_texts::avatarIcon(b), "apartment");
  b.typeBien = "Maison";
  EXPECT_EQ(bien_texts::avatarIcon(b), "house");
}

TEST(BienTextsTest, DetailSections) {
  Bien b;
  b.typeBien = "Maison";
  b.anneeConstruction = 1975;
  b.surfaceHabitable = 80;
  b.typeChauffage = QString("Chaudière");
  b.energieEcs = "Électricité";
  // An empty number and a blank town must leave no trace: the address reads "rue Haute" alone,
  // with no comma after it.
  b.adresseNumero = "";
  b.adresseRue = "rue Haute";
  b.ville = "  ";
  b.sectionCadastrale = "AB";
  b.referenceCadastrale = "123";
  b.telGardien = "0600";  // a caretaker's phone alone brings no occupants section
  const QList<Section> expected = {
      {"Bien",
       {{"Type", "Maison"},
        {"Année construction", "1975"},
        {"Surface habitable", "80,0 m²"},
        {"Chauffage", "Chaudière"},
        {"ECS", "Électricité"}}},
      {"Localisation", {{"Adresse", "rue Haute"}, {"Réf. cadastrale", "AB 123"}}},
  };
  EXPECT_EQ(bien_texts::detailSections(b), expected);

  b.nomGardien = "M. Roux";
  b.energieChauffage = QString("Gaz");
  const QList<Section> withOccupants = bien_texts::detailSections(b);
  // Stops the test here if a section is missing, as the indexes below would run past the list.
  ASSERT_EQ(withOccupants.size(), 3);
  EXPECT_EQ(withOccupants[0].rows[3], (Row{"Chauffage", "Chaudière — Gaz"}));
  EXPECT_EQ(withOccupants[2], (Section{"Occupants", {{"Gardien", "M. Roux"}, {"Tél. gardien", "0600"}}}));
}

TEST(BienTextsTest, SectionWithoutRowsIsLeftOut) {
  Bien b;
  // The kind is emptied so that the Bien section has nothing to list.
  b.typeBien = "";
  b.adresseRue = "rue Basse";
  const auto sections = bien_texts::detailSections(b);
  ASSERT_EQ(sections.size(), 1);
  EXPECT_EQ(sections[0].title, "Localisation");
}

TEST(BienTextsTest, MissionsOfTheProperty) {
  Bien b;
  b.id = "b1";
  b.clientId = "c1";
  auto mission = [](const QString& id, const QString& client, const QString& biens) {
    Mission m;
    m.id = id;
    m.clientId = client;
    m.biens = biens;
    return m;
  };
  const std::vector<Mission> all = {
      mission("m1", "c1", R"([{"bien_id":"b1"}])"),
      mission("m2", "c2", R"([{"bien_id":"b1"}])"),  // another client's mission naming it
      mission("m3", "c1", R"([{"bien_id":"b2"},{"bien_id":"b1","diagnostics":["DPE"]}])"),
      mission("m4", "c1", "pas du json"),
      mission("m5", "c1", "[]"),
  };
  QStringList ids;
  // m3 names b1 second in its list and still counts; m4 is not JSON and is passed over without
  // failing the others. The order is that of the input.
  for (const Mission& m : bien_texts::missionsOf(all, b)) ids << m.id;
  EXPECT_EQ(ids, (QStringList{"m1", "m3"}));
}

}  // namespace
