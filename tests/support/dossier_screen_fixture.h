#pragma once

#include <functional>

#include <QApplication>
#include <QHash>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "shared/page_scaffold.h"
#include "shared/navigation/router.h"
#include "shared/provider_scope.h"
#include "services/providers.h"
#include "data/dossier/descriptif_repository.h"
#include "features/clients/clients_repository.h"
#include "features/termites/termites_providers.h"
#include "platform/image_picker.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "support/light_theme_scope.h"
#include "support/main_db_fixture.h"
#include "support/unreadable_pictures.h"
#include "support/widget_text.h"
#include "platform/background_pool.h"

// A mission "m1" with its dossier behind a provider scope, a window to show survey
// screens in, and a photo picker that answers what the test prepares.
struct DossierScreenFixture {
  DossierScreenFixture() {
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    picker = std::make_shared<FakeImagePicker>();
    Platform::setImagePicker(picker);
    addMission("m1", {});
    window.resize(1000, 800);
    new QVBoxLayout(&window);
  }

  SqliteDb& mainDb() { return scope.read(driftDbProvider)->db(); }
  SqliteDb& dossierDb() { return scope.read(dossierDbProvider, QString("m1"))->db(); }
  QString dossierDir() { return scope.read(dossierDbProvider, QString("m1"))->dir(); }

  QString addClient(const QString& nom, const QString& prenom, const QString& raisonSociale) {
    ClientsCompanion c;
    c.nom = nom;
    c.prenom = prenom;
    c.raisonSociale = raisonSociale;
    c.adresseFacturationNumero = QString("4");
    c.adresseFacturationRue = QString("rue des Lilas");
    c.codePostal = QString("30000");
    c.ville = QString("Nîmes");
    return ClientsRepository(*scope.read(driftDbProvider)).create(c).id;
  }
  void addMission(const QString& id, const QString& clientId) {
    mainDb().execute("INSERT INTO missions (id, client_id, reference, date_rdv) VALUES (?, ?, ?, '2026-03-05')",
                     {id, clientId, "REF-" + id});
  }
  void setClient(const QString& clientId) {
    mainDb().execute("UPDATE missions SET client_id = ? WHERE id = 'm1'", {clientId});
  }
  // A room of the building tree (level "RDC" unless told).
  QString addRoom(const QString& nom, const QString& niveau = "RDC") {
    return scope.read(descriptifRepoProvider, QString("m1"))->ensurePiece(nom, niveau);
  }

  template <class Screen>
  Screen* show(Screen* screen) {
    window.layout()->addWidget(screen);
    window.show();
    return screen;
  }
  // A router's window, 1000 × 600, with these locations opened in turn; the router takes its
  // window down with it.
  std::unique_ptr<Router> routedTo(const QStringList& locations) {
    auto router = std::make_unique<Router>(scope);
    router->widget()->resize(1000, 600);
    router->widget()->show();
    for (const QString& location : locations) router->push(location);
    settle();
    return router;
  }
  // The page's scrolled body moved that far down; null when it cannot go that far.
  static QScrollArea* scrolledDown(QWidget* page, int by) {
    auto* scroll = page->findChild<QScrollArea*>();
    if (!scroll || scroll->verticalScrollBar()->maximum() < by) return nullptr;
    scroll->verticalScrollBar()->setValue(by);
    return scroll;
  }
  // The cards of a page of that object name, by the property that names their item.
  struct CardsOf {
    QString name;
    const char* key = "code";
    QHash<QString, QWidget*> in(const QWidget* page) const {
      QHash<QString, QWidget*> out;
      for (QWidget* w : page->findChildren<QWidget*>(name)) out.insert(w->property(key).toString(), w);
      return out;
    }
  };
  // A page kept when closed, its location opened again: the same page, shown at its top,
  // the cards it had (before) still there but the changed one's, showing what fresh, a page
  // made anew, shows.
  static void expectShownAgainAsMadeAnew(Router& router, const QString& location, PageScaffold* page,
                                         QScrollArea* scroll, const CardsOf& cards,
                                         const QHash<QString, QWidget*>& before, const QString& changed,
                                         PageScaffold& fresh) {
    router.push(location);
    settle();
    ASSERT_EQ(router.currentPage(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    const QHash<QString, QWidget*> now = cards.in(page);
    for (auto it = before.begin(); it != before.end(); ++it)
      if (it.key() != changed) EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
    expectShowsAsBuiltAnew(page, fresh);
  }
  // Lets widgets replaced by a rebuild go.
  static void settle() {
    // Work handed to a thread (a picked photo checked, for one) comes back through the loop,
    // and what it writes is followed on the turn after.
    backgroundPool()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The page shows what fresh, a page built anew on the same data and laid out at the
  // page's size, shows: the same title, and the same texts in the same places of its body.
  // typed: a text being typed in the page, and what the fresh page shows in its place.
  static void expectShowsAsBuiltAnew(const PageScaffold* page, PageScaffold& fresh,
                                     const std::pair<QString, QString>& typed = {}) {
    fresh.resize(page->size());
    fresh.show();
    settle();
    EXPECT_EQ(page->title().toStdString(), fresh.title().toStdString());
    QStringList shown = shownTexts(page->body());
    if (!typed.first.isEmpty())
      shown.replaceInStrings(QRegularExpression('^' + QRegularExpression::escape(typed.first) + "\\b"), typed.second);
    EXPECT_EQ(shown.join('\n').toStdString(), shownTexts(fresh.body()).join('\n').toStdString());
  }
  // A small photo of that name picked from the library, in the sheet the button opens;
  // false when no sheet opens.
  // meanwhile runs while the sheet is open (the button may be gone after it).
  bool pickFromLibrary(QAbstractButton* button, const QString& name, const std::function<void()>& meanwhile = {}) {
    if (!startPickFromLibrary(button, name, meanwhile)) return false;
    settle();
    return true;
  }
  // The same, the photo's check left under way.
  bool startPickFromLibrary(QAbstractButton* button, const QString& name,
                            const std::function<void()>& meanwhile = {}) {
    picker->image = PickedImage{name, jpegBytes({8, 8})};
    button->click();
    BottomSheet* sheet = nullptr;
    for (BottomSheet* s : button->window()->findChildren<BottomSheet*>())
      if (s->isVisible()) sheet = s;
    if (!sheet) return false;
    if (meanwhile) meanwhile();
    for (auto* row : sheet->findChildren<QPushButton*>("sheetRow"))
      if (row->text() == "Choisir dans la photothèque") row->click();
    return true;
  }
  // The trash sheet a page's "corbeille" action opens.
  static QWidget* openTrash(QWidget* page) {
    auto* action = page->findChild<QToolButton*>("corbeille");
    if (!action) return nullptr;
    action->click();
    settle();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (QWidget* trash = top->findChild<QWidget*>("trashSheet")) return trash;
    return nullptr;
  }
  // The open confirmation dialog's button with that text, clicked (a dialog is a window
  // of its own, whichever page opened it).
  bool answer(const QString& button) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible())
        for (QPushButton* b : d->findChildren<QPushButton*>())
          if (b->text() == button) {
            b->click();
            settle();
            return true;
          }
    return false;
  }

  MainDbFixture main;
  LightThemeScope light;
  ProviderScope scope;
  std::shared_ptr<FakeImagePicker> picker;
  QWidget window;
};
