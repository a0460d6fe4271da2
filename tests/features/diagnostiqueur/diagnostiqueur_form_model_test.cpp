/*
 * Drives the profile form's model on a real database, with a hand-fired timer in place of the save
 * delay. Edits stay pending in the model until the timer fires, flush is called or the session is
 * submitted; saving then writes the fields the user changed and leaves the others as stored.
 * Changes to the stored row come back through the event loop and refresh the fields not touched.
 * The remaining tests cover the bulk fills, from a company or from the directory, which go through
 * the same pending edits.
 */
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/diagnostiqueur_form_model.h"
#include "profile_db.h"
#include "support/fake_save_timer.h"

namespace {

class DiagnostiqueurFormModelTest : public ::testing::Test {
 protected:
  // The model takes ownership of the timer, so the raw pointer kept for the test is valid only
  // while the returned form lives. A second call points it at the new form's timer.
  std::unique_ptr<DiagnostiqueurFormModel> open(std::optional<QString> id = std::nullopt) {
    auto t = std::make_unique<FakeSaveTimer>();
    timer = t.get();
    auto m = std::make_unique<DiagnostiqueurFormModel>(repo, std::move(id), std::move(t));
    m->load();
    return m;
  }
  int rows() { return tables.db->db().scalar("SELECT COUNT(*) FROM diagnostiqueur").toInt(); }
  // Needs at least one row; the tests check the count first or insert the row themselves.
  Diagnostiqueur only() { return tables.db->diagnostiqueurs().get().at(0); }

