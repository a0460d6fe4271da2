/*
 * Runs ClientFormModel against a real database and checks both what the form shows and the exact
 * text stored in the clients table. The model is opened through a helper that gives it a fake
 * timer, so a delayed save happens when a test calls fire(), while flush() saves at once. Rows are
 * prepared and changed behind the form's back through the same repository the model uses. Where
 * the form must notice such a change, the Qt event queue has to be run before looking at the model
 * again.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "data/db/drift_db.h"
#include "features/clients/client_form_model.h"
#include "features/clients/clients_repository.h"
#include "features/missions/mission_labels.h"
#include "support/fake_save_timer.h"
#include "support/main_db_fixture.h"

namespace {

using F = ClientFormModel::Field;

class ClientFormModelTest : public ::testing::Test {
 protected:
  // Builds and loads a form; without an id it starts a new client. The model takes ownership of
  // the timer, and the raw pointer is kept only so that a test can fire it. Each call redirects
  // that pointer to the newest model's timer.
  std::unique_ptr<ClientFormModel> open(std::optional<QString> id = std::nullopt) {
    auto t = std::make_unique<FakeSaveTimer>();
    timer = t.get();
    auto m = std::make_unique<ClientFormModel>(repo, std::move(id), std::move(t));
    m->load();
    return m;
  }
  // Counts straight from the table, so a duplicate row shows up even if the model reports a single
  // id.
  int clientCount() { return db.db().scalar("SELECT count(*) FROM clients").toInt(); }

  // Declaration order matters: the path must exist before the database opens it, and the
  // repository refers to the database. Destruction runs in reverse.
  MainDbFixture main;
  DriftDb db{main.path()};
  ClientsRepository repo{db};
  // Owned by the model last opened; it dangles once that model is destroyed.
  FakeSaveTimer* timer = nullptr;
};

TEST_F(ClientFormModelTest, NewFormLeftUntouchedCreatesNothing) {
  auto m = open();
  EXPECT_TRUE(m->flush());
  // Destroys the form before counting, so a row created on closing would be caught too.
  m.reset();
  EXPECT_EQ(clientCount(), 0);
}

TEST_F(ClientFormModelTest, FirstChangeCreatesOneClientThenUpdatesIt) {
  auto m = open();
  m->setText(F::Nom, "Dupo");
  // The trailing space is there on purpose: the stored name is expected trimmed, as "Dupont".
  m->setText(F::Nom, "Dupont ");
  // The delay requested is 1500 ms, but no real time passes; nothing is saved until fire() is
  // called.
  EXPECT_EQ(timer->lastMs, 1500);
  EXPECT_EQ(clientCount(), 0);  // not before the delay
  timer->fire();
  ASSERT_EQ(clientCount(), 1);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(m->clientId().has_value());
  // Copied now so that the second save is checked against the row made by the first.
  const QString id = *m->clientId();
  EXPECT_EQ(repo.byId(id)->nom, "Dupont");

  m->setText(F::Prenom, "Jean");
  m->setText(F::Notes, "  portail bleu  ");
  EXPECT_TRUE(m->flush());  // leaving the page saves at once
  EXPECT_EQ(clientCount(), 1);
  const Client c = *repo.byId(id);
  EXPECT_EQ(c.prenom, "Jean");
  EXPECT_EQ(c.notes, "portail bleu");
}

TEST_F(ClientFormModelTest, FailedSaveIsReportedAndKeptForTheNextTry) {
  auto m = open();
  QSignalSpy failed(&m->session(), &EditSession::failed);
  // Makes the database refuse inserts only, with a message that must reach the user. RAISE(ABORT)
  // undoes the statement, so no row is left behind. The trigger is temporary and belongs to this
  // connection, which is why it is created through the same db the repository uses.
  db.db().execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON clients BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  m->setText(F::Nom, "Durand");
  timer->fire();
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), "Enregistrement impossible : disque plein");
  // A failed creation must leave the form dirty and without an id; otherwise the next try would
  // skip the save or update a row that does not exist.
  EXPECT_TRUE(m->session().isDirty());
  EXPECT_FALSE(m->clientId().has_value());

  db.db().execute("DROP TRIGGER refuse");
  // No edit is made in between: the retry relies only on what the form kept.
  EXPECT_TRUE(m->flush());
  EXPECT_EQ(clientCount(), 1);
  EXPECT_EQ(repo.byId(*m->clientId())->nom, "Durand");
}

TEST_F(ClientFormModelTest, LoadsAndWritesTheFormColumnsOnly) {
  ClientsCompanion stored;
  stored.typeClient = QString("Syndic");
  stored.statut = QString("Inactif");
  stored.civilite = std::optional<QString>("Mme");
  stored.raisonSociale = QString("Syndic Foch");
  stored.ville = QString("Lyon");
  stored.pays = QString("Belgique");
  stored.nommageRapport = QString("ancien");
  // These JSON columns are deliberately not in the form the model writes: an email as a bare
  // string, whole-number prices, a mask that is the number 5. Any needless rewrite of a column
  // therefore changes its text and is caught below.
  stored.telephones = QString(R"([{"type":"fixe","valeur":"0401","principal":true}])");
  stored.emails = QString(R"(["vieux@format.fr"])");
  stored.tarifsClient = QString(R"([{"code_produit":"A","label":"DPE","type_diagnostic":"DPE","prix_ht":90,"tva":20}])");
  stored.nommageRapports = QString(R"({"DPE":"[LOT]_[AN]","Gaz":5})");
  stored.syncStatus = QString("synced");
  const Client before = repo.create(stored);

  auto m = open(before.id);
  EXPECT_EQ(m->typeClient(), "Syndic");
  EXPECT_EQ(m->statut(), "Inactif");
  EXPECT_EQ(m->civilite(), "Mme");
  EXPECT_EQ(m->text(F::RaisonSociale), "Syndic Foch");
  ASSERT_EQ(m->telephones().size(), 1);
  ASSERT_EQ(m->emails().size(), 1);
  EXPECT_EQ(m->emails()[0].valeur, "vieux@format.fr");
  ASSERT_EQ(m->tarifs().size(), 1);
  // A mask stored as a JSON number is shown as text.
  EXPECT_EQ(m->masks().value("Gaz"), "5");

  // Only one plain field is edited, so the other columns must come back exactly as stored,
  // including those the form does not display here.
  m->setText(F::Ville, "Lyon 3e");
  EXPECT_TRUE(m->flush());
  const Client after = *repo.byId(before.id);
  EXPECT_EQ(after.ville, "Lyon 3e");
  EXPECT_EQ(after.pays, "Belgique");
  EXPECT_EQ(after.nommageRapport, "ancien");
  EXPECT_EQ(after.syncStatus, "synced");
  // Not edited: as stored.
  EXPECT_EQ(after.emails, R"(["vieux@format.fr"])");
  EXPECT_EQ(after.nommageRapports, R"({"DPE":"[LOT]_[AN]","Gaz":5})");

  // One edit in each list rewrites that whole column in the model's own form: the bare string
  // becomes an object, 20 becomes 20.0.
  m->addEmail("neuf@format.fr");
  m->setTarifPrix(0, "95");
  // The mask already reads "5" on screen, yet setting it still turns the stored number 5 into the
  // string "5".
  m->setMask("Gaz", "5");
  EXPECT_TRUE(m->flush());
  const Client edited = *repo.byId(before.id);
  // The added email is not marked principal although no other is: the mark goes to an entry added
  // to an empty list, not to the first one added later.
  EXPECT_EQ(edited.emails, R"([{"type":"autre","valeur":"vieux@format.fr","principal":false},)"
                           R"({"type":"autre","valeur":"neuf@format.fr","principal":false}])");
  EXPECT_EQ(edited.tarifsClient,
            R"([{"code_produit":"A","label":"DPE","type_diagnostic":"DPE","prix_ht":95.0,"tva":20.0}])");
  EXPECT_EQ(edited.nommageRapports, R"({"DPE":"[LOT]_[AN]","Gaz":"5"})");
}

// A change made elsewhere while the form is open (another device's sync, an import) stays
// in every field the user left alone; the fields typed win.
TEST_F(ClientFormModelTest, AChangeMadeElsewhereStaysInTheFieldsNotTouched) {
  ClientsCompanion stored;
  stored.nom = QString("Martin");
  stored.ville = QString("Nîmes");
  stored.telephones = QString(R"([{"type":"fixe","valeur":"0401","principal":true}])");
  const Client before = repo.create(stored);
  // Opened before the outside update, so the form has loaded "Nîmes" and the old phone number.
  // Writing those back would undo the change.
  auto m = open(before.id);

  ClientsCompanion elsewhere;
  elsewhere.ville = QString("Lyon");
  elsewhere.nom = QString("Martin-Roux");
  elsewhere.telephones = QString(R"([{"type":"mobile","valeur":"0612","principal":true}])");
  ASSERT_TRUE(repo.update(before.id, elsewhere));

  // Both sides changed the name, and the typed one must win. The save is done in two steps, by
  // timer and then by flush, to show that the second does not bring back old values of untouched
  // fields either.
  m->setText(F::Nom, "Martin-Durand");
  timer->fire();
  m->setText(F::Notes, "portail bleu");
  EXPECT_TRUE(m->flush());
  const Client after = *repo.byId(before.id);
  EXPECT_EQ(after.nom, "Martin-Durand");
  EXPECT_EQ(after.notes, "portail bleu");
  EXPECT_EQ(after.ville, "Lyon");
  EXPECT_EQ(after.telephones, R"([{"type":"mobile","valeur":"0612","principal":true}])");
}

// The form shows a change made elsewhere at once in every field the user left alone; a field
// typed and not yet stored keeps what was typed.
TEST_F(ClientFormModelTest, AFieldNotTouchedFollowsTheStoredRow) {
  ClientsCompanion stored;
  stored.nom = QString("Martin");
  stored.ville = QString("Nîmes");
  const Client before = repo.create(stored);
  auto m = open(before.id);
  m->setText(F::Nom, "Martin-Durand");
  // Created after the edit, so that only signals caused by the stored row changing are counted.
  QSignalSpy redraws(m.get(), &ClientFormModel::stateChanged);

  ClientsCompanion elsewhere;
  elsewhere.ville = QString("Lyon");
  elsewhere.nom = QString("Martin-Roux");
  elsewhere.telephones = QString(R"([{"type":"mobile","valeur":"0612","principal":true}])");
  ASSERT_TRUE(repo.update(before.id, elsewhere));
  // Delivers the pending change notice; the form is compared with the new row after this.
  QCoreApplication::processEvents();
  EXPECT_EQ(m->text(F::Ville), "Lyon");
  EXPECT_EQ(m->text(F::Nom), "Martin-Durand");
  ASSERT_EQ(m->telephones().size(), 1);
  EXPECT_EQ(m->telephones()[0].valeur, "0612");
  // Several columns changed in one update, but the form redraws once.
  EXPECT_EQ(redraws.count(), 1);

  EXPECT_TRUE(m->flush());
  // Lets the notice of the form's own write come back, which must not cause another redraw.
  QCoreApplication::processEvents();
  EXPECT_EQ(repo.byId(before.id)->nom, "Martin-Durand");
  EXPECT_EQ(m->text(F::Nom), "Martin-Durand");
  EXPECT_EQ(redraws.count(), 1) << "its own write changes nothing shown";
}

TEST_F(ClientFormModelTest, UnknownIdKeepsInitialValuesAndSavesToANewClient) {
  // No row has this id, so the form falls back to the defaults of a new client.
  auto m = open(QString("absent"));
  EXPECT_EQ(m->typeClient(), "Particulier");
  EXPECT_EQ(m->statut(), "Actif");
  EXPECT_FALSE(m->civilite().has_value());
  EXPECT_EQ(m->text(F::Nom), "");
  // What is typed there is not written nowhere: it makes a client of its own.
  m->setText(F::Nom, "Perrin");
  timer->fire();
  ASSERT_EQ(clientCount(), 1);
  ASSERT_TRUE(m->clientId().has_value());
  // The unknown id is dropped and a new one is used; the later save must then update that row,
  // hence the count still at 1.
  EXPECT_NE(*m->clientId(), "absent");
  EXPECT_EQ(repo.byId(*m->clientId())->nom, "Perrin");
  m->setText(F::Prenom, "Luc");
  EXPECT_TRUE(m->flush());
  EXPECT_EQ(clientCount(), 1);
  EXPECT_EQ(repo.byId(*m->clientId())->prenom, "Luc");
}

TEST_F(ClientFormModelTest, HiddenFieldsKeepTheirValues) {
  auto m = open();
  m->setCivilite(QString("M."));
  m->setText(F::Nom, "Martin");
  m->setText(F::Prenom, "Paul");
  EXPECT_FALSE(m->isProfessional());
  // Switching the type changes which fields apply but must not clear the name, first name or title
  // already entered.
  m->setTypeClient("Professionnel");
  EXPECT_TRUE(m->isProfessional());
  m->setText(F::RaisonSociale, "Martin SARL");
  ASSERT_TRUE(m->flush());
  const Client c = *repo.byId(*m->clientId());
  EXPECT_EQ(c.typeClient, "Professionnel");
  EXPECT_EQ(c.nom, "Martin");
  EXPECT_EQ(c.prenom, "Paul");
  EXPECT_EQ(c.civilite, "M.");
  EXPECT_EQ(c.raisonSociale, "Martin SARL");
}

TEST_F(ClientFormModelTest, PickedCompanyFillsIdentityAndAddress) {
  // The siret comes from the head office when it has one. Otherwise the siren is padded with zeros
  // to 14 digits: "1234" gives "12340000000000". With neither, the field stays empty instead of
  // becoming fourteen zeros. The street joins type and name, or uses the name alone, and the
  // initials take the first letter of each word in capitals.
  struct Case {
    const char* company;
    const char* raisonSociale;
    const char* siret;
    const char* numero;
    const char* rue;
    const char* cp;
    const char* ville;
    const char* initiales;
  } cases[] = {
      {R"({"nom_complet":"Cabinet Étoile habitat","siren":"123456789","siege":{"siret":"12345678900021",
          "numero_voie":"4","type_voie":"RUE","libelle_voie":"DE LA PAIX","code_postal":"75002","libelle_commune":"PARIS"}})",
       "CABINET ÉTOILE HABITAT", "12345678900021", "4", "RUE DE LA PAIX", "75002", "PARIS", "CÉH"},
      {R"({"nom_complet":"Sans Siège","siren":"987654321"})", "SANS SIÈGE", "98765432100000", "", "", "", "", "SS"},
      {R"({"nom_complet":"Court","siren":"1234","siege":{"libelle_voie":"Grand-Rue","siret":null}})",
       "COURT", "12340000000000", "", "Grand-Rue", "", "", "C"},
      {R"({"siege":{"siret":""}})", "", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh form for each case, so that no field filled by the previous company can hide a
    // missing one.
    auto m = open();
    m->pickEntreprise(json::parse(QString::fromUtf8(c.company)));
    EXPECT_EQ(m->text(F::RaisonSociale), QString::fromUtf8(c.raisonSociale)) << c.company;
    EXPECT_EQ(m->text(F::Siret), c.siret) << c.company;
    EXPECT_EQ(m->text(F::Numero), c.numero) << c.company;
    EXPECT_EQ(m->text(F::Rue), c.rue) << c.company;
    EXPECT_EQ(m->text(F::CodePostal), c.cp) << c.company;
    EXPECT_EQ(m->text(F::Ville), c.ville) << c.company;
    EXPECT_EQ(m->text(F::Initiales), QString::fromUtf8(c.initiales)) << c.company;
    // Picking a company counts as an edit, even in the last case, where every checked field ends
    // up empty.
    EXPECT_TRUE(m->session().isDirty());
  }
}

TEST_F(ClientFormModelTest, Contacts) {
  auto m = open();
  // A blank number is ignored, and spaces around a real one are removed.
  m->addTelephone("mobile", "   ");
  EXPECT_TRUE(m->telephones().isEmpty());
  m->addTelephone("mobile", " 0601020304 ");
  m->addTelephone("fixe", "0401020304");
  ASSERT_EQ(m->telephones().size(), 2);
  EXPECT_TRUE(m->telephones()[0].principal);
  EXPECT_FALSE(m->telephones()[1].principal);
  EXPECT_EQ(m->telephones()[0].valeur, "0601020304");
  m->removeTelephone(0);
  ASSERT_EQ(m->telephones().size(), 1);
  EXPECT_FALSE(m->telephones()[0].principal);  // the mark is not handed over

  // addEmail returns the error text, or an empty string when there is nothing to report. A domain
  // without a dot and a space inside the address are refused; outer spaces are trimmed. Blank
  // input is not an error but adds nothing, so two emails remain at the end.
  EXPECT_EQ(m->addEmail("jean@exemple"), "Email invalide");
  EXPECT_EQ(m->addEmail("jean dupont@exemple.fr"), "Email invalide");
  EXPECT_TRUE(m->emails().isEmpty());
  EXPECT_EQ(m->addEmail(" jean@exemple.fr "), "");
  EXPECT_EQ(m->addEmail("paul@exemple.fr"), "");
  EXPECT_EQ(m->addEmail(""), "");
  ASSERT_EQ(m->emails().size(), 2);
  EXPECT_TRUE(m->emails()[0].principal);
  EXPECT_FALSE(m->emails()[1].principal);
  EXPECT_EQ(m->emails()[0].type, "autre");
  ASSERT_TRUE(m->flush());
  const Client c = *repo.byId(*m->clientId());
  // A list with no principal number is stored as it is.
  EXPECT_EQ(c.telephones, R"([{"type":"fixe","valeur":"0401020304","principal":false}])");
  EXPECT_EQ(c.emails, R"([{"type":"autre","valeur":"jean@exemple.fr","principal":true},)"
                      R"({"type":"autre","valeur":"paul@exemple.fr","principal":false}])");
}

// A number or an address typed and not added counts: stored after the list, shown in it
// once added; an address that is not one is not stored, and the store says why.
TEST_F(ClientFormModelTest, AContactTypedAndNotAddedIsStoredWithTheForm) {
  auto m = open();
  m->addTelephone("fixe", "0401020304");
  // Only typed, not added. On saving it goes after the listed number, so it is not principal,
  // while the email typed into an empty list is.
  m->setTelephoneEntry("mobile", " 0601020304");
  m->setEmailEntry("jean@exemple.fr ");
  ASSERT_TRUE(m->flush());
  const QString id = *m->clientId();
  EXPECT_EQ(repo.byId(id)->telephones, R"([{"type":"fixe","valeur":"0401020304","principal":true},)"
                                       R"({"type":"mobile","valeur":"0601020304","principal":false}])");
  EXPECT_EQ(repo.byId(id)->emails, R"([{"type":"autre","valeur":"jean@exemple.fr","principal":true}])");
  // The stored row read back: the entry still typed is not shown twice.
  m.reset();
  auto again = open(id);
  EXPECT_EQ(again->telephones().size(), 2);
  again->setTelephoneEntry("mobile", "0700000000");
  // Events are run before and after the flush so that the form has every chance to read back the
  // row containing the typed number; the list must still show two.
  QCoreApplication::processEvents();
  ASSERT_TRUE(again->flush());
  QCoreApplication::processEvents();
  EXPECT_EQ(again->telephones().size(), 2);
  // This number was already stored as a pending entry. Adding it must give three numbers in all,
  // not four.
  again->addTelephone("mobile", "0700000000");
  ASSERT_TRUE(again->flush());
  EXPECT_EQ(parseTelephones(repo.byId(id)->telephones).size(), 3);

  QSignalSpy failed(&again->session(), &EditSession::failed);
  // One invalid pending address makes the whole flush fail and leaves the form dirty; clearing the
  // entry is enough for the next flush to pass.
  again->setEmailEntry("paul@exemple");
  EXPECT_FALSE(again->flush());
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(),
            "Enregistrement impossible : l'email saisi « paul@exemple » n'est pas valide");
  EXPECT_TRUE(again->session().isDirty());
  again->setEmailEntry("");
  ASSERT_TRUE(again->flush());
  EXPECT_EQ(repo.byId(id)->emails, R"([{"type":"autre","valeur":"jean@exemple.fr","principal":true}])");
}

TEST_F(ClientFormModelTest, TariffLines) {
  auto m = open();
  m->addTarif();
  ASSERT_EQ(m->tarifs().size(), 1);
  EXPECT_EQ(m->tarifs()[0], ClientTarif{});
  // Prices and rates accept a comma or a dot and outer spaces. Unreadable or empty text gives 0
  // for the price but 20 for the rate, whereas a typed "0" stays a rate of 0.
  struct Case {
    const char* prix;
    const char* tva;
    double prixHt;
    double rate;
  } cases[] = {
      {"12,5", "5,5", 12.5, 5.5}, {"90", "20", 90, 20}, {"abc", "x", 0, 20}, {"", "", 0, 20}, {" 7.25 ", "0", 7.25, 0},
  };
  for (const Case& c : cases) {
    m->setTarifPrix(0, c.prix);
    m->setTarifTva(0, c.tva);
    EXPECT_EQ(m->tarifs()[0].prixHt, c.prixHt) << c.prix;
    EXPECT_EQ(m->tarifs()[0].tva, c.rate) << c.tva;
  }
  m->setTarifCode(0, "HAP1");
  m->setTarifLabel(0, "Enrobés");
  m->setTarifType(0, QString("HAP"));
  // Fields left out take the defaults of ClientTarif, seen below as an empty code, a null type and
  // a rate of 20.
  m->appendTarifs({ClientTarif{.label = "Importé", .prixHt = 10}});
  m->removeTarif(5);  // out of range: nothing
  ASSERT_TRUE(m->flush());
  EXPECT_EQ(repo.byId(*m->clientId())->tarifsClient,
            R"([{"code_produit":"HAP1","label":"Enrobés","type_diagnostic":"HAP","prix_ht":7.25,"tva":0.0},)"
            R"({"code_produit":"","label":"Importé","type_diagnostic":null,"prix_ht":10.0,"tva":20.0}])");
  m->removeTarif(0);
  EXPECT_EQ(m->tarifs().size(), 1);
}

TEST_F(ClientFormModelTest, PickersPriceEveryMissionLabel) {
  const QStringList& types = clientTarifDiagnosticTypes();
  // A diagnostic type added to the mission labels must also be offered here, or it could not be
  // priced.
  for (const QString& label : mission_labels::diagnosticTypes()) EXPECT_TRUE(types.contains(label)) << label.toStdString();
  EXPECT_TRUE(types.contains("Amiante"));
  // The exact size and the first three entries are fixed, so changing the list or its opening
  // order means updating this test.
  EXPECT_EQ(types.size(), 18);
  EXPECT_EQ(types.mid(0, 3), (QStringList{"DPE", "Amiante", "Amiante DAPP"}));
}

TEST_F(ClientFormModelTest, NamingMasks) {
  auto m = open();
  // Variables are added at the end of the mask with no separator.
  m->appendMaskVariable("DPE", "[LOT]");
  m->appendMaskVariable("DPE", "[AN]");
  EXPECT_EQ(m->masks().value("DPE"), "[LOT][AN]");
  // An empty or blank mask removes the key instead of storing an empty value.
  m->setMask("DPE", "");
  EXPECT_FALSE(m->masks().contains("DPE"));
  m->setMask("Gaz", "   ");
  EXPECT_FALSE(m->masks().contains("Gaz"));
  // Unlike the text fields, a mask that is not blank keeps its outer spaces, down to the stored
  // JSON.
  m->setMask("Gaz", " [REF]_gaz ");
  ASSERT_TRUE(m->flush());
  EXPECT_EQ(repo.byId(*m->clientId())->nommageRapports, R"({"Gaz":" [REF]_gaz "})");
}

}  // namespace
