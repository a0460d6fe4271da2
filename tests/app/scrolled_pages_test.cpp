// Pages whose body scrolls, opened as the router opens them under the application's
// style sheet: each body is made inside the scroll area that shows it, so none of its
// widgets is styled a second time when it is moved there.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "features/biens/biens_repository.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_repository.h"
#include "shared/navigation/router.h"
#include "support/dossier_screen_fixture.h"
#include "support/work_counts.h"

namespace {

class ScrolledPagesTest : public ::testing::Test, public DossierScreenFixture {};

TEST_F(ScrolledPagesTest, EachWidgetIsStyledOnceWhenThePageOpens) {
  LightThemeScope theme;
  const QString client = addClient("Durand", "Anne", {});
  BiensCompanion bien;
  bien.clientId = client;
  bien.adresseRue = QStringLiteral("rue des Lilas");
  bien.ville = QStringLiteral("Nîmes");
  BiensRepository(*scope.read(driftDbProvider)).create(bien);
  addRoom("Salon");
  const QString appareil = scope.read(gazRepoProvider, QString("m1"))->addAppareil("Chaudière");
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  // The clients tab's own list is made on its first visit: not one of these pages.
  router.go(QStringLiteral("/clients"));
  settle();
  const struct {
    QString location;
    const char* screen;
  } cases[] = {
      {"/clients/" + client, "ClientDetailScreen"},
      {"/clients/" + client + "/batiments", "ClientBatimentsScreen"},
      {"/missions/m1/mesurage/simple", "MesurageSimpleScreen"},
      {"/missions/m1/gaz/scope/tuyauterie", "GazSectionScreen"},
      {"/missions/m1/gaz/appareil/" + appareil + "/controle", "GazAppareilControleScreen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location.toStdString());
    RestyleCount restyled(routed.get());
    router.push(c.location);
    settle();
    ASSERT_EQ(QByteArray(router.currentPage()->metaObject()->className()), QByteArray(c.screen));
    EXPECT_EQ(restyled.count(), 0) << restyled.which().toStdString();
  }
}

}  // namespace