  // The order matters: repo keeps hold of the database in tables, so tables must be built before
  // it and destroyed after it.
  ProfileDb tables;
  DiagnostiqueurRepository repo{*tables.db};
  FakeSaveTimer* timer = nullptr;
};

TEST_F(DiagnostiqueurFormModelTest, TypingSavesOnceAfterTheDelayThenUpdates) {
  auto form = open();
  form->setText("nom", "Mar");
  form->setText("nom", "Martin  ");
  EXPECT_EQ(timer->lastMs, 1500);
  EXPECT_EQ(timer->starts, 2) << "each change restarts the delay";
  EXPECT_EQ(rows(), 0);
  // Stands for the end of the delay, so no test has to wait 1500 ms.
  timer->fire();
  ASSERT_EQ(rows(), 1);
  // The trailing spaces typed above are trimmed when saving.
  EXPECT_EQ(only().nom, "Martin");
  ASSERT_TRUE(form->profileId().has_value());

  form->setText("iban", "fr76 1234");
  // An empty title is not stored as such: the row gets the default "M." instead.
  form->setCivilite("");
  EXPECT_TRUE(form->flush()) << "leaving the page writes what is pending";
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(only().iban, "FR761234");
  EXPECT_EQ(only().civilite, "M.");
  // The id given by the first save is kept, which makes the second save an update, not a new row.
  EXPECT_EQ(only().id, *form->profileId());
}

TEST_F(DiagnostiqueurFormModelTest, AnUntouchedNewFormCreatesNothing) {
  auto form = open();
  EXPECT_TRUE(form->flush());
  EXPECT_EQ(rows(), 0);
}

TEST_F(DiagnostiqueurFormModelTest, LoadsEveryPartOnItsOwn) {
  // The certificates hold text that is not JSON, while the insurance and device columns are valid.
  // The broken column must load as an empty list without taking the others with it.
  tables.db->db().execute(
      "INSERT INTO diagnostiqueur (id, updated_at, nom, civilite, forme_juridique, numero_depart_devis, "
      "certifications_json, assurance_json, appareil_xrf_json, logo_uri) VALUES "
      "('p1', 'x', 'Leroy', 'Mme', 'SAS', 12, 'cassé', '{\"compagnie\":\"AXA\"}', '{\"modele\":\"XL3\"}', "
      "'data:image/png;base64,AA')");
  auto form = open(QString("p1"));
  EXPECT_EQ(form->text("nom"), "Leroy");
  EXPECT_EQ(form->text("numero_depart_devis"), "12");
  EXPECT_EQ(form->civilite(), "Mme");
  EXPECT_EQ(form->formeJuridique(), "SAS");
  EXPECT_TRUE(form->certifications().empty());
  EXPECT_EQ(DiagnostiqueurFormModel::jsonText(form->assurance(), "compagnie"), "AXA");
  EXPECT_EQ(DiagnostiqueurFormModel::jsonText(form->appareilXrf(), "modele"), "XL3");
  EXPECT_EQ(form->logo(), QString("data:image/png;base64,AA"));
}

// A change made elsewhere while the form is open (another device, the directory) stays in
// every field the user left alone, down to one insurance field.
TEST_F(DiagnostiqueurFormModelTest, AChangeMadeElsewhereStaysInTheFieldsNotTouched) {
  tables.db->db().execute(
      "INSERT INTO diagnostiqueur (id, updated_at, nom, ville, certifications_json, assurance_json) VALUES "
      "('p1', 'x', 'Leroy', 'Nantes', '[{\"type\":\"DPE\",\"numero\":\"N1\"}]', "
      "'{\"compagnie\":\"AXA\",\"police\":\"P1\"}')");
  auto form = open(QString("p1"));
  // Changes the row behind the open form, which still holds Nantes, AXA and N1. Writing back the
  // whole form would bring those old values back.
  tables.db->db().execute(
      "UPDATE diagnostiqueur SET ville = 'Rennes', assurance_json = '{\"compagnie\":\"MAIF\",\"police\":\"P1\"}', "
      "certifications_json = '[{\"type\":\"DPE\",\"numero\":\"N2\"}]' WHERE id = 'p1'");
  form->setText("prenom", "Jeanne");
  // The insurance is one JSON column, so saving must merge by key: the stored MAIF stays and only
  // the policy number becomes P2.
  form->setAssurance("police", "P2");
  EXPECT_TRUE(form->flush());
  const Diagnostiqueur row = only();
  EXPECT_EQ(row.nom, "Leroy");
  EXPECT_EQ(row.prenom, "Jeanne");
  EXPECT_EQ(row.ville, "Rennes");
  const Json assurance = Json::parse(row.assuranceJson.value_or("{}").toStdString());
  EXPECT_EQ(assurance.value("compagnie", ""), "MAIF");
  EXPECT_EQ(assurance.value("police", ""), "P2");
  EXPECT_NE(row.certificationsJson.indexOf("N2"), -1) << row.certificationsJson.toStdString();
}

// The form shows a change made elsewhere at once in every field the user left alone; a field
// typed and not yet stored keeps what was typed.
TEST_F(DiagnostiqueurFormModelTest, AFieldNotTouchedFollowsTheStoredProfile) {
  tables.db->db().execute(
      "INSERT INTO diagnostiqueur (id, updated_at, nom, ville, assurance_json) VALUES "
      "('p1', 'x', 'Leroy', 'Nantes', '{\"compagnie\":\"AXA\",\"police\":\"P1\"}')");
  auto form = open(QString("p1"));
  form->setText("nom", "Leroy-Roux");
  form->setAssurance("police", "P2");
  // Attached after the two edits, so it counts only the redraws caused by the stored row.
  QSignalSpy redraws(form.get(), &DiagnostiqueurFormModel::stateChanged);
  tables.db->db().execute(
      "UPDATE diagnostiqueur SET nom = 'Martin', ville = 'Rennes', "
      "assurance_json = '{\"compagnie\":\"MAIF\",\"police\":\"P9\"}' WHERE id = 'p1'");
  // The change notice is delivered by the event loop; before this call the form still shows the
  // old values.
  QCoreApplication::processEvents();
  EXPECT_EQ(form->text("ville"), "Rennes");
  EXPECT_EQ(form->text("nom"), "Leroy-Roux");
  EXPECT_EQ(DiagnostiqueurFormModel::jsonText(form->assurance(), "compagnie"), "MAIF");
  EXPECT_EQ(DiagnostiqueurFormModel::jsonText(form->assurance(), "police"), "P2");
  // Town and insurer both changed, yet the form is told once for the whole row.
  EXPECT_EQ(redraws.count(), 1);

  EXPECT_TRUE(form->flush());
  QCoreApplication::processEvents();
  EXPECT_EQ(only().nom, "Leroy-Roux");
  EXPECT_EQ(form->text("nom"), "Leroy-Roux");
  EXPECT_EQ(redraws.count(), 1) << "its own write changes nothing shown";
}

TEST_F(DiagnostiqueurFormModelTest, AnUnknownIdChangesNoRow) {
  auto t = std::make_unique<FakeSaveTimer>();
  // Built by hand because open drops the result of load, which matters here.
  DiagnostiqueurFormModel form(repo, QString("inconnu"), std::move(t));
  EXPECT_FALSE(form.load());
  form.setText("nom", "X");
  // True although nothing was written: with no row to update, there is nothing to save and no
  // failure to report.
  EXPECT_TRUE(form.flush());
  EXPECT_TRUE(form.setImage(ProfileImage::Logo, QString("data:image/png;base64,AA")));
  EXPECT_EQ(rows(), 0);
}

TEST_F(DiagnostiqueurFormModelTest, AFirstLogoWaitsForTheProfileThenIsStoredWithIt) {
  auto form = open();
  EXPECT_TRUE(form->setImage(ProfileImage::Logo, QString("data:image/png;base64,QUJD")));
  EXPECT_EQ(rows(), 0) << "a new profile is made only by its button";
  EXPECT_TRUE(form->session().isDirty());
  // Creates the row with the waiting logo, and with defaults for what was never filled in: "M." as
  // title and "EI" as legal form.
  ASSERT_TRUE(form->session().submit());
  ASSERT_EQ(rows(), 1);
  const Diagnostiqueur d = only();
  EXPECT_EQ(d.logoUri, QString("data:image/png;base64,QUJD"));
  EXPECT_EQ(d.nom, "");
  EXPECT_EQ(d.civilite, "M.");
  EXPECT_EQ(d.formeJuridique, "EI");
  // The profile now exists, so an image change is written at once, with no flush; an empty value
  // clears the column.
  EXPECT_TRUE(form->setImage(ProfileImage::Logo, std::nullopt));
  EXPECT_EQ(only().logoUri, std::nullopt);
}

TEST_F(DiagnostiqueurFormModelTest, AFailedSaveIsShownAndKeptPending) {
  auto form = open();
  QSignalSpy failed(&form->session(), &EditSession::failed);
  // Without its table, the next write is certain to fail.
  tables.db->db().exec("DROP TABLE diagnostiqueur");
  form->setText("nom", "Martin");
  timer->fire();
  ASSERT_EQ(failed.size(), 1);
  // The message starts with fixed text, and only that part is compared since the database's own
  // words follow it.
  EXPECT_TRUE(failed[0][0].toString().startsWith("Enregistrement impossible : "));
  EXPECT_TRUE(form->session().isDirty()) << "the edit is not dropped";
  EXPECT_EQ(form->text("nom"), "Martin");
}

TEST_F(DiagnostiqueurFormModelTest, InlineCompanyOverwritesEvenWithEmptyValues) {
  auto form = open();
  form->setText("siret", "111");
  form->setText("ville", "Lyon");
  form->setText("adresse_rue", "rue X");
  QSignalSpy refreshed(form.get(), &DiagnostiqueurFormModel::stateChanged);
  form->applyInlineCompany(Json::parse(
      R"({"nom_complet": "Tarvelinko diag", "siren": "123456789", "activite_principale": "71.20B"})"));
  // Many fields change, but listeners get one signal once the fill is done.
  EXPECT_EQ(refreshed.size(), 1);
  EXPECT_EQ(form->text("raison_sociale"), "TARVELINKO DIAG");
  EXPECT_EQ(form->text("code_ape"), "7120B");
  // The VAT key comes from the SIREN: 123456789 leaves 39 when divided by 97, then 12 + 3 × 39 =
  // 129, which leaves 32. The number is therefore FR, 32 and the SIREN.
  EXPECT_EQ(form->text("tva_intracommunautaire"), "FR32123456789");
  EXPECT_EQ(form->text("siret"), "") << "no head office clears the SIRET";
  EXPECT_EQ(form->text("ville"), "");
  EXPECT_EQ(form->text("adresse_rue"), "");

  form->applyInlineCompany(Json::parse(R"({"nom_complet": "A", "siren": "12345678", "siege": {"siret": "123",
      "numero_voie": 4, "type_voie": "", "libelle_voie": "GRANDE RUE", "code_postal": "21000", "libelle_commune": "DIJON"}})"));
  EXPECT_EQ(form->text("tva_intracommunautaire"), "") << "an 8-digit SIREN gives no VAT number";
  // The street number is a JSON number here and must still become text.
  EXPECT_EQ(form->text("adresse_numero"), "4");
  // The empty street type adds no leading space before the name.
  EXPECT_EQ(form->text("adresse_rue"), "GRANDE RUE");
  EXPECT_EQ(form->text("code_postal"), "21000");
  EXPECT_EQ(form->text("ville"), "DIJON");
  // A fill from the directory starts the save delay, as typing does.
  EXPECT_TRUE(timer->active);
}

