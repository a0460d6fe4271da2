/*
 * Checks how the mission form's controller turns edits into rows of the missions table and entries
 * of the audit log. Each test opens a controller through form(), which loads it and keeps a
 * pointer to its FakeSaveTimer; timer->fire() or session().flush() then runs the save, and the
 * result is read back from the database. The clock and the random generator are fixed, so computed
 * references can be compared as plain text. Clients, properties, profiles, tariffs and the mask
 * reach the controller through callbacks on the fixture's members, so a test can alter them under
 * an open form.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "data/db/audit_log.h"
#include "data/db/drift_db.h"
#include "features/missions/mission_form_controller.h"
#include "features/missions/missions_repository.h"
#include "shared/clock.h"
#include "shared/random.h"
#include "support/fake_save_timer.h"
#include "support/main_db_fixture.h"

namespace {

class MissionFormControllerTest : public ::testing::Test {
 protected:
  // The year 2026 and the 23 drawn here give MIS-2026-123 under the default mask. Profile d1
  // stands first in the list, which makes it the one stored when none is chosen.
  void SetUp() override {
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 15)));
    Random::setGenerator([](int) { return 23; });
    Client c;
    c.id = "c1";
    c.typeClient = "Particulier";
    c.nom = "Martin";
    c.prenom = "Anne";
    clients.insert(c.id, c);
    Bien b;
    b.id = "b1";
    b.clientId = "c1";
    b.ville = "Lyon";
    biens.insert(b.id, b);
    profiles = {{{"id", "d1"}, {"nom", "Durand"}, {"prenom", "Paul"}},
                {{"id", "d2"}, {"nom", "Petit"}, {"prenom", "Léa"}}};
  }
  // The clock and the generator are static: left fixed, they would reach the tests that run
  // afterwards in the same program.
  void TearDown() override {
    Clock::setNow({});
    Random::setGenerator({});
  }
  // Each callback returns the member as it is at the moment of the call, so a tariff changed after
  // the form was opened is seen at the next read. They capture the fixture, which must outlive the
  // controller.
  MissionFormSources sources() {
    return {[this] { return clients; }, [this] { return biens; }, [this] { return profiles; },
            [this] { return tarifs; }, [this] { return mask; }};
  }
  // The raw pointer is taken before the timer is moved into the controller, as t is empty
  // afterwards. It is good only while that controller lives, and a second call replaces it.
  std::unique_ptr<MissionFormController> form(std::optional<QString> id, std::optional<QString> client = {},
                                              std::optional<QString> bien = {}) {
    auto t = std::make_unique<FakeSaveTimer>();
    timer = t.get();
    auto f = std::make_unique<MissionFormController>(repo, db, sources(), id, client, bien, nullptr, std::move(t));
    f->load();
    return f;
  }
  int missionCount() { return db.db().scalar("SELECT count(*) FROM missions").toInt(); }
  QList<QVariantMap> audit(const QString& id) { return AuditLog(db).forMission(id); }
  // The reference carries 2025 and 555, which the fixed clock and generator do not give, so a test
  // can tell a reference that was kept from one computed again.
  QString existing(const QString& statut = QString::fromUtf8("Planifiée")) {
    MissionsCompanion c;
    c.clientId = QString("c1");
    c.reference = QString("MIS-2025-555");
    c.statut = statut;
    c.notes = QString("n");
    c.biens = encodeMissionBiens({MissionBien("b1", {}, 150.0)});
    c.prixHtTotal = std::optional<double>(150.0);
    return repo.create(c).id;
  }

  // The order of these three matters: the database opens on main's path and the repository is
  // built on the database. They are destroyed in reverse.
  MainDbFixture main;
  DriftDb db{main.path()};
  MissionsRepository repo{db};
  QHash<QString, Client> clients;
  QHash<QString, Bien> biens;
  QList<QVariantMap> profiles;
  QList<QVariantMap> tarifs;
  QString mask = "MIS-[YYYY]-[NUM]";
  FakeSaveTimer* timer = nullptr;
};

TEST_F(MissionFormControllerTest, NewMissionFromClientAndPropertyWritesNothingBeforeAChange) {
  auto f = form(std::nullopt, QString("c1"), QString("b1"));
  EXPECT_TRUE(f->isNew());
  EXPECT_TRUE(f->clientLocked());
  EXPECT_EQ(f->state().clientId, "c1");
  ASSERT_EQ(f->state().biens.size(), 1);
  EXPECT_EQ(f->state().biens[0], MissionBien("b1"));
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(missionCount(), 0);
}

TEST_F(MissionFormControllerTest, FirstChangeCreatesThenUpdatesTheSameRow) {
  auto f = form(std::nullopt, QString("c1"));
  f->setNotes("  Code portail 1234 ");
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->lastMs, 1500);
  EXPECT_EQ(missionCount(), 0);
  timer->fire();
  ASSERT_TRUE(f->missionId());
  const Mission m = *repo.byId(*f->missionId());
  EXPECT_EQ(m.statut, "Brouillon");
  EXPECT_EQ(m.tva, 20.0);
  EXPECT_EQ(m.reference, "MIS-2026-123");
  EXPECT_EQ(m.notes, "Code portail 1234");
  EXPECT_EQ(m.diagnostiqueurId, "d1");  // none chosen: the first profile offered
  EXPECT_EQ(m.prixHtTotal, 0.0);
  EXPECT_EQ(f->state().currentReference, "MIS-2026-123");
  // A different draw would give another number, so a reference still ending in 123 after the
  // second save shows it was not computed again.
  Random::setGenerator([](int) { return 500; });
  f->setNotes("autre");
  timer->fire();
  EXPECT_EQ(missionCount(), 1);
  EXPECT_EQ(repo.byId(*f->missionId())->notes, "autre");
  EXPECT_EQ(repo.byId(*f->missionId())->reference, "MIS-2026-123");  // kept once computed
  EXPECT_TRUE(audit(*f->missionId()).isEmpty() == false);             // notes journalled on the edit
}

// Without a client the save is put off, not failed: no row, no id, no signal. The note stays
// pending and goes into the row created once a client is set.
TEST_F(MissionFormControllerTest, NoClientNoSaveNoMessage) {
  auto f = form(std::nullopt);
  QSignalSpy failed(&f->session(), &EditSession::failed);
  f->setNotes("x");
  timer->fire();
  EXPECT_EQ(missionCount(), 0);
  EXPECT_FALSE(f->missionId());
  EXPECT_EQ(failed.count(), 0);
  f->setClientId(QString("c1"));
  timer->fire();
  EXPECT_EQ(missionCount(), 1);
  EXPECT_EQ(repo.byId(*f->missionId())->notes, "x");
}

TEST_F(MissionFormControllerTest, StatusChangeIsJournalledVatChangeIsNot) {
  const QString id = existing();
  auto f = form(id);
  f->setStatut("En cours");
  timer->fire();
  auto rows = audit(id);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].value("field").toString(), "statut");
  EXPECT_EQ(rows[0].value("old_value").toString(), QString::fromUtf8("Planifiée"));
  EXPECT_EQ(rows[0].value("new_value").toString(), "En cours");
  EXPECT_EQ(rows[0].value("entity").toString(), "missions");

  // The decimal comma is accepted, so "5,5" is stored as 5.5. Text that is no number stores 20.0,
  // the rate a new mission gets, rather than leaving 5.5 in place.
  f->setTva("5,5");
  timer->fire();
  EXPECT_EQ(audit(id).size(), 1);
  EXPECT_EQ(repo.byId(id)->tva, 5.5);
  f->setTva("abc");
  timer->fire();
  EXPECT_EQ(repo.byId(id)->tva, 20.0);
}

TEST_F(MissionFormControllerTest, DateChangeAndClearAreJournalledAsText) {
  const QString id = existing();
  auto f = form(id);
  f->setDateRdv(QDate(2026, 4, 2));
  timer->fire();
  // The clock stands still by itself; moving it on a minute gives the two entries different times,
  // which newest first relies on.
  Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 16)));
  f->setDateRdv(std::nullopt);
  timer->fire();
  auto rows = audit(id);  // newest first
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[1].value("old_value").isNull());
  EXPECT_EQ(rows[1].value("new_value").toString(), "2026-04-02");
  EXPECT_EQ(rows[0].value("old_value").toString(), "2026-04-02");
  EXPECT_TRUE(rows[0].value("new_value").isNull());
}

TEST_F(MissionFormControllerTest, FieldParsingTable) {
  const QString id = existing();
  auto f = form(id);
  // A whole number is stored, blanks around it or not; the other texts store no value. The order
  // counts: "90 min" follows a saved 120, so the null read back shows the earlier duration was
  // cleared, not kept.
  struct Case {
    const char* duree;
    std::optional<int64_t> stored;
  } cases[] = {{"120", 120}, {"90 min", std::nullopt}, {"", std::nullopt}, {" 45 ", 45}, {"1.5", std::nullopt}};
  for (const auto& c : cases) {
    f->setDuree(c.duree);
    timer->fire();
    EXPECT_EQ(repo.byId(id)->dureeEstimee, c.stored) << c.duree;
  }
  f->setHeureRdv(QString("14:00"));
  f->setDonneurOrdre("  Agence Foch ");
  f->setNumeroBonCommande(" BC-1 ");
  f->setRemise("amount", 30);
  timer->fire();
  const Mission m = *repo.byId(id);
  EXPECT_EQ(m.heureRdv, "14:00");
  EXPECT_EQ(m.donneurOrdre, "Agence Foch");
  EXPECT_EQ(m.numeroBonCommande, "BC-1");
  EXPECT_EQ(m.remiseType, "amount");
  EXPECT_EQ(m.remiseValeur, 30.0);
}

TEST_F(MissionFormControllerTest, LoadCopiesTheStoredRow) {
  const QString id = existing();
  // Written by SQL, past the repository and the controller, so what the state shows can only come
  // from load().
  db.db().execute(
      "UPDATE missions SET tva = 5.5, date_rdv = '2026-04-02', heure_rdv = '09:00', duree_estimee = 90, "
      "biens = ?, remise_type = 'amount', remise_valeur = 12.5, diagnostiqueur_id = 'd2' WHERE id = ?",
      {encodeMissionBiens({MissionBien("b1", {"DPE"}, 120.0)}), id});
  auto f = form(id);
  const auto& s = f->state();
  // Numbers enter the state as field text, with a decimal point and no trailing zeros: 5.5 gives
  // "5.5" and, further down, 20 gives "20".
  EXPECT_EQ(s.tva, "5.5");
  EXPECT_EQ(s.dateRdv, QDate(2026, 4, 2));
  EXPECT_EQ(s.heureRdv, "09:00");
  EXPECT_EQ(s.duree, "90");
  EXPECT_EQ(s.biens.size(), 1);
  EXPECT_EQ(s.remiseType, "amount");
  EXPECT_EQ(s.remiseValeur, 12.5);
  EXPECT_EQ(s.diagnostiqueurId, "d2");
  EXPECT_EQ(s.currentReference, "MIS-2025-555");
  EXPECT_EQ(s.statut, QString::fromUtf8("Planifiée"));
  EXPECT_FALSE(f->isNew());
  EXPECT_FALSE(f->clientLocked());
  // A stored date that cannot be read loads as no date instead of failing the load.
  db.db().execute("UPDATE missions SET date_rdv = 'bientôt', tva = 20 WHERE id = ?", {id});
  f->load();
  EXPECT_FALSE(f->state().dateRdv);
  EXPECT_EQ(f->state().tva, "20");
  EXPECT_FALSE(timer->isActive());  // loading is not an edit
}

// A change made elsewhere while the form is open (the mission's page, its properties,
// another device) stays in every field the user left alone, and is not journalled as the
// form's.
TEST_F(MissionFormControllerTest, AChangeMadeElsewhereStaysInTheFieldsNotTouched) {
  const QString id = existing();
  auto f = form(id);
  // The form is already open and loaded with the old values: notes "n", status Planifiée, a price
  // of 150. A save that wrote its whole state would put them back over these.
  MissionsCompanion elsewhere;
  elsewhere.notes = QString("du terrain");
  elsewhere.statut = QString::fromUtf8("Terminée");
  elsewhere.remiseType = QString("amount");
  elsewhere.remiseValeur = 50.0;
  elsewhere.reference = QString("MIS-2025-777");
  repo.update(id, elsewhere);
  repo.setBiens(id, {MissionBien("b1", {"DPE"}, 200.0)});

  f->setHeureRdv(QString("14:00"));
  timer->fire();
  f->setDonneurOrdre("Agence Foch");
  EXPECT_TRUE(f->session().flush());
  const Mission m = *repo.byId(id);
  EXPECT_EQ(m.heureRdv, "14:00");
  EXPECT_EQ(m.donneurOrdre, "Agence Foch");
  EXPECT_EQ(m.notes, "du terrain");
  EXPECT_EQ(m.statut, QString::fromUtf8("Terminée"));
  EXPECT_EQ(m.remiseType, "amount");
  EXPECT_EQ(m.remiseValeur, 50.0);
  EXPECT_EQ(m.reference, "MIS-2025-777");
  EXPECT_EQ(m.prixHtTotal, 200.0);
  ASSERT_EQ(parseMissionBiens(m.biens).size(), 1);
  EXPECT_EQ(parseMissionBiens(m.biens)[0].prixHt, 200.0);
  // Sorted because both saves happen at the same fixed time. The status, notes and discount
  // written elsewhere must not show up among the form's entries.
  QStringList journalled;
  for (const QVariantMap& row : audit(id)) journalled << row.value("field").toString();
  journalled.sort();
  EXPECT_EQ(journalled, QStringList({"donneur_ordre", "heure_rdv"}));
}

// The form shows a change made elsewhere (the discount set on the mission's page, a sync) at
// once in every field the user left alone; a field typed and not yet stored keeps what was typed.
TEST_F(MissionFormControllerTest, AFieldNotTouchedFollowsTheStoredMission) {
  const QString id = existing();
  auto f = form(id);
  f->setNotes("typé ici");
  // Watched only from here, after setNotes, so the count covers the outside write alone: several
  // fields change but the state is announced once.
  QSignalSpy redraws(f.get(), &MissionFormController::stateChanged);
  MissionsCompanion elsewhere;
  elsewhere.notes = QString("du terrain");
  elsewhere.remiseType = QString("amount");
  elsewhere.remiseValeur = 50.0;
  elsewhere.donneurOrdre = QString("Agence Foch");
  repo.update(id, elsewhere);
  QCoreApplication::processEvents();
  EXPECT_EQ(f->state().notes, QString::fromUtf8("typé ici"));
  EXPECT_EQ(f->state().remiseType, "amount");
  EXPECT_EQ(f->state().remiseValeur, 50.0);
  EXPECT_EQ(f->state().donneurOrdre, "Agence Foch");
  EXPECT_EQ(redraws.count(), 1);

  EXPECT_TRUE(f->session().flush());
  QCoreApplication::processEvents();
  EXPECT_EQ(repo.byId(id)->notes, QString::fromUtf8("typé ici"));
  EXPECT_EQ(f->state().notes, QString::fromUtf8("typé ici"));
}

// Going manual copies the current reference into the text and is no edit. Going back to automatic
// is one: it computes from the mask again, so DOSSIER 42 ends as MIS-2026-123, not as the earlier
// MIS-2025-555.
TEST_F(MissionFormControllerTest, ManualAndAutomaticReference) {
  const QString id = existing();
  auto f = form(id);
  f->enterManualReference();
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(f->state().referenceText, "MIS-2025-555");
  f->setReferenceText("");
  timer->fire();
  EXPECT_EQ(repo.byId(id)->reference, "MIS-2025-555");  // empty manual text: the current one stays
  f->setReferenceText("  DOSSIER 42 ");
  timer->fire();
  EXPECT_EQ(repo.byId(id)->reference, "DOSSIER 42");
  f->resetAutoReference();
  EXPECT_TRUE(timer->isActive());
  timer->fire();
  EXPECT_EQ(repo.byId(id)->reference, "MIS-2026-123");
}

// The client gives Martin_Anne, last name first and an underscore for the space; the property
// gives its town; the initials run the other way, AM for Anne Martin.
TEST_F(MissionFormControllerTest, FirstPropertyFillsTheMask) {
  mask = "[CLIENT]-[VILLE]-[INITIALES]";
  auto f = form(std::nullopt, QString("c1"), QString("b1"));
  f->setNotes("x");
  timer->fire();
  EXPECT_EQ(repo.byId(*f->missionId())->reference, "Martin_Anne-Lyon-AM");
}

TEST_F(MissionFormControllerTest, ChosenProfileWinsOverTheFirst) {
  auto f = form(std::nullopt, QString("c1"));
  f->setDiagnostiqueurId(QString("d2"));
  timer->fire();
  EXPECT_EQ(repo.byId(*f->missionId())->diagnostiqueurId, "d2");
  // With d1 still on offer, clearing the choice would store d1. The list is emptied so that
  // nothing is left to fall back on.
  profiles.clear();
  f->setDiagnostiqueurId(std::nullopt);
  timer->fire();
  EXPECT_FALSE(repo.byId(*f->missionId())->diagnostiqueurId.has_value());
}

TEST_F(MissionFormControllerTest, FailedSaveIsShownAndKeepsTheEdit) {
  const QString id = existing();
  auto f = form(id);
  // The trigger refuses UPDATE, not INSERT, and comes after existing(), so the row is there and it
  // is the form's save that fails.
  db.db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON missions BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
  QSignalSpy failed(&f->session(), &EditSession::failed);
  f->setNotes("important");
  timer->fire();
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed.at(0).at(0).toString().startsWith("Enregistrement impossible : "));
  EXPECT_TRUE(failed.at(0).at(0).toString().contains("disque plein"));
  EXPECT_EQ(f->state().notes, "important");
  // No longer saving, yet still dirty: that is what lets the flush below try the same edit again.
  EXPECT_FALSE(f->session().isSaving());
  EXPECT_TRUE(f->session().isDirty());
  EXPECT_TRUE(audit(id).isEmpty()) << "no journal entry for an edit that is not in the row";
  db.db().exec("DROP TRIGGER refuse;");
  EXPECT_TRUE(f->session().flush());
  EXPECT_EQ(repo.byId(id)->notes, "important");
  ASSERT_EQ(audit(id).size(), 1);
  EXPECT_EQ(audit(id)[0].value("new_value").toString(), "important");
}

TEST_F(MissionFormControllerTest, QuoteUsesClientTariffsThenCurrentGlobalOnes) {
  // Client prices come before global ones, diagnostic by diagnostic: DPE costs 90, not 110, while
  // Gaz, missing from the client's list, takes the global 70. 90 + 70 equals the 160 stored on the
  // property, so the quote needs two lines only.
  clients["c1"].tarifsClient = R"([{"type_diagnostic":"DPE","prix_ht":90}])";
  tarifs = {{{"type_diagnostic", "DPE"}, {"prix_ht", 110.0}}, {{"type_diagnostic", "Gaz"}, {"prix_ht", 70.0}}};
  const QString id = existing();
  repo.setBiens(id, {MissionBien("b1", {"DPE", "Gaz"}, 160.0)});
  auto f = form(id);
  f->setTva("10");
  Devis d = f->devis();
  ASSERT_EQ(d.lignes.size(), 2);
  EXPECT_EQ(d.lignes[0].prixHt, 90.0);
  EXPECT_EQ(d.lignes[1].prixHt, 70.0);
  EXPECT_EQ(d.tauxTva, 10.0);
  // Gaz goes to 80, so the lines add up to 170 against the stored 160, and a third line appears
  // for the gap of 10.
  tarifs[1]["prix_ht"] = 80.0;  // a new global price is used at once
  d = f->devis();
  EXPECT_EQ(d.lignes[1].prixHt, 80.0);
  EXPECT_EQ(d.lignes.size(), 3);  // and the adjustment absorbs the difference
}

}  // namespace
