/*
 * Renders quotes and invoices to PDF, reads them back with poppler's command-line tools and
 * compares the words and amounts a reader would see. The fixture fills one complete set of
 * document data under a fixed clock; the tests change parts of it, render it and search the text
 * once it is reduced to single-spaced lines. The totals test also sets the on-screen card against
 * both printed kinds. The service test starts from database rows instead, and checks where the
 * file is saved as well as what it says. pdftotext and pdfinfo must be installed, since a tool
 * that can't start reads as an empty document.
 */
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/missions/devis_card.h"
#include "features/missions/exports/devis_facture_pdf.h"
#include "features/missions/exports/quote_pdf_service.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"

namespace {

// A PDF read back with poppler's tools.
class PdfReader {
 public:
  // The tools take a file name, so the bytes go to disk first. The local QFile closes at the end
  // of the constructor, which flushes it before a tool can read it.
  explicit PdfReader(const QByteArray& bytes) {
    QFile f(dir_.filePath("doc.pdf"));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
  }
  // The text of one page (from 1), or of all pages, in its layout.
  QString text(int page = 0) const {
    // The layout option keeps columns side by side on one line; expected strings such as "Client
    // Bien concerné" or a whole table row depend on it.
    QStringList args{"-layout"};
    if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
    // The final "-" sends the text to standard output, where run() collects it.
    return run("pdftotext", args << dir_.filePath("doc.pdf") << "-");
  }
  QString info(const QString& field) const {
    // pdfinfo prints one "Field: value" per line, hence the multiline anchors. The field goes into
    // the pattern unescaped, so it must hold no regular expression signs. A field that isn't found
    // gives an empty string, which pages() turns into 0.
    const QRegularExpression re("^" + field + ":\\s*(.*)$", QRegularExpression::MultilineOption);
    return re.match(run("pdfinfo", {dir_.filePath("doc.pdf")})).captured(1).trimmed();
  }
  int pages() const { return info("Pages").toInt(); }

 private:
  // Waits up to 20 seconds. Exit code and error output are not looked at: a tool that fails to
  // start gives an empty string, and the caller's expectations on the text then fail.
  static QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  QTemporaryDir dir_;
};

// The lines of a text with runs of blanks made single and ligatures ("ﬁ") undone.
QStringList lines(const QString& text) {
  QStringList out;
  // NFKC also turns no-break spaces into plain ones, so expected amounts can be written with
  // ordinary spaces. simplified() drops the form feed pdftotext puts between pages, and skipping
  // blank lines makes the last entry the last printed line.
  for (QString l : text.normalized(QString::NormalizationForm_KC).split('\n')) {
    l = l.simplified();
    if (!l.isEmpty()) out << l;
  }
  return out;
}

QVariantMap profile() {
  return {{"raison_sociale", "Diag Conseil"},
          {"prenom", "Jeanne"},
          {"nom", "Martin"},
          {"adresse_numero", "12"},
          {"adresse_rue", "rue des Lilas"},
          {"code_postal", "69003"},
          {"ville", "Lyon"},
          {"siret", "12345678900011"},
          {"tva_intracommunautaire", "FR12123456789"},
          {"telephone_mobile", "0600000000"},
          {"email", "jeanne@example.org"},
          {"conditions_paiement", "30 jours fin de mois"},
          {"iban", "FR7612345"},
          {"bic", "AGRIFRPP"},
          {"mentions_legales", "Assurance RCP n° 42"},
          {"pied_de_page", "Diag Conseil — SAS au capital de 1 000 €"}};
}

// googletest builds a new fixture for each test, so changes a test makes to infos don't reach the
// next one.
class DevisFacturePdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This moment gives the printed date, 14/03/2025, and the number of a document whose mission
    // has no reference, DE-20250314-0930.
    Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(9, 30)));
    infos.mission.id = "m1";
    infos.mission.reference = "MIS-2025-123";
    // The tariffs add up to 280 and the mission's price is 300, so a manual adjustment of 20
    // appears. Ten per cent off 300 leaves 270 before tax, then 54 of VAT and 324 in total.
    infos.devis = buildDevis({MissionBien("b1", {"DPE", "Gaz"}, 300.0)}, {}, "percent", 10,
                             {TarifMap{{"type_diagnostic", "DPE"}, {"prix_ht", 180.0}},
                              TarifMap{{"type_diagnostic", "Gaz"}, {"prix_ht", 100.0}}},
                             20);
    Client c;
    c.nom = "Durand";
    c.prenom = "Marie";
    c.adresseFacturationNumero = "3";
    c.adresseFacturationRue = "place Bellecour";
    c.codePostal = "69002";
    c.ville = "Lyon";
    infos.client = c;
    Bien b;
    b.typeBien = "Appartement";
    b.numeroLot = "14";
    b.adresseNumero = "8";
    b.adresseRue = "quai Saint-Antoine";
    b.codePostal = "69002";
    b.ville = "Lyon";
    infos.bien = b;
    infos.diagnostiqueur = profile();
  }
  // The clock is set through static calls, so a time left fixed here would carry over into later
  // tests.
  void TearDown() override { Clock::setNow({}); }

  // The kind is left at its default, which prints a quote; the invoice tests set it themselves.
  DocumentInfos infos;
};