TEST_F(DiagnostiqueurFormModelTest, SheetCompanyTakesOnlyNonEmptyValues) {
  auto form = open();
  form->setText("raison_sociale", "Ancien");
  form->setText("siret", "999");
  form->setText("ville", "Lyon");
  EntrepriseResult r;
  r.name = "NOUVEAU";
  r.activityCode = "71.20B";
  // Nine characters, but the last is a letter, so no VAT number can be worked out from it.
  r.siren = "12345678A";
  form->applyCompany(r);
  EXPECT_EQ(form->text("raison_sociale"), "NOUVEAU");
  // The result has no SIRET, so the typed one stays. The inline fill would have cleared it.
  EXPECT_EQ(form->text("siret"), "999");
  EXPECT_EQ(form->text("code_ape"), "71.20B") << "the sheet keeps the directory's dots";
  EXPECT_EQ(form->text("tva_intracommunautaire"), "");
  EXPECT_EQ(form->text("ville"), "Lyon") << "the address is not touched";
}

TEST_F(DiagnostiqueurFormModelTest, DirectoryImportFillsAndSkipsKnownNumbers) {
  auto form = open();
  form->setText("ville", "Nantes");
  DiagAnnuaireEntry person{"LEROY", "Jeanne", "", "44000", "Saint-Herblain", "j@diag.fr",
                           {{"DPE", "D-1", "Dekra", "01/05/2023", "30/04/2030"},
                            {"Gaz", "", "Dekra", "", ""}}};
  // The town was filled in beforehand and the company name is empty, to show that the fill neither
  // overwrites the one nor takes the other. Both certificates are new, hence 2.
  EXPECT_EQ(form->applyAnnuaire(person), 2);
  EXPECT_EQ(form->text("nom"), "LEROY");
  EXPECT_EQ(form->text("raison_sociale"), "") << "an empty company name is not taken";
  EXPECT_EQ(form->text("ville"), "Nantes") << "a filled town is kept";
  EXPECT_EQ(form->text("code_postal"), "44000");
  EXPECT_EQ(form->text("email"), "j@diag.fr");
  ASSERT_EQ(form->certifications().size(), 2u);
  // The text is compared exactly, so the order of the keys counts too.
  EXPECT_EQ(json::dump(form->certifications()[0]),
            R"({"type":"DPE","numero":"D-1","organisme":"Dekra","debut":"01/05/2023","fin":"30/04/2030"})");

  // D-1 is already in the list and is skipped; the Gaz certificate has no number to compare and is
  // added again, so the list goes from 2 to 3.
  EXPECT_EQ(form->applyAnnuaire(person), 1) << "the count is of those added";
  EXPECT_EQ(form->certifications().size(), 3u) << "numbered certificates are not added twice; unnumbered ones are";
  EXPECT_TRUE(form->flush());
  EXPECT_EQ(Json::parse(only().certificationsJson.toStdString()).size(), 3u);
}

