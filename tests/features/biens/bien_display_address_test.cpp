/*
 * Runs a table of properties through bienDisplayAddress and compares the text of each. Missing
 * parts are the point: a separator must go together with the part it joins.
 */
#include <gtest/gtest.h>

#include "data/db/tables/biens_table.h"
#include "features/biens/bien_display_address.h"

namespace {

TEST(BienDisplayAddressTest, Table) {
  auto b = [](const char* num, const char* rue, const char* cp, const char* ville) {
    Bien bien;
    bien.adresseNumero = num;
    bien.adresseRue = rue;
    bien.codePostal = cp;
    bien.ville = ville;
    return bien;
  };
  struct Case {
    Bien bien;
    const char* expected;
  } cases[] = {
      {b("12", "rue des Lilas", "69003", "Lyon"), "12 rue des Lilas, 69003 Lyon"},
      {b("", "", "", "Lyon"), "Lyon"},
      {b("12", "", "", ""), "12"},
      {b("", "", "", ""), "(sans adresse)"},
      {b("", "rue A", "  ", "Lyon"), "rue A,    Lyon"},  // a blank postcode is kept as stored
      {b("", "", "69003", ""), "69003"},
  };
  // The failure message is the expected text, so a broken case names itself without an index.
  for (const auto& c : cases) EXPECT_EQ(bienDisplayAddress(c.bien), QString(c.expected)) << c.expected;
}

}  // namespace
