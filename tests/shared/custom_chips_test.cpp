/*
 * Checks that the room list is read from one preference key as a JSON array, with built-in
 * defaults when the key is missing or its text cannot be used. Each test creates a TempDocuments
 * first, because it holds the preferences that the static load and save work on.
 */
#include <gtest/gtest.h>

#include "shared/custom_chips.h"
#include "support/temp_documents.h"

namespace {

TEST(CustomChipsTest, DefaultsWhenNothingIsStored) {
  TempDocuments docs;
  QStringList rooms = CustomChips::load();
  ASSERT_EQ(rooms.size(), 30);
  EXPECT_EQ(rooms.first(), QString("Entrée"));
  EXPECT_EQ(rooms.last(), QString("Local technique"));
  rooms << "Atelier";
  // The list returned is the caller's own: appending to it must not reach the defaults.
  EXPECT_EQ(CustomChips::load().size(), 30);
  EXPECT_FALSE(docs.preferences->contains("chips_pieces"));
}

TEST(CustomChipsTest, SavesAsAJsonArrayUnderItsKey) {
  TempDocuments docs;
  ASSERT_TRUE(CustomChips::save({"Séjour", "Salle d'eau \"bis\""}));
  EXPECT_EQ(docs.preferences->getString("chips_pieces"),
            std::optional<QString>(R"(["Séjour","Salle d'eau \"bis\""])"));
  EXPECT_EQ(CustomChips::load(), QStringList({"Séjour", "Salle d'eau \"bis\""}));

  // An empty list that was saved counts as a choice and does not bring the defaults back.
  ASSERT_TRUE(CustomChips::save({}));
  EXPECT_EQ(CustomChips::load(), QStringList());
}

TEST(CustomChipsTest, UnreadableValueGivesDefaultsAndStaysStored) {
  TempDocuments docs;
  // In turn: no JSON, an object, a bare string, and an array left open.
  for (const char* bad : {"pas du json", R"({"a":1})", "\"Salon\"", "[\"Salon\""}) {
    docs.preferences->setString("chips_pieces", bad);
    EXPECT_EQ(CustomChips::load(), CustomChips::defaults()) << bad;
    EXPECT_EQ(docs.preferences->getString("chips_pieces"), std::optional<QString>(bad));
  }
}

TEST(CustomChipsTest, ElementsThatAreNotTextAreConvertedToText) {
  TempDocuments docs;
  docs.preferences->setString("chips_pieces", R"(["Cave", 2, true, null])");
  EXPECT_EQ(CustomChips::load(), QStringList({"Cave", "2", "true", "null"}));
}

}  // namespace
