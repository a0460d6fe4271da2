#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>

#include <memory>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/biens/biens_repository.h"
#include "features/clients/clients_repository.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "features/termites/termites_providers.h"
#include "shared/page_scaffold.h"
#include "shared/snack_bar.h"
#include "support/main_db_fixture.h"

// A mission with one property in a real main database and dossier, and the application's
// router in a window, for the measurement screens.
// The parts of a 10 m² room counted in every total.
inline const char* kAllFlags10 =
    R"([{"surface":10,"inclure_habitable":true,"inclure_carrez":true,"inclure_reference":true,"inclure_au_sol":true}])";

class MesurageFixture {
 public:
  explicit MesurageFixture(const QStringList& diagnostics = {"Mesurage", "Gaz"}, bool withBien = true) {
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    ClientsCompanion c;
    c.nom = QString("Martin");
    const QString clientId = ClientsRepository(*scope.read(driftDbProvider)).create(c).id;
    QList<MissionBien> biens;
    if (withBien) {
      BiensCompanion b;
      b.clientId = clientId;
      b.typeBien = QString("Maison");
      b.adresseRue = QString("rue des Lilas");
      biens << MissionBien(BiensRepository(*scope.read(driftDbProvider)).create(b).id, diagnostics);
    }
    MissionsCompanion m;
    m.clientId = clientId;
    m.reference = QString("MIS-2026-001");
    m.biens = encodeMissionBiens(biens);
    missionId = scope.read(missionsRepositoryProvider)->create(m).id;
    router = std::make_unique<Router>(scope);
    window.reset(router->widget());
    window->resize(1000, 900);
    window->show();
  }
  ~MesurageFixture() {
    window.reset();
    router.reset();
  }

  MesurageRepository& repo() { return *scope.read(mesurageRepoProvider, missionId); }
  // Lets the dossier tell its pages of the writes made.
  void bump() { QApplication::processEvents(); }
  QString room(const QString& nom, const QString& niveau, double nette = 0, const QString& parties = "[]",
               const QString& methode = "simple") {
    return repo().insert({{"nom", nom},
                          {"niveau", niveau},
                          {"methode", methode},
                          {"surface_brute", nette},
                          {"surface_nette", nette},
                          {"parties_json", parties}});
  }
  template <class T>
  T* open(const QString& location) {
    router->go(location);
    QApplication::processEvents();
    return qobject_cast<T*>(router->currentPage());
  }
  QString snack() {
    SnackBar* bar = SnackBar::current(window.get());
    return bar ? bar->message() : QString();
  }
  // The open dialog of that object name, or null.
  QDialog* dialog(const QString& name) {
    for (QDialog* d : window->findChildren<QDialog*>(name))
      if (d->isVisible()) return d;
    return nullptr;
  }
  // Presses the dialog's button showing that text.
  static void press(QDialog* d, const QString& text) {
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
      if (b->text() == text) {
        b->click();
        QApplication::processEvents();
        return;
      }
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  // Leaves the page by its back arrow and gives "Abandonner ce nouvel élément ?" that answer
  // when it is asked; whether it was asked.
  bool leave(PageScaffold* page, const QString& answer) {
    page->goBack();
    QDialog* ask = dialog("abandonDialog");
    if (ask) press(ask, answer);
    return ask != nullptr;
  }
  template <class T = QWidget>
  T* find(const QString& name) {
    return window->findChild<T*>(name);
  }
  static QStringList texts(const QList<QLabel*>& labels) {
    QStringList out;
    for (QLabel* l : labels) out << l->text();
    return out;
  }

  MainDbFixture main;
  ProviderScope scope;
  QString missionId;
  std::unique_ptr<Router> router;
  std::unique_ptr<QWidget> window;
};
