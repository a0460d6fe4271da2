/*
 * Checks the exact summary text and confirm label built from an import file's JSON, running a
 * table of `biens` arrays through one loop.
 */
#include <gtest/gtest.h>

#include "features/clients/biens_import_preview.h"

namespace {

TEST(BiensImportPreviewTest, Lines) {
  struct Case {
    const char* biens;
    // Compared whole, line breaks included: a null number with " rue Haute " must yield just "rue
    // Haute".
    const char* text;
  } cases[] = {
      {"[]", "0 biens détectés"},
      {R"([{"adresse_numero":12,"adresse_rue":"rue des Lilas"}])", "1 biens détectés\nPremière adresse : 12 rue des Lilas"},
      {R"([{"adresse_numero":null,"adresse_rue":" rue Haute ","ville":"Lyon"},{"numero_lot":"A1"}])",
       "2 biens détectés\nPremière adresse : rue Haute"},
      {R"([{"ville":"Lyon"},{"adresse_numero":"3"}])",
       "2 biens détectés\n1 ligne(s) sans adresse (seront ignorées)"},
      {R"(["texte",{"ville":"Lyon"}])", "2 biens détectés"},
  };
  for (const auto& c : cases) {
    const Json file{{"type", "tarvelinko_patrimoine"}, {"biens", Json::parse(c.biens)}};
    // EXPECT_EQ lets the loop continue, so the streamed JSON tells which case failed.
    EXPECT_EQ(BiensImportPreview::of(file).text(), QString::fromUtf8(c.text)) << c.biens;
  }
  // Entries without any fields still count, hence 2 in the label.
  const Json two{{"type", "tarvelinko_patrimoine"}, {"biens", Json::parse("[{}, {}]")}};
  EXPECT_EQ(BiensImportPreview::of(two).confirmLabel(), "Importer 2 bien(s)");
}

}  // namespace