TEST_F(DiagnostiqueurFormModelTest, CertificationsAndInsurance) {
  auto form = open();
  form->addCertification(Json{{"type", "DPE"}, {"numero", "1"}});
  form->addCertification(Json{{"type", "Gaz"}, {"numero", "2"}});
  form->replaceCertification(0, Json{{"type", "Amiante"}, {"numero", "1"}});
  form->removeCertification(1);
  // After the first removal one certificate is left, so index 5 is out of range and must change
  // nothing.
  form->removeCertification(5);
  form->setAssurance("compagnie", "  ");
  EXPECT_TRUE(form->flush());
  EXPECT_EQ(only().certificationsJson, R"([{"type":"Amiante","numero":"1"}])");
  EXPECT_EQ(only().assuranceJson, std::nullopt) << "blank insurance is stored as NULL";
  // The attestation shares the JSON column with the insurance fields, so setting it turns the NULL
  // into an object with this single key.
  form->setAssurancePdf(QString("diagnostiqueur_pdfs/assurance_1.pdf"));
  EXPECT_TRUE(form->flush());
  // The blank company was never stored: the insurance as stored, with its attestation.
  EXPECT_EQ(only().assuranceJson, QString(R"({"pdf_uri":"diagnostiqueur_pdfs/assurance_1.pdf"})"));
  form->setAssurancePdf(std::nullopt);
  form->setXrf("modele", "XL3t");
  EXPECT_TRUE(form->flush());
  // Taking the attestation away leaves no key, and the column goes back to NULL rather than to an
  // empty object.
  EXPECT_EQ(only().assuranceJson, std::nullopt);
  EXPECT_EQ(only().appareilXrfJson, R"({"modele":"XL3t"})");
}

}  // namespace
