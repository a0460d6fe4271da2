#pragma once

#include <QStringList>

#include <memory>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "features/biens/biens_repository.h"
#include "features/clients/clients_repository.h"
#include "features/missions/mission_bien.h"
#include "features/missions/mission_navigation.h"
#include "features/missions/missions_repository.h"
#include "shared/random.h"
#include "support/main_db_fixture.h"

// A bootstrapped main database behind a provider scope, with helpers to seed it.
struct MissionsFixture {
  MissionsFixture() {
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  }
  DriftDb& db() { return *scope.read(driftDbProvider); }
  MissionsRepository& repo() { return *scope.read(missionsRepositoryProvider); }

  QString client(const QString& nom, const QString& prenom = {}, const QString& tarifs = "[]") {
    ClientsCompanion c;
    c.nom = nom;
    c.prenom = prenom;
    c.tarifsClient = tarifs;
    return ClientsRepository(db()).create(c).id;
  }
  QString bien(const QString& clientId, const QString& rue, const QString& ville, const QString& lot = {}) {
    BiensCompanion b;
    b.clientId = clientId;
    b.adresseNumero = QString("12");
    b.adresseRue = rue;
    b.codePostal = QString("69003");
    b.ville = ville;
    b.numeroLot = lot;
    return BiensRepository(db()).create(b).id;
  }
  QString mission(const QString& clientId, const QString& reference, const QString& statut = "Brouillon",
                  const QList<MissionBien>& biens = {}) {
    MissionsCompanion m;
    m.clientId = clientId;
    m.reference = reference;
    m.statut = statut;
    m.biens = encodeMissionBiens(biens);
    // Computed from the same list as the encoded properties, so the stored total cannot disagree
    // with them.
    m.prixHtTotal = std::optional<double>(prixHtTotal(biens));
    return repo().create(m).id;
  }
  void profile(const QString& id, const QString& nom, const QString& prenom) {
    db().db().execute("INSERT INTO diagnostiqueur (id, updated_at, nom, prenom) VALUES (?, ?, ?, ?)",
                      {id, QString("2026-01-01T00:00:00.000000Z"), nom, prenom});
  }
  void tarif(const QString& type, double prix) {
    db().db().execute(
        "INSERT INTO tarifs (id, updated_at, type_diagnostic, label, prix_ht, tva, is_active) "
        "VALUES (?, ?, ?, ?, ?, 20, 1)",
        {newUuid(), QString("2026-01-01T00:00:00.000000Z"), type, type, prix});
  }

  // Declared before scope, so it is built first and destroyed last: the scope goes away while the
  // database it was pointed at still exists.
  MainDbFixture main;
  ProviderScope scope;
};

// Records where the screens go; closing a pushed page is up to the test.
class FakeNavigation : public MissionNavigation {
 public:
  void go(const QString& location) override { log << "go " + location; }
  // The QObject is not kept, so whatever the callback captures must still be alive when
  // closeLast() runs.
  void push(const QString& location, const QObject*, Done done) override {
    log << "push " + location;
    pending << std::move(done);
  }
  void replace(QWidget*, const QString& location) override { log << "replace " + location; }
  void pushPage(QWidget* page) override {
    log << QString("page ") + page->metaObject()->className();
    pages << page;
  }
  void pop(QWidget*, const QVariant&) override { log << "pop"; }
  // Closes the last pushed location, as the back arrow would.
  void closeLast(const QVariant& result = {}) {
    // Taken off the list before it is called, so a callback that pushes again adds a fresh entry.
    // At least one push must be pending.
    Done done = pending.takeLast();
    if (done) done(result);
  }

  QStringList log;
  QList<Done> pending;
  QList<QWidget*> pages;
};
