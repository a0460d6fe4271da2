/*
 * Checks the path of a profile from form texts to database row and back. The builder turns texts
 * and JSON into the columns to write, and the repository creates, updates and watches rows and
 * picks the DPE certification. Several tests write with plain SQL, to set columns the form does
 * not handle or to mark rows as deleted. Deleted rows stay in the table with a deletion date, and
 * the reads must pass over them.
 */
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "features/diagnostiqueur/diagnostiqueurs_companion_builder.h"
#include "profile_db.h"

namespace {

using Builder = DiagnostiqueursCompanionBuilder;

// Builds the columns as the form would, with fixed title and legal form and with no certifications
// or XRF device, so that a test names only the texts it is about.
DiagnostiqueursCompanion formRow(const QMap<QString, QString>& texts, const Json& assurance = Json::object()) {
  return Builder::build("Mme", "SASU", texts, Json::array(), assurance, Json::object());
}

TEST(DiagnostiqueursCompanionBuilderTest, NormalisesTheFormTexts) {
  // Mixes codes in lower case or with spaces, a valid start number, an unreadable one, and a text
  // that must stay as typed.
  const auto c = formRow({{"iban", "fr76 3000 6000 0112"}, {"bic", "bnpafrpp"}, {"siret", "123 456 789 00011"},
                          {"code_ape", "71.20b"}, {"tva_intracommunautaire", "fr32123456789"},
                          {"prefixe_numerotation", "diag"}, {"numero_depart_factures", "42"},
                          {"numero_depart_devis", "abc"}, {"nom", "Dupré"}});
  // Spaces are removed and letters raised: "fr76 3000 6000 0112" becomes "FR76300060000112".
  EXPECT_EQ(c.iban.get(), "FR76300060000112");
  EXPECT_EQ(c.bic.get(), "BNPAFRPP");
  EXPECT_EQ(c.siret.get(), "123 456 789 00011") << "the SIRET keeps what was typed";
  EXPECT_EQ(c.codeApe.get(), "71.20B");
  EXPECT_EQ(c.tvaIntracommunautaire.get(), "FR32123456789");
  EXPECT_EQ(c.prefixeNumerotation.get(), "DIAG");
  EXPECT_EQ(c.numeroDepartFactures.get(), 42);
  // "abc" is not a number, so the start number falls back to 1.
  EXPECT_EQ(c.numeroDepartDevis.get(), 1);
  EXPECT_EQ(c.nom.get(), "Dupré");
  EXPECT_EQ(c.prenom.get(), "") << "a missing text is written empty";
  EXPECT_EQ(c.civilite.get(), "Mme");
  EXPECT_EQ(c.formeJuridique.get(), "SASU");
  EXPECT_EQ(c.certificationsJson.get(), "[]");
  EXPECT_EQ(c.appareilXrfJson.get(), "{}");
  // Columns the form does not own must be absent, not empty: an empty value would overwrite what
  // is stored at the next save.
  for (bool absent : {c.id.present(), c.updatedAt.present(), c.logoUri.present(), c.signatureUri.present(),
                      c.pays.present(), c.smtpPassword.present(), c.smtpHost.present(),
                      c.emailTemplatesJson.present(), c.syncStatus.present(), c.deletedAt.present()})
    EXPECT_FALSE(absent);
}

TEST(DiagnostiqueursCompanionBuilderTest, StartNumbers) {
  // Whatever is not a whole number gives 1, and so does the last value, whose 20 digits do not fit
  // in 64 bits. Zero is a valid number and is kept, and leading zeros are dropped.
  for (const auto& [text, n] : std::vector<std::pair<QString, int64_t>>{
           {"42", 42}, {"", 1}, {"abc", 1}, {"4.5", 1}, {"0", 0}, {"007", 7}, {"99999999999999999999", 1}})
    EXPECT_EQ(formRow({{"numero_depart_devis", text}}).numeroDepartDevis.get(), n) << text.toStdString();
}

TEST(DiagnostiqueursCompanionBuilderTest, InsuranceIsNullWhenEveryValueIsBlank) {
  // An object without keys and one whose values are all blank both give null, so no empty
  // insurance is stored.
  EXPECT_EQ(formRow({}, Json::object()).assuranceJson.get(), std::nullopt);
  EXPECT_EQ(formRow({}, Json{{"compagnie", "  "}, {"police", ""}}).assuranceJson.get(), std::nullopt);
  // One filled value is enough to keep the object, and the blank one beside it is then stored
  // untouched.
  EXPECT_EQ(formRow({}, Json{{"compagnie", " "}, {"pdf_uri", "diagnostiqueur_pdfs/assurance_1.pdf"}})
                .assuranceJson.get(),
            QString(R"({"compagnie":" ","pdf_uri":"diagnostiqueur_pdfs/assurance_1.pdf"})"));
  EXPECT_EQ(formRow({}, Json{{"police", "P-1"}, {"compagnie", "AXA"}}).assuranceJson.get(),
            QString(R"({"police":"P-1","compagnie":"AXA"})"))
      << "keys keep the order in which they were edited";
}

TEST(DiagnostiqueursCompanionBuilderTest, DecodesEachJsonColumnOnItsOwn) {
  // The element 3 is not an object and is skipped without losing its two neighbours.
  EXPECT_EQ(Builder::decodeCertifications(R"([{"type":"DPE"},3,{"type":"Gaz"}])").size(), 2u);
  EXPECT_TRUE(Builder::decodeCertifications("{}").empty());
  EXPECT_TRUE(Builder::decodeCertifications("pas du json").empty());
  // Null, an array and the JSON word null all give an empty object, so callers can look up keys
  // without checking first.
  EXPECT_EQ(Builder::decodeObject(std::nullopt), Json::object());
  EXPECT_EQ(Builder::decodeObject(QString("[1]")), Json::object());
  EXPECT_EQ(Builder::decodeObject(QString("null")), Json::object());
  EXPECT_EQ(Builder::decodeObject(QString(R"({"fabricant":"Niton"})"))["fabricant"], "Niton");
}

class DiagnostiqueurRepositoryTest : public ::testing::Test {
 protected:
  // The reference and the repository depend on the tables, so this order of declaration must stay.
  ProfileDb tables;
  DriftDb& db = *tables.db;
  DiagnostiqueurRepository repo{db};
};

TEST_F(DiagnostiqueurRepositoryTest, CreateGivesIdAndInstantAndLeavesDefaults) {
  const Diagnostiqueur d = repo.create(formRow({{"nom", "Martin"}}));
  // A UUID in text form has 36 characters, and its version digit follows the second hyphen, at
  // index 14.
  EXPECT_EQ(d.id.size(), 36);
  EXPECT_EQ(d.id[14], '4') << "a version-4 UUID";
  EXPECT_TRUE(d.updatedAt.endsWith('Z'));
  EXPECT_EQ(d.nom, "Martin");
  // These values were not given by the form row, so they come from the defaults of the table.
  EXPECT_EQ(d.syncStatus, "local_only");
  EXPECT_EQ(d.pays, "France");
  EXPECT_EQ(d.smtpPort, 587);
  EXPECT_EQ(repo.byId(d.id), d);
  EXPECT_EQ(repo.byId("inconnu"), std::nullopt);
}

TEST_F(DiagnostiqueurRepositoryTest, SavingNeverTouchesImagesCountryOrEmailSettings) {
  const Diagnostiqueur d = repo.create(formRow({}));
  // Written with SQL because a save from the form must not be able to change these columns.
  db.db().execute(
      "UPDATE diagnostiqueur SET pays = 'Belgique', smtp_host = 'smtp.x', email_templates_json = '{\"a\":1}', "
      "logo_uri = 'data:image/png;base64,AA' WHERE id = ?",
      {d.id});
  DiagnostiqueursCompanion c = formRow({{"nom", "Leroy"}});
  // Sets mail columns on purpose, to check that update() leaves them out even when the caller
  // supplies them.
  c.smtpHost = "pirate";
  c.smtpPassword = "secret";
  EXPECT_EQ(repo.update(d.id, c), 1);
  const Diagnostiqueur after = *repo.byId(d.id);
  EXPECT_EQ(after.nom, "Leroy");
  EXPECT_EQ(after.pays, "Belgique");
  EXPECT_EQ(after.smtpHost, "smtp.x");
  EXPECT_EQ(after.smtpPassword, "");
  EXPECT_EQ(after.emailTemplatesJson, R"({"a":1})");
  EXPECT_EQ(after.logoUri, QString("data:image/png;base64,AA"));
  // The instants are texts, and the later one must also sort after the earlier one, as the list
  // relies on that order.
  EXPECT_GT(after.updatedAt, d.updatedAt);
  // The result is the number of rows written, so an unknown id gives 0 and not an error.
  EXPECT_EQ(repo.update("inconnu", c), 0);
}

TEST_F(DiagnostiqueurRepositoryTest, ImagesGoThroughTheirOwnColumn) {
  const Diagnostiqueur d = repo.create(formRow({{"nom", "Martin"}}));
  // Two calls in a row show that writing one picture leaves the other alone.
  EXPECT_EQ(repo.updateImage(d.id, ProfileImage::Signature, QString("data:image/png;base64,QQ")), 1);
  EXPECT_EQ(repo.updateImage(d.id, ProfileImage::Logo, QString("data:image/jpeg;base64,Rg")), 1);
  Diagnostiqueur after = *repo.byId(d.id);
  EXPECT_EQ(after.signatureUri, QString("data:image/png;base64,QQ"));
  EXPECT_EQ(after.logoUri, QString("data:image/jpeg;base64,Rg"));
  EXPECT_EQ(after.nom, "Martin");
  // No value clears the column to null, and only that of the picture named.
  EXPECT_EQ(repo.updateImage(d.id, ProfileImage::Logo, std::nullopt), 1);
  after = *repo.byId(d.id);
  EXPECT_EQ(after.logoUri, std::nullopt);
  EXPECT_EQ(after.signatureUri, QString("data:image/png;base64,QQ"));
}

TEST_F(DiagnostiqueurRepositoryTest, ListAndCurrentProfileFollowWrites) {
  // Both watches start on the empty table, so the values seen later come from following the
  // writes.
  auto all = repo.watchAll();
  auto current = repo.watchCurrent();
  EXPECT_TRUE(all->value().empty());
  EXPECT_EQ(current->value(), std::nullopt);

  const Diagnostiqueur a = repo.create(formRow({{"nom", "A"}}));
  // Lets a millisecond pass so that the two profiles get different instants. With equal ones their
  // order would not be settled.
  QTest::qWait(1);
  const Diagnostiqueur b = repo.create(formRow({{"nom", "B"}}));
  // Watches are refreshed through the event loop, so the new list is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return all->value().size() == 2; }, 2000));
  EXPECT_EQ(current->value()->id, a.id);

  QTest::qWait(1);
  repo.update(a.id, formRow({{"nom", "A2"}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return all->value().back().id == a.id; }, 2000))
      << "a saved profile moves to the end";

  // Sets a deletion date, which must take the row out of the list and of the current profile
  // though it is still in the table.
  db.db().execute("UPDATE diagnostiqueur SET deleted_at = 'x' WHERE id = ?", {a.id});
  ASSERT_TRUE(QTest::qWaitFor([&] { return current->value() && current->value()->id == b.id; }, 2000));
  EXPECT_EQ(all->value().size(), 1u);
  // With no live row left, the current profile becomes empty again.
  db.db().execute("UPDATE diagnostiqueur SET deleted_at = 'x' WHERE id = ?", {b.id});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !current->value().has_value(); }, 2000));
}

