/*
 * Checks the CSV side of the certified inspectors' directory on text held in memory, with no file
 * or network. The first tests pin the small steps: cutting a line into fields, folding text for
 * comparison and turning dates round. The later ones run search over whole lists of lines, where
 * those steps meet: rows are matched on folded text, grouped into persons and capped. A list given
 * to search must start with its header line.
 */
#include <gtest/gtest.h>

#include "features/diagnostiqueur/annuaire_csv.h"

namespace {

using namespace annuaire_csv;

// nom;prenom;societe;adresse;cp;ville;tel;mobile;email;organisme;x;type;numero;debut;fin
QString line(const QString& nom, const QString& prenom, const QString& societe, const QString& type = "DPE",
             const QString& numero = "C1", const QString& debut = "2024/01/15", const QString& fin = "2031/01/14") {
  // Fields are joined with no quoting, so a semicolon inside a value would shift the columns after
  // it.
  return QStringList{nom, prenom, societe, "1 rue X", "69001", "Lyon", "", "", "a@b.fr", "Bureau Veritas", "",
                     type, numero, debut, fin}
      .join(';');
}

const QString kHeader = "Nom;Prénom;Société;Adresse;CP;Ville;Tél;Mobile;Email;Organisme;Réf;Type;Numéro;Début;Fin";

TEST(AnnuaireCsvTest, ParseLineHandlesQuotesAndTrims) {
  EXPECT_EQ(parseLine(R"( A ;"B; C";D)"), (QStringList{"A", "B; C", "D"}));
  EXPECT_EQ(parseLine(R"(a""b;"x""y")"), (QStringList{"ab", "xy"})) << "a doubled quote just switches twice";
  EXPECT_EQ(parseLine(""), QStringList{""});
  // The carriage return of a Windows line end goes with the trimming, while the empty middle field
  // keeps its place.
  EXPECT_EQ(parseLine("a;;b\r"), (QStringList{"a", "", "b"}));
}

TEST(AnnuaireCsvTest, FoldsOnlyTheListedAccents) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"ÈVE Dupré", "eve dupre"}, {"àâä éèêë îï ôö ûü ç", "aaa eeee ii oo uu c"},
               {"Rù Œuvre", "rù œuvre"}, {"ÇA", "ca"}};
  for (const auto& c : cases) EXPECT_EQ(fold(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(AnnuaireCsvTest, ReformatsYearFirstDatesOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"2024/03/05", "05/03/2024"}, {"05/03/2024", "05/03/2024"}, {"2024-03-05", "2024-03-05"},
               {"2024/3/5", "2024/3/5"}, {"2024/03/05/1", "2024/03/05/1"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(reformatDate(c.in), c.out) << c.in;
}

TEST(AnnuaireCsvTest, GroupsCertificatesByPersonInFileOrder) {
  // Blank lines and a row of three fields are mixed in to show that they add no person. DURAND
  // sits between MARTIN rows, so grouping cannot rely on neighbouring lines.
  const QStringList lines = splitLines(QStringList{
      kHeader, "", line("MARTIN", "Éve", "Diag Sud", "Amiante", "A1"), "   ",
      line("MARTIN", "Éve", "Diag Sud", "DPE", "A2"), line("DURAND", "Paul", "Diag Sud"),
      line("MARTIN", "Éve", "Diag Sud", "Gaz", "A3"), line("MARTIN", "Éve", "Autre SARL", "Gaz", "B1"),
      "MARTIN;Éve;trop court", line("martin", "éve", "diag sud", "Termites", "A4")}.join("\r\n"));
  const auto persons = search(lines, "diag sud");
  ASSERT_EQ(persons.size(), 2);
  EXPECT_EQ(persons[0].nom, "MARTIN");
  EXPECT_EQ(persons[0].prenom, QString::fromUtf8("Éve"));
  EXPECT_EQ(persons[0].codePostal, "69001");
  EXPECT_EQ(persons[0].ville, "Lyon");
  EXPECT_EQ(persons[0].email, "a@b.fr");
  ASSERT_EQ(persons[0].certifications.size(), 4) << "the key is lower-cased, so the last line joins";
  // Dates come out day first: 2024/01/15 in the row becomes 15/01/2024.
  EXPECT_EQ(persons[0].certifications[0],
            (DiagAnnuaireCert{"Amiante", "A1", "Bureau Veritas", "15/01/2024", "14/01/2031"}));
  EXPECT_EQ(persons[0].certifications[3].numero, "A4");
  EXPECT_EQ(persons[1].nom, "DURAND");

  // The query is trimmed and the name folded, so "eve" finds "Éve" under both companies.
  const auto eve = search(lines, "  eve  ");
  ASSERT_EQ(eve.size(), 2) << "another company name is another person";
  EXPECT_EQ(eve[1].raisonSociale, "Autre SARL");
}

TEST(AnnuaireCsvTest, AccentsAndLimits) {
  QStringList all{kHeader, line(QString::fromUtf8("LÈBRE"), "Anne", "X"), line(QString::fromUtf8("RÙE"), "Jo", "Y")};
  // 25 different first names make 25 persons, more than the cap; the last one kept is "19", so the
  // first 20 in file order stay.
  for (int i = 0; i < 25; ++i) all << line("DUPONT", QString::number(i), "Z");
  EXPECT_EQ(search(all, "lebre").size(), 1) << "È folds to e";
  EXPECT_EQ(search(all, "rue").size(), 0) << "ù is not folded";
  EXPECT_TRUE(search(all, "   ").isEmpty());
  EXPECT_TRUE(search({line("DUPONT", "0", "Z")}, "dupont").isEmpty()) << "the first line is the header";
  const auto dupont = search(all, "dupont");
  ASSERT_EQ(dupont.size(), kMaxPersons);
  EXPECT_EQ(dupont.front().prenom, "0");
  EXPECT_EQ(dupont.back().prenom, "19");
}

}  // namespace
