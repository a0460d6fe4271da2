#include <QCoreApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "app/providers.h"
#include "app/router.h"
#include "features/clients/client_edit_screen.h"
#include "features/clients/clients_repository.h"
#include "host/main_window.h"
#include "shared/snack_bar.h"
#include "support/main_db_fixture.h"
#include "support/type_text.h"

namespace {

// Closing the window saves what a form still holds; when that save fails the
// window stays open on the form, which says why.
TEST(MainWindowTest, ClosingSavesPendingEditsOrStaysOpen) {
  MainDbFixture main;
  auto db = std::make_shared<DriftDb>(main.path());
  auto* scope = new ProviderScope;
  scope->override(driftDbProvider, db);
  TarvelinkoApp::Options options;
  options.checkGate = false;
  options.scope = scope;
  MainWindow window(options);
  window.show();
  window.app()->router().go("/clients/nouveau");
  auto* form = qobject_cast<ClientEditScreen*>(window.app()->router().currentPage());
  ASSERT_NE(form, nullptr);

  db->db().execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON clients BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  typeText(form->field(ClientFormModel::Field::Nom), "Roux");
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(form->isVisible());
  ASSERT_NE(SnackBar::current(form), nullptr);
  EXPECT_EQ(SnackBar::current(form)->message(), "Enregistrement impossible : disque plein");

  db->db().execute("DROP TRIGGER refuse");
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  const auto clients = ClientsRepository(*db).getAll();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].nom, "Roux");
}

}  // namespace
