// Pages whose body scrolls, opened as the router opens them under the application's
// style sheet: each body is made inside the scroll area that shows it, so none of its
// widgets is styled a second time when it is moved there.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "data/db/audit_log.h"
#include "features/biens/biens_repository.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_repository.h"
#include "shared/navigation/router.h"
#include "support/dossier_screen_fixture.h"
#include "support/work_counts.h"

namespace {

class ScrolledPagesTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  // A property of the client; its id.
  QString addBien(const QString& client) {
    BiensCompanion bien;
    bien.clientId = client;
    bien.adresseRue = QStringLiteral("rue des Lilas");
    bien.ville = QStringLiteral("Nîmes");
    return BiensRepository(*scope.read(driftDbProvider)).create(bien).id;
  }
  // The router's window, shown.
  static std::unique_ptr<QWidget> shown(Router& router) {
    std::unique_ptr<QWidget> routed(router.widget());
    routed->resize(1000, 800);
    routed->show();
    return routed;
  }
};

TEST_F(ScrolledPagesTest, EachWidgetIsStyledOnceWhenThePageOpens) {
  LightThemeScope theme;
  const QString client = addClient("Durand", "Anne", {});
  addBien(client);
  addRoom("Salon");
  const QString appareil = scope.read(gazRepoProvider, QString("m1"))->addAppareil("Chaudière");
  Router router(scope);
  std::unique_ptr<QWidget> routed = shown(router);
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


// The main database's pages, opened as the router opens them (a tab's first visit, a page
// pushed over a tab): each body is made inside the scroll area or holder that shows it and
// its sections inside the body, so no filled tree is moved (a move tells every widget of
// the tree that its style changed, and styles again those already styled).
TEST_F(ScrolledPagesTest, MainDatabasePagesAreMadeWhereTheyAreShown) {
  LightThemeScope theme;
  const QString client = addClient("Durand", "Anne", {});
  setClient(client);
  const QString bienId = addBien(client);
  const QString piece = addRoom("Salon");
  AuditLog(*scope.read(driftDbProvider)).logChange("m1", "statut", "m1", "Terminée", "En cours");
  Router router(scope);
  std::unique_ptr<QWidget> routed = shown(router);
  router.go(QStringLiteral("/dashboard"));
  settle();
  const struct {
    QString location;
    const char* screen;
    bool tab;  // a tab's first visit, not a page pushed
  } cases[] = {
      {"/ca", "RevenueScreen", true},
      {"/reglages", "ReglagesScreen", true},
      {"/reglages/nommage", "NamingMaskScreen", false},
      {"/reglages/diagnostiqueurs/nouveau", "DiagnostiqueurFormScreen", false},
      {"/reglages/sauvegarde", "BackupScreen", false},
      {"/reglages/audit", "AuditLogScreen", false},
      {"/reglages/templates-email", "EmailTemplatesScreen", false},
      {"/reglages/ia", "IaSettingsScreen", false},
      {"/reglages/smtp", "SmtpSettingsScreen", false},
      {"/reglages/leica", "LeicaSettingsScreen", false},
      {"/clients", "ClientsScreen", true},
      {"/clients/" + client, "ClientDetailScreen", false},
      {"/clients/nouveau", "ClientEditScreen", false},
      {"/clients/" + client + "/modifier", "ClientEditScreen", false},
      {"/biens", "BiensScreen", true},
      {"/biens/nouveau", "BienEditScreen", false},
      {"/biens/" + bienId, "BienDetailScreen", false},
      {"/biens/" + bienId + "/modifier", "BienEditScreen", false},
      {"/missions", "MissionsScreen", true},
      {"/missions/nouvelle", "MissionFormScreen", false},
      {"/missions/m1/modifier", "MissionFormScreen", false},
      {"/missions/m1/biens", "BienSelectorScreen", false},
      {"/missions/m1/mesurage/dictee", "VoiceInputScreen", false},
      {"/missions/m1/mesurage/dictee/apercu", "VoiceResultPreviewScreen", false},
      {"/missions/m1/mesurage/lidar-resultat/" + piece, "LidarResultScreen", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location.toStdString());
    MovedTrees moved;
    if (c.tab)
      router.go(c.location);
    else
      router.push(c.location);
    settle();
    ASSERT_EQ(QByteArray(router.currentPage()->metaObject()->className()), QByteArray(c.screen));
    // A field or a row of fields moved once is left; a body, a section or a list is not.
    EXPECT_EQ(moved.largerThan(20).join(", ").toStdString(), "") << moved.widgetsTold() << " widgets told again";
  }
}

}  // namespace