// Inserts one certification row directly. The number is derived from the body, so a result can be
// traced to its row, and an empty deletion date is stored as null, which marks a live row.
void addCertification(DriftDb& db, const QString& profileId, const QString& type, const QString& organisme,
                      const QString& deletedAt = {}) {
  // Counts across all calls, so each row gets its own id: c1, c2 and so on.
  static int n = 0;
  db.db().execute(
      "INSERT INTO certifications (id, updated_at, diagnostiqueur_id, type, organisme, numero_certificat, "
      "date_obtention, date_expiration, deleted_at) VALUES (?, '2026-01-01T00:00:00Z', ?, ?, ?, ?, '01/02/2020', "
      "'01/02/2027', ?)",
      {QString("c%1").arg(++n), profileId, type, organisme, "N-" + organisme,
       deletedAt.isEmpty() ? QVariant() : QVariant(deletedAt)});
}

TEST_F(DiagnostiqueurRepositoryTest, DpeCertificationComesFirstWhateverTheRowOrder) {
  const Diagnostiqueur other = repo.create(formRow({{"nom", "Autre"}}));
  const Diagnostiqueur d = repo.create(formRow({{"nom", "Martin"}}));
  EXPECT_EQ(repo.current()->id, other.id) << "the current profile is the first live row";
  EXPECT_EQ(repo.dpeCertification(d), std::nullopt);

  // Three rows that must not be mistaken for the answer: one of another profile, a deleted DPE
  // one, and one of another type. The last is the fallback as long as no live DPE row exists.
  addCertification(db, other.id, "DPE", "Autre organisme");
  addCertification(db, d.id, "DPE Mention", "Effacé", "2026-01-02T00:00:00Z");
  addCertification(db, d.id, "Amiante", "Amiante Cert");
  EXPECT_EQ(repo.dpeCertification(d)->organisme, "Amiante Cert") << "without a DPE one, any other";
  // Placed between two other types, so neither the first nor the last row would be the right
  // answer. Its type also shows that "DPE Mention" counts as DPE.
  addCertification(db, d.id, "DPE Mention", "Bureau Véritas");
  addCertification(db, d.id, "Gaz", "Gaz Cert");
  EXPECT_EQ(repo.dpeCertification(d),
            (ProfileCertification{"DPE Mention", "Bureau Véritas", "N-Bureau Véritas", "01/02/2020", "01/02/2027"}));
  EXPECT_EQ(repo.dpeCertification(other)->organisme, "Autre organisme");

  // When the first profile is deleted, the next live one becomes current.
  db.db().execute("UPDATE diagnostiqueur SET deleted_at = 'x' WHERE id = ?", {other.id});
  EXPECT_EQ(repo.current()->id, d.id);
}

