#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/clients/client_edit_screen.h"
#include "features/clients/clients_repository.h"
#include "host/main_window.h"
#include "shared/snack_bar.h"
#include "support/main_db_fixture.h"
#include "support/type_text.h"

namespace {

// The window, on a new-client form whose saves the database refuses.
struct RefusingWindow {
  MainDbFixture main;
  std::shared_ptr<DriftDb> db = std::make_shared<DriftDb>(main.path());
  std::unique_ptr<MainWindow> window;
  ClientEditScreen* form = nullptr;

  RefusingWindow() {
    auto* scope = new ProviderScope;
    scope->override(driftDbProvider, db);
    TarvelinkoApp::Options options;
    options.checkGate = false;
    options.scope = scope;
    window = std::make_unique<MainWindow>(options);
    window->show();
    window->app()->router().go("/clients/nouveau");
    form = qobject_cast<ClientEditScreen*>(window->app()->router().currentPage());
    db->db().execute(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON clients BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  }
  QDialog* question() const { return window->findChild<QDialog*>("confirmDialog"); }
};

// Closing the window saves what a form still holds; when that save fails the
// window stays open on the form, which says why, and asks whether to quit anyway.
TEST(MainWindowTest, ClosingSavesPendingEditsOrStaysOpen) {
  RefusingWindow w;
  ASSERT_NE(w.form, nullptr);
  typeText(w.form->field(ClientFormModel::Field::Nom), "Roux");
  EXPECT_FALSE(w.window->close());
  EXPECT_TRUE(w.window->isVisible());
  EXPECT_TRUE(w.form->isVisible());
  ASSERT_NE(SnackBar::current(w.form), nullptr);
  EXPECT_EQ(SnackBar::current(w.form)->message(), "Enregistrement impossible : disque plein");

  ASSERT_NE(w.question(), nullptr);
  w.question()->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.window->isVisible());

  w.db->db().execute("DROP TRIGGER refuse");
  EXPECT_TRUE(w.window->close());
  EXPECT_FALSE(w.window->isVisible());
  const auto clients = ClientsRepository(*w.db).getAll();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].nom, "Roux");
}

TEST(MainWindowTest, QuittingAnywayClosesWhenTheSaveKeepsFailing) {
  RefusingWindow w;
  ASSERT_NE(w.form, nullptr);
  typeText(w.form->field(ClientFormModel::Field::Nom), "Roux");
  EXPECT_FALSE(w.window->close());
  ASSERT_NE(w.question(), nullptr);
  w.question()->findChild<QPushButton*>("confirmButton")->click();
  EXPECT_FALSE(w.window->isVisible());
  EXPECT_TRUE(ClientsRepository(*w.db).getAll().empty());
}

}  // namespace
