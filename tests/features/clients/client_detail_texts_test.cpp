/*
 * Checks the pure functions that turn clients and properties into the texts and lists of the
 * client page: the property search, the cap on shown lines, the main contacts, the address and the
 * line texts. They work on plain records built in memory, so neither a database nor a widget is
 * needed. Most tests are tables or small helpers that state the input beside the exact text
 * expected.
 */
#include <gtest/gtest.h>

#include "features/clients/client_detail_texts.h"

namespace {

// A property with nothing but an id; each test sets the fields it is about, so the others keep
// their defaults.
Bien bien(const QString& id) {
  Bien b;
  b.id = id;
  return b;
}

// Reduces a result to its ids in order, so a comparison checks both which properties were kept and
// that their order did not change.
QStringList ids(const std::vector<Bien>& list) {
  QStringList out;
  for (const Bien& b : list) out << b.id;
  return out;
}

TEST(ClientDetailTextsTest, PropertySearchFields) {
  std::vector<Bien> all;
  // Each entry has one telling field and an id that names it. All but "kind" also share the type
  // "Appartement", which makes them answer together to a search on the type.
  auto add = [&](const QString& id, auto set) {
    Bien b = bien(id);
    set(b);
    all.push_back(b);
  };
  add("kind", [](Bien& b) { b.typeBien = "Maison"; });
  add("street", [](Bien& b) { b.adresseRue = "Rue des Lilas"; b.typeBien = "Appartement"; });
  add("floor", [](Bien& b) { b.niveau = "RDC"; b.typeBien = "Appartement"; });
  add("number", [](Bien& b) { b.adresseNumero = "47"; b.typeBien = "Appartement"; });
  add("lot", [](Bien& b) { b.numeroLot = "147"; b.typeBien = "Appartement"; });
  add("residence", [](Bien& b) { b.nomResidence = "Les Érables"; b.typeBien = "Appartement"; });
  struct Case {
    QString search;
    QStringList expected;
  } cases[] = {
      {"", {"kind", "street", "floor", "number", "lot", "residence"}},
      {"  ", {"kind", "street", "floor", "number", "lot", "residence"}},
      {"rdc", {"floor"}},
      {" LILAS ", {"street"}},
      {"47", {"lot"}},  // the street number is not searched
      {"maison", {"kind"}},
      {"érables", {"residence"}},
      {"appart", {"street", "floor", "number", "lot", "residence"}},
  };
  // The cases cover trimming (" LILAS "), case, accents and partial words. "47" finds lot "147"
  // because a part is enough.
  for (const Case& c : cases)
    EXPECT_EQ(ids(client_detail::filterBiens(all, c.search)), c.expected) << c.search.toStdString();
}

TEST(ClientDetailTextsTest, ListIsCappedAndCountsTheRest) {
  std::vector<Bien> twelve, thirty;
  for (int i = 0; i < 12; ++i) twelve.push_back(bien(QString::number(i)));
  for (int i = 0; i < 30; ++i) {
    Bien b = bien(QString::number(i));
    // The first 25 are in Lyon and the last 5 in Brest, giving one search above the cap and one
    // below it.
    b.ville = i < 25 ? "Lyon" : "Brest";
    thirty.push_back(b);
  }
  // Without a search 10 lines are shown, so 12 leave 2 hidden.
  const auto noSearch = client_detail::shownBiens(twelve, "");
  EXPECT_EQ(noSearch.rows.size(), 10u);
  EXPECT_EQ(noSearch.hidden, 2);
  // A search raises the cap to 20: of 25 matches 5 stay hidden. The 25 non-hidden candidates, not
  // all 30 properties, are what the rest is counted from.
  const auto search = client_detail::shownBiens(thirty, "lyon");
  EXPECT_EQ(search.rows.size(), 20u);
  EXPECT_EQ(search.hidden, 5);
  EXPECT_EQ(client_detail::shownBiens(thirty, "brest").hidden, 0);
  EXPECT_EQ(client_detail::hiddenBiensText(2),
            QString("2 bien(s) supplémentaire(s) — utilisez la recherche pour les trouver."));
}

TEST(ClientDetailTextsTest, MainContacts) {
  // The marked contact wins even when it comes second; with no mark the first is taken. A bare
  // string in the list is accepted as an address, and text that is not JSON gives no contact
  // rather than an error.
  struct Case {
    const char* telephones;
    const char* emails;
    std::optional<QString> phone;
    std::optional<QString> email;
  } cases[] = {
      {R"([{"type":"mobile","valeur":"0601","principal":false},{"type":"fixe","valeur":"0402","principal":true}])",
       R"([{"type":"autre","valeur":"a@b.fr","principal":false}])", "0402", "a@b.fr"},
      {R"([{"valeur":"0601"},{"valeur":"0602"}])", "[]", "0601", std::nullopt},
      {"[]", R"(["vieux@format.fr"])", std::nullopt, "vieux@format.fr"},
      {"pas du json", "[]", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Client client;
    client.telephones = c.telephones;
    client.emails = c.emails;
    EXPECT_EQ(client_detail::mainTelephone(client), c.phone) << c.telephones;
    EXPECT_EQ(client_detail::mainEmail(client), c.email) << c.emails;
  }
}

TEST(ClientDetailTextsTest, AddressLine) {
  // The cases drop parts one by one: the comma appears only between two non-empty halves, and no
  // stray space is left where a number or a postcode is missing.
  auto line = [](const char* num, const char* rue, const char* cp, const char* ville) {
    Client c;
    c.adresseFacturationNumero = num;
    c.adresseFacturationRue = rue;
    c.codePostal = cp;
    c.ville = ville;
    return client_detail::addressLine(c);
  };
  EXPECT_EQ(line("12", "rue des Lilas", "69003", "Lyon"), "12 rue des Lilas, 69003 Lyon");
  EXPECT_EQ(line("", "rue des Lilas", "", "Lyon"), "rue des Lilas, Lyon");
  EXPECT_EQ(line("", "", "69003", ""), "69003");
  EXPECT_EQ(line("", "", "", ""), "");
}

TEST(ClientDetailTextsTest, PropertyRowTexts) {
  Bien b = bien("x");
  b.typeBien = "Appartement";
  EXPECT_EQ(client_detail::bienRowTitle(b), "Appartement");
  EXPECT_EQ(client_detail::bienRowDetails(b), "");
  // The lot goes before the type in the title, while door, floor and area make up the details.
  b.numeroLot = "12";
  b.numeroPorte = "3";
  b.niveau = "2";
  b.surfaceHabitable = 65;
  EXPECT_EQ(client_detail::bienRowTitle(b), "Lot 12 Appartement");
  EXPECT_EQ(client_detail::bienRowDetails(b), "Porte: 3 · Étage: 2 · 65,0 m²");
  // A missing part takes its separator with it. Areas keep one decimal and a comma: 65 reads
  // "65,0" and 72.5 reads "72,5".
  b.numeroPorte.clear();
  b.surfaceHabitable = 72.5;
  EXPECT_EQ(client_detail::bienRowDetails(b), "Étage: 2 · 72,5 m²");
}

}  // namespace