TEST_F(DevisFacturePdfTest, QuoteReadsBack) {
  const PdfReader pdf(buildDevisFacturePdf(infos));
  EXPECT_EQ(pdf.pages(), 1);
  EXPECT_EQ(pdf.info("Page size"), "595 x 842 pts (A4)");
  EXPECT_EQ(pdf.info("Title"), "DEVIS DE-MIS-2025-123");
  // Lines are joined with line breaks, so an expected string matches only when its words stand on
  // the same printed line.
  const QStringList l = lines(pdf.text());
  const QString all = l.join('\n');
  for (const char* expected :
       {"Diag Conseil", "Jeanne Martin", "DEVIS", "N° DE-MIS-2025-123", "12 rue des Lilas", "Date : 14/03/2025",
        "69003 Lyon", "0600000000", "jeanne@example.org",
        "SIRET : 12345678900011", "TVA : FR12123456789", "Client Bien concerné", "Durand Marie",
        "Appartement — Lot 14", "Désignation Prix HT TVA Prix TTC", "Diagnostic DPE 180,00 € 20 % 216,00 €",
        "Diagnostic Gaz 100,00 € 20 % 120,00 €", "Ajustement manuel 20,00 € 20 % 24,00 €",
        "Remise 10 % -30,00 € -36,00 €", "Total HT 270,00 €", "TVA (20 %) 54,00 €", "Total TTC 324,00 €",
        "Devis valable 30 jours à compter de sa date d'émission. Bon pour accord (date et signature) :",
        "Assurance RCP n° 42", "Diag Conseil — SAS au capital de 1 000 €"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected << "\n" << all.toStdString();
  // The profile does hold payment terms and bank details: they are left out because this is a
  // quote.
  EXPECT_FALSE(all.contains("Conditions de paiement"));
  EXPECT_FALSE(all.contains("IBAN"));
  EXPECT_EQ(l.last(), QString::fromUtf8("Diag Conseil — SAS au capital de 1 000 €"));  // the footer closes the page
}

TEST_F(DevisFacturePdfTest, InvoiceClosesWithPaymentTerms) {
  infos.kind = DocKind::facture;
  const QString all = lines(PdfReader(buildDevisFacturePdf(infos)).text()).join('\n');
  EXPECT_TRUE(all.contains("FACTURE"));
  EXPECT_TRUE(all.contains("FA-MIS-2025-123"));
  EXPECT_TRUE(all.contains("Conditions de paiement : 30 jours fin de mois"));
  EXPECT_TRUE(all.contains(QString::fromUtf8("IBAN : FR7612345 — BIC : AGRIFRPP")));
  EXPECT_FALSE(all.contains("Devis valable"));

  // An empty string and a null value both count as absent: the first removes the BIC, the second
  // the whole line of payment terms.
  infos.diagnostiqueur->insert("bic", "");
  infos.diagnostiqueur->insert("conditions_paiement", QVariant());
  const QString noBic = lines(PdfReader(buildDevisFacturePdf(infos)).text()).join('\n');
  // The line break right after the IBAN shows that the dash went together with the BIC.
  EXPECT_TRUE(noBic.contains("IBAN : FR7612345\n"));
  EXPECT_FALSE(noBic.contains("BIC"));
  EXPECT_FALSE(noBic.contains("Conditions de paiement"));
}

TEST_F(DevisFacturePdfTest, VatRateAsTheQuoteCardShowsIt) {
  infos.devis = buildDevis({MissionBien("b1", {"DPE"}, 100.0)}, {}, "percent", 0,
                           {TarifMap{{"type_diagnostic", "DPE"}, {"prix_ht", 100.0}}}, 5.5);
  const QString all = lines(PdfReader(buildDevisFacturePdf(infos)).text()).join('\n');
  EXPECT_TRUE(all.contains(QString::fromUtf8("Diagnostic DPE 100,00 € 5,5 % 105,50 €"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QString::fromUtf8("TVA (5,5 %) 5,50 €")));
  // "6 %" is what a rate of 5.5 rounded to a whole number would print.
  EXPECT_FALSE(all.contains("6 %"));
  EXPECT_FALSE(all.contains("Remise"));
}

// Amounts where rounding the three totals apart would print a total including tax
// one cent away from the sum of the two amounts above it.
TEST_F(DevisFacturePdfTest, TotalIncludingTaxIsTheSumOfThePrintedAmounts) {
  struct Case {
    double sousTotal;
    const char* remiseType;
    double remise;
    double taux;
    const char *ht, *tvaLabel, *tva, *ttc;
  };
  // First row: 432.50 less 15 % is 367.625, printed 367,63; its VAT of 73.525 is printed 73,53;
  // together 441,16, where 441.15 would come from the unrounded sum. The second row errs the other
  // way: 106.995 alone would round to 107,00, but 89,16 and 17,83 make 106,99.
  const Case cases[] = {
      {432.5, "percent", 15, 20, "367,63", "TVA (20 %)", "73,53", "441,16"},
      {101.9, "percent", 12.5, 20, "89,16", "TVA (20 %)", "17,83", "106,99"},
      {100.9, "percent", 7.5, 10, "93,33", "TVA (10 %)", "9,33", "102,66"},
      {100.9, "percent", 7.5, 5.5, "93,33", "TVA (5,5 %)", "5,13", "98,46"},
      {103.45, "amount", 20.5, 10, "82,95", "TVA (10 %)", "8,30", "91,25"},  // 8.295 of VAT goes up
      {300, "percent", 10, 20, "270,00", "TVA (20 %)", "54,00", "324,00"},
  };
  const QString euro = QString::fromUtf8(" €");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ht) + " / " + c.tvaLabel);
    // With no diagnostics and no tariffs, the subtotal is the mission's price itself.
    infos.devis = buildDevis({MissionBien("b1", {}, c.sousTotal)}, {}, c.remiseType, c.remise, {}, c.taux);
    const DevisTotaux t = infos.devis.totauxArrondis();
    // Compared in whole cents, since most decimal amounts have no exact double.
    EXPECT_EQ(qRound64(t.totalTtc * 100), qRound64(t.totalHt * 100) + qRound64(t.tva * 100));

    DevisCard card;
    card.setDevis(infos.devis);
    QStringList shown;
    // Joining the labels with "|" in child order means a caption must be directly followed by its
    // own amount to match.
    for (QLabel* l : card.findChildren<QLabel*>()) shown << l->text();
    const QString onCard = shown.join('|');
    // On screen the sign keeps to its amount with a no-break space.
    const QString onCardEuro = QString::fromUtf8("\u00A0€");
    for (const QString& row : {QString("Total HT|") + c.ht + onCardEuro, QString(c.tvaLabel) + "|" + c.tva + onCardEuro,
                               QString("Total TTC|") + c.ttc + onCardEuro})
      EXPECT_TRUE(onCard.contains(row)) << row.toStdString() << "\n" << onCard.toStdString();

    for (DocKind kind : {DocKind::devis, DocKind::facture}) {
      infos.kind = kind;
      const QString printed = lines(PdfReader(buildDevisFacturePdf(infos)).text()).join('\n');
      for (const QString& row : {QString("Total HT ") + c.ht + euro, QString(c.tvaLabel) + " " + c.tva + euro,
                                 QString("Total TTC ") + c.ttc + euro})
        EXPECT_TRUE(printed.contains(row)) << row.toStdString() << "\n" << printed.toStdString();
    }
  }
}

