#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "shared/page_scaffold.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/diagnostiqueur/diagnostiqueur_form_screen.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "profile_db.h"

namespace {

TEST(DiagnostiqueurRoutesTest, SettingsRoutesBuildTheirScreens) {
  ProfileDb tables;
  ProviderScope scope;
  scope.override(driftDbProvider, std::shared_ptr<DriftDb>(std::move(tables.db)));
  const Diagnostiqueur d = scope.read(diagnostiqueurRepositoryProvider)->create(DiagnostiqueursCompanion{.nom = "Leroy"});
  Router router(scope);
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(1000, 700);
  window->show();

  const struct {
    QString location;
    QString title;
  } cases[] = {
      {"/reglages/diagnostiqueurs", "Paramètres entreprise"},
      {"/reglages/diagnostiqueurs/nouveau", "Nouveau diagnostiqueur"},
      {"/reglages/diagnostiqueurs/" + d.id, "Paramètres diagnostiqueur"},
      {"/reglages/tarifs", "Tarifs & Produits"},
      {"/reglages/nommage", "Masque de nommage"},
  };
  for (const auto& c : cases) {
    router.go(c.location);
    QTest::qWait(1);
    auto* page = qobject_cast<PageScaffold*>(router.currentPage());
    ASSERT_NE(page, nullptr) << c.location.toStdString();
    EXPECT_EQ(page->title(), c.title) << c.location.toStdString();
  }
  auto* form = qobject_cast<DiagnostiqueurFormScreen*>(router.currentPage());
  EXPECT_EQ(form, nullptr);
  router.go("/reglages/diagnostiqueurs/" + d.id);
  form = qobject_cast<DiagnostiqueurFormScreen*>(router.currentPage());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->lineField("nom")->text(), "Leroy");
}

TEST(DiagnostiqueurRoutesTest, PasswordsLeftInProfileRowsGoToTheKeyring) {
  ProfileDb tables;
  tables.db->db().execute("INSERT INTO diagnostiqueur (id, updated_at, smtp_password) VALUES ('p1', 'x', 'secret')");
  ProviderScope scope;
  scope.override(driftDbProvider, std::shared_ptr<DriftDb>(std::move(tables.db)));
  auto repo = scope.read(diagnostiqueurRepositoryProvider);
  EXPECT_EQ(tables.main.docs.secureStore->values.value("smtp_password_p1"), "secret");
  EXPECT_EQ(repo->byId("p1")->smtpPassword, "");
}

}  // namespace
