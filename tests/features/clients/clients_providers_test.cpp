#include <QCoreApplication>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "features/clients/clients_repository.h"
#include "support/main_db_fixture.h"
#include "support/test_clock.h"

namespace {

QStringList noms(const RowList<Client>& list) {
  QStringList out;
  for (const Client& c : list) out << c.nom;
  return out;
}

class ClientsProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    repo = scope.read(clientsRepositoryProvider);
  }
  Client add(const QString& nom, const QString& ville) {
    ClientsCompanion c;
    c.nom = nom;
    c.ville = ville;
    return repo->create(c);
  }
  TestClock clock{"2026-03-05T09:15:30Z", std::chrono::seconds(1)};
  MainDbFixture main;
  ProviderScope scope;
  std::shared_ptr<ClientsRepository> repo;
};

TEST_F(ClientsProvidersTest, TheListFollowsTheSearchTextAndTheTable) {
  add("Durand", "Lyon");
  add("Martin", "Paris");
  auto list = scope.read(clientsListProvider);
  EXPECT_EQ(noms(list->value()), (QStringList{"Martin", "Durand"}));

  scope.read(clientsSearchProvider)->setValue("lyon");
  EXPECT_EQ(noms(list->value()), QStringList{"Durand"});

  add("Bernard", "Lyon");
  QCoreApplication::processEvents();
  EXPECT_EQ(noms(list->value()), (QStringList{"Bernard", "Durand"}));
  EXPECT_EQ(scope.read(clientsListProvider), list);
}

TEST_F(ClientsProvidersTest, ClientsByIdKeepsEveryLiveClient) {
  const Client a = add("Durand", "Lyon");
  const Client b = add("Martin", "Paris");
  auto byId = scope.read(clientsByIdProvider);
  EXPECT_EQ(byId->value().size(), 2);
  EXPECT_EQ(byId->value().value(a.id), a);
  repo->softDelete(b.id);
  QCoreApplication::processEvents();
  EXPECT_EQ(byId->value().keys(), QList<QString>{a.id});
}

}  // namespace
