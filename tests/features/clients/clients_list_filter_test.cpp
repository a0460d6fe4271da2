#include <gtest/gtest.h>

#include "features/clients/clients_list_filter.h"

namespace {

Client client(const QString& id, const QString& type, const QString& ville = {}) {
  Client c;
  c.id = id;
  c.typeClient = type;
  c.ville = ville;
  return c;
}

QStringList ids(const std::vector<RowMap<Client>::Ptr>& list) {
  QStringList out;
  for (const auto& c : list) out << c->id;
  return out;
}

TEST(ClientsListFilterTest, ChipsInOrder) {
  QStringList labels, values;
  for (const auto& chip : clients_list::typeChips()) {
    labels << chip.label;
    values << chip.value;
  }
  EXPECT_EQ(labels, (QStringList{"Tous", "Particulier", "Professionnel", "Agence", "Notaire"}));
  EXPECT_EQ(values, (QStringList{"Tous", "Particulier", "Professionnel", "Agence immobilière", "Notaire"}));
}

TEST(ClientsListFilterTest, TypeFilterIsExactAndKeepsTheOrderOfTheIds) {
  QHash<QString, Client> all;
  for (const Client& c : {client("a", "Agence immobilière"), client("b", "Agence"), client("c", "Syndic"),
                          client("d", "Bailleur social"), client("e", "Particulier"), client("f", "Notaire")})
    all.insert(c.id, c);
  const QStringList order = {"a", "b", "c", "gone", "d", "e", "f"};
  struct Case {
    QString filter;
    QStringList expected;
  } cases[] = {
      {"Tous", {"a", "b", "c", "d", "e", "f"}},
      {"Agence immobilière", {"a"}},  // the "Agence" chip; a type stored as "Agence" is not listed
      {"Particulier", {"e"}},
      {"Professionnel", {}},
      {"Notaire", {"f"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ids(clients_list::filterByType(all, order, c.filter)), c.expected) << c.filter.toStdString();
  EXPECT_EQ(ids(clients_list::filterByType(all, {"f", "a"}, "Tous")), (QStringList{"f", "a"}));
}

TEST(ClientsListFilterTest, CardSubtitle) {
  struct Case {
    Client c;
    int count;
    const char* expected;
  } cases[] = {
      {client("a", "Syndic", "Lyon"), 1, "Syndic · Lyon · 1 bien"},
      {client("a", "Particulier"), 0, "Particulier · 0 bien"},
      {client("a", "Agence immobilière", "Paris"), 3, "Agence immobilière · Paris · 3 biens"},
      {client("a", "Notaire", "Brest"), 2, "Notaire · Brest · 2 biens"},
  };
  for (const Case& c : cases) EXPECT_EQ(clients_list::cardSubtitle(c.c, c.count), QString(c.expected));
}

TEST(ClientsListFilterTest, EmptyTitle) {
  EXPECT_EQ(clients_list::emptyTitle(""), "Aucun client");
  EXPECT_EQ(clients_list::emptyTitle("   "), "Aucun client");
  EXPECT_EQ(clients_list::emptyTitle("zz"), "Aucun résultat");
}

}  // namespace