TEST_F(DevisFacturePdfTest, AbsentDataLeavesItsPlaceEmpty) {
  // Without a reference the number is made from the clock.
  infos.mission.reference.clear();
  infos.diagnostiqueur.reset();
  infos.bien.reset();
  infos.client.reset();
  infos.devis = buildDevis({}, {}, "percent", 0, {}, 20);
  const QStringList l = lines(PdfReader(buildDevisFacturePdf(infos)).text());
  const QString all = l.join('\n');
  EXPECT_TRUE(all.contains(QString::fromUtf8("N° DE-20250314-0930")));
  EXPECT_TRUE(all.contains("Client"));
  // The client's heading stays without a client, while the property's heading goes with the
  // property.
  EXPECT_FALSE(all.contains(QString::fromUtf8("Bien concerné")));
  EXPECT_TRUE(all.contains(QString::fromUtf8("Total TTC 0,00 €")));
  EXPECT_FALSE(all.contains("SIRET"));
  EXPECT_TRUE(l.last().startsWith("Devis valable"));  // no footer, no legal notice
}

TEST_F(DevisFacturePdfTest, LongQuoteFlowsOverPagesWithTheFooterOnEach) {
  QList<MissionBien> biens;
  // Each price equals the sum of its two tariffs, so no adjustment line is added. Forty times 280
  // is 11 200 before tax, 13 440 with 20 % VAT.
  for (int i = 0; i < 40; ++i) biens << MissionBien("b" + QString::number(i), {"DPE", "Gaz"}, 280.0);
  infos.devis = buildDevis(biens, {}, "percent", 0,
                           {TarifMap{{"type_diagnostic", "DPE"}, {"prix_ht", 180.0}},
                            TarifMap{{"type_diagnostic", "Gaz"}, {"prix_ht", 100.0}}},
                           20);
  // More than 240 characters of footer; its closing words show on each page whether it was cut.
  infos.diagnostiqueur->insert("pied_de_page", QString::fromUtf8("Pied de page long — ").repeated(12) + "fin du pied");
  const PdfReader pdf(buildDevisFacturePdf(infos));
  ASSERT_GE(pdf.pages(), 2);
  for (int page = 1; page <= pdf.pages(); ++page) {
    const QString text = lines(pdf.text(page)).join(' ');
    EXPECT_TRUE(text.endsWith("fin du pied")) << page;
    // The last page may hold nothing but totals, so it alone may lack the table's header.
    EXPECT_TRUE(text.contains(QString::fromUtf8("Désignation Prix HT TVA Prix TTC")) || page == pdf.pages()) << page;
  }
  const QString all = lines(pdf.text()).join('\n');
  // Exactly 40 shows that no row was lost or printed twice at a page break.
  EXPECT_EQ(all.count(QString::fromUtf8("Diagnostic DPE 180,00 €")), 40);
  EXPECT_TRUE(all.contains(QString::fromUtf8("Total TTC 13 440,00 €")));
}