TEST_F(DiagnostiqueurRepositoryTest, WithoutRowsTheProfileListGivesTheCertification) {
  Diagnostiqueur d = repo.create(formRow({{"nom", "Martin"}}));
  // Changes the list in the copy held here and not in the database, so the fallback must read the
  // profile it is given.
  const auto withList = [&](const char* list) {
    d.certificationsJson = list;
    return repo.dpeCertification(d);
  };
  // The DPE entry is second and must still win. Its keys numero, debut and fin fill the number and
  // the two dates.
  EXPECT_EQ(withList(R"([{"type":"Gaz","organisme":"G"},{"type":"DPE","organisme":"Qualixpert","numero":"C-9",)"
                     R"("debut":"03/04/2021","fin":"02/04/2028","pdf_uri":""}])"),
            (ProfileCertification{"DPE", "Qualixpert", "C-9", "03/04/2021", "02/04/2028"}));
  // The number at the start of the list is skipped and, without a DPE entry, the first
  // certification is taken. The raw string has its own delimiter because the text contains a
  // closing bracket followed by a quote, which would end it early.
  EXPECT_EQ(withList(R"x([1,{"type":"Plomb (CREP)","organisme":"P"},{"type":"Gaz","organisme":"G"}])x")->organisme,
            "P");
  // An empty list and an unreadable one both mean no certification, without an error.
  EXPECT_EQ(withList("[]"), std::nullopt);
  EXPECT_EQ(withList("pas du JSON"), std::nullopt);

  // A single row is enough to set the list aside, even though the list has a DPE entry and the row
  // does not.
  addCertification(db, d.id, "Termites", "T");
  EXPECT_EQ(withList(R"([{"type":"DPE","organisme":"Qualixpert"}])")->organisme, "T")
      << "the certification rows hold over the list";
}

}  // namespace
