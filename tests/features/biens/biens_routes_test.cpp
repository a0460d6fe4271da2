/*
 * Walks through the property pages by way of the router, with real clicks and typing, and checks
 * the address and the page on top after each move. Pages open on a later turn of the event loop,
 * so each step waits with shown or an EVENTUALLY check before touching the next page. The last two
 * tests type in the form and then try to leave it, by the mouse or by another route, to see that
 * the question comes first and that the answer decides what is stored.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "app/tarvelinko_app.h"
#include "features/biens/bien_detail_screen.h"
#include "features/biens/bien_edit_screen.h"
#include "features/biens/biens_repository.h"
#include "features/biens/client_batiments_screen.h"
#include "features/clients/client_detail_screen.h"
#include "features/clients/clients_repository.h"
#include "shared/clickable_card.h"
#include "support/main_db_fixture.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

// The page on top once it is a Screen (pages open on the next event-loop turn); null after 2 s.
template <class Screen>
Screen* shown(Router& router) {
  // The result of the wait is dropped because the cast below tells the same: a page of another
  // kind, or none, gives null, which callers check before use.
  waitFor([&] { return qobject_cast<Screen*>(router.currentPage()) != nullptr; }, 2000);
  return qobject_cast<Screen*>(router.currentPage());
}

// Through the router: from a client to a new property of its own, its sheet,
// back to the client, its building view and a property's form, and from the
// sheet to a mission that names the property.
TEST(BiensRoutesTest, FromAClientToItsPropertiesAndBack) {
  MainDbFixture main;
  ProviderScope scope;
  scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  ClientsCompanion c;
  c.nom = QString("Mercier");
  const Client client = scope.read(clientsRepositoryProvider)->create(c);
  Router router(scope);
  // The test owns the widget the router hands out. Declared after the router, it is destroyed
  // first.
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(1000, 700);
  window->show();

  router.go("/clients/" + client.id);
  auto* detail = shown<ClientDetailScreen>(router);
  ASSERT_NE(detail, nullptr);
  detail->findChild<QPushButton*>("addBien")->click();
  auto* form = shown<BienEditScreen>(router);
  ASSERT_NE(form, nullptr);
  // The client travels in the address, and the form reads it to choose the owner, so the new
  // property needs no choice by hand.
  EXPECT_EQ(router.location(), "/biens/nouveau?client=" + client.id);
  EXPECT_EQ(form->ownerCombo()->currentData().toString(), client.id);
  typeText(form->field(BienEditScreen::Field::Rue), "rue des Forges");
  typeText(form->field(BienEditScreen::Field::Ville), "Nîmes");
  form->findChild<QPushButton*>("saveBottom")->click();

  auto* sheet = shown<BienDetailScreen>(router);
  ASSERT_NE(sheet, nullptr);
  // The id is made on creation, so it has to be read back from the database before the addresses
  // below can be checked.
  const std::vector<Bien> biens = scope.read(biensRepositoryProvider)->getAll(client.id);
  ASSERT_EQ(biens.size(), 1u);
  const QString bienId = biens[0].id;
  EXPECT_EQ(router.location(), "/biens/" + bienId);
  EXPECT_EQ(sheet->title(), "rue des Forges, Nîmes");

  // Written by SQL behind the open sheet, which has to notice the new mission by itself. Its biens
  // column holds JSON naming the property, and that is what links the two.
  scope.read(driftDbProvider)
      ->db()
      .execute("INSERT INTO missions (id, client_id, reference, biens, updated_at) VALUES ('m1', ?, 'R-1', ?, 'x')",
               {client.id, QString(R"([{"bien_id":"%1"}])").arg(bienId)});
  // The row arrives on a later turn, hence the wait before the click.
  EXPECT_EVENTUALLY_TRUE(sheet->findChild<ClickableCard*>("missionRow") != nullptr);
  QTest::mouseClick(sheet->findChild<ClickableCard*>("missionRow"), Qt::LeftButton);
  EXPECT_EVENTUALLY_EQ(router.location(), QString("/missions/m1"));

  router.go("/biens/" + bienId);
  // The mission page took the place of the sheet, so the old pointer must not be used again and is
  // fetched anew.
  sheet = shown<BienDetailScreen>(router);
  QTest::mouseClick(sheet->findChild<ClickableCard*>("ownerCard"), Qt::LeftButton);
  EXPECT_EVENTUALLY_EQ(router.location(), "/clients/" + client.id);
  detail = shown<ClientDetailScreen>(router);
  ASSERT_NE(detail, nullptr);
  EXPECT_EVENTUALLY_EQ(detail->biensList()->findChildren<ClickableCard*>("bienRow").size(), 1);
  detail->findChild<QPushButton*>("batimentsView")->click();
  auto* batiments = shown<ClientBatimentsScreen>(router);
  ASSERT_NE(batiments, nullptr);
  EXPECT_EQ(router.location(), "/clients/" + client.id + "/batiments");
  // The property was typed with no group or building, so the buildings view lists it among the
  // unattached ones.
  auto* unattached = batiments->findChild<QWidget*>("nonRattaches");
  ASSERT_NE(unattached, nullptr);
  QTest::mouseClick(unattached->findChild<ClickableCard*>("bienRow"), Qt::LeftButton);
  // From the buildings view a property opens in its form, where the client's page and the missions
  // lead to sheets.
  form = shown<BienEditScreen>(router);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(router.location(), "/biens/" + bienId + "/modifier");
  EXPECT_EQ(form->field(BienEditScreen::Field::Ville)->text(), "Nîmes");
}

// The mouse's back button does what the form's back arrow does: typed text is
// not dropped without asking, and an untouched form just closes.
TEST(BiensRoutesTest, MouseBackButtonAsksBeforeDroppingAnEditedForm) {
  MainDbFixture main;
  auto* scope = new ProviderScope();
  scope->override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  ClientsCompanion c;
  c.nom = QString("Mercier");
  const Client client = scope->read(clientsRepositoryProvider)->create(c);
  TarvelinkoApp app({.checkGate = false, .scope = scope});
  app.resize(1000, 700);
  app.show();
  Router& router = app.router();
  // A first page is needed under the form, so that going back has somewhere to land.
  router.go("/biens");
  router.go("/biens/nouveau?client=" + client.id);
  // A QPointer turns null when the page is deleted, so the check after the click can tell a closed
  // form from a kept one without touching freed memory.
  QPointer<BienEditScreen> form = shown<BienEditScreen>(router);
  ASSERT_NE(form, nullptr);
  typeText(form->field(BienEditScreen::Field::Rue), "rue des Forges");
  QTest::mouseClick(&app, Qt::BackButton);
  QCoreApplication::processEvents();
  ASSERT_FALSE(form.isNull());
  auto* dialog = app.findChild<QDialog*>("leaveDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Quitter sans enregistrer ?");
  EXPECT_EQ(router.currentPage(), form);
  // Rejecting the dialog means staying: the form and its text remain for the next step.
  dialog->reject();
  // The street is empty again as when the form opened, so nothing counts as edited and the same
  // button closes the page with no question.
  form->field(BienEditScreen::Field::Rue)->clear();
  QTest::mouseClick(&app, Qt::BackButton);
  EXPECT_EVENTUALLY_EQ(router.location(), QString("/biens"));
  // The street typed earlier must not have been stored on the way out.
  EXPECT_TRUE(scope->read(biensRepositoryProvider)->getAll().empty());
}

// The tab's stack replaced while a property is edited asks first, as the back arrow does:
// "Enregistrer et quitter" stores what was typed; a new property typed is not dropped unasked.
TEST(BiensRoutesTest, ThePropertyFormKeepsWhatWasTypedWhenItsTabIsReplaced) {
  MainDbFixture main;
  ProviderScope scope;
  scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  ClientsCompanion c;
  c.nom = QString("Mercier");
  const Client client = scope.read(clientsRepositoryProvider)->create(c);
  BiensCompanion b;
  b.clientId = client.id;
  b.adresseRue = QString("rue des Forges");
  b.ville = QString("Arles");
  const QString bienId = scope.read(biensRepositoryProvider)->create(b).id;
  Router router(scope);
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(1000, 700);
  window->show();

  router.go("/biens/" + bienId + "/modifier");
  auto* form = shown<BienEditScreen>(router);
  ASSERT_NE(form, nullptr);
  // The field already holds the stored town, which is emptied so that the typed one replaces it.
  form->field(BienEditScreen::Field::Ville)->clear();
  typeText(form->field(BienEditScreen::Field::Ville), "Nîmes");
  router.go("/biens");
  QCoreApplication::processEvents();
  // The route asked for has not been taken yet: the form stays on top until the question is
  // answered.
  EXPECT_EQ(router.currentPage(), form) << "left unasked";
  QDialog* question = window->findChild<QDialog*>("leaveDialog");
  ASSERT_NE(question, nullptr);
  // The button is found by its label, as the user would. If the label changed, nothing would be
  // clicked and the wait below would fail.
  for (QPushButton* b : question->findChildren<QPushButton*>())
    if (b->text() == "Enregistrer et quitter") b->click();
  EXPECT_EVENTUALLY_EQ(router.location(), QString("/biens"));
  EXPECT_EQ(scope.read(biensRepositoryProvider)->byId(bienId)->ville, QString("Nîmes"));

  // The same with a property that has no row yet: only the keeping of the form is checked, and the
  // question is left open.
  router.go("/biens/nouveau?client=" + client.id);
  QPointer<BienEditScreen> fresh = shown<BienEditScreen>(router);
  ASSERT_NE(fresh, nullptr);
  typeText(fresh->field(BienEditScreen::Field::Rue), "rue du Cirque");
  router.go("/biens");
  QCoreApplication::processEvents();
  ASSERT_FALSE(fresh.isNull()) << "a new property typed is not dropped unasked";
  EXPECT_EQ(router.currentPage(), fresh);
}

}  // namespace