TEST(QuotePdfServiceTest, SavedInTheMissionFolder) {
  Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(9, 30)));
  MainDbFixture main;
  DriftDb db(main.path());
  // The client's own price of 90 is used for the DPE, but not the 20 % stored beside it: the
  // mission's rate of 10 % is what gets printed.
  db.db().execute("INSERT INTO clients (id, updated_at, nom, tarifs_client) VALUES ('c1', 'u', 'Durand', ?)",
                  {R"([{"code_produit":"","label":"","type_diagnostic":"DPE","prix_ht":90.0,"tva":20.0}])"});
  db.db().execute("INSERT INTO diagnostiqueur (id, updated_at, nom, pied_de_page) VALUES ('d1', 'u', 'Martin', 'Bas')");
  // The client has no price for gas, so the general tariff of 110 applies; with 90 it makes the
  // mission's 200 and needs no adjustment.
  db.db().execute("INSERT INTO tarifs (id, updated_at, type_diagnostic, prix_ht, is_active) VALUES ('t', 'u', 'Gaz', 110, 1)");
  db.db().execute(
      "INSERT INTO missions (id, client_id, reference, biens, date_rdv, diagnostiqueur_id, tva, updated_at) VALUES "
      "('m1', 'c1', 'MIS-1', '[{\"bien_id\":\"none\",\"diagnostics\":[\"DPE\",\"Gaz\"],\"prix_ht\":200.0}]', "
      "'2024-11-02', 'd1', 10, 'u')");
  db.db().execute("INSERT INTO missions (id, client_id, reference, updated_at, dossier_path) VALUES "
                  "('m2', 'c1', '', 'u', 'dossiers/2025/IMPORT_2')");
  const QString docs = main.docs.root();

  const SavedPdf quote = QuotePdfService::print(db, "m1", DocKind::devis, docs);
  // This mission stores no folder, so the path takes the year of its appointment, 2024, and its
  // reference; the stamp in the file name comes from the clock, in 2025.
  EXPECT_EQ(quote.path, docs + "/dossiers/2024/MIS-1/Devis/Devis_MIS-1_20250314_0930.pdf");
  EXPECT_EQ(quote.fileName, "Devis_MIS-1_20250314_0930.pdf");
  QFile file(quote.path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), quote.bytes);
  const QString all = lines(PdfReader(quote.bytes).text()).join('\n');
  EXPECT_TRUE(all.contains(QString::fromUtf8("Diagnostic DPE 90,00 € 10 % 99,00 €"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QString::fromUtf8("Diagnostic Gaz 110,00 € 10 % 121,00 €")));
  EXPECT_TRUE(all.contains("Martin"));
  EXPECT_TRUE(all.endsWith("Bas"));

  const SavedPdf invoice = QuotePdfService::print(db, "m2", DocKind::facture, docs);
  // Here the stored folder is used as it is, and the mission's id replaces the empty reference in
  // the file name.
  EXPECT_EQ(invoice.path, docs + "/dossiers/2025/IMPORT_2/Factures/Facture_m2_20250314_0930.pdf");
  EXPECT_THROW(QuotePdfService::print(db, "nope", DocKind::devis, docs), StateError);
  Clock::setNow({});
}

}  // namespace
