/*
 * Pins down the e-mail templates: the built-in set, its round trip through stored JSON, and the
 * replacement of bracketed tags by values from a context. The first test checks the defaults
 * against literal text, and the loading tests then use those same defaults as their yardstick. The
 * resolving tests feed text and a context to resolveEmailTags, with the current date held by a
 * test clock where the result depends on it.
 */
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "services/email_templates.h"
#include "support/test_clock.h"

namespace {

// The order matters: a container sorted by key would give devis, facture, multi, rapport and fail
// the comparisons with keys().
const QStringList kKeys{"rapport", "multi", "facture", "devis"};

TEST(EmailTemplatesTest, TheBuiltInTemplatesAreTheFourInTheirOrder) {
  const EmailTemplateMap defaults = defaultEmailTemplates();
  EXPECT_EQ(defaults.keys(), kKeys);
  const EmailTemplate rapport = defaults.value("rapport");
  EXPECT_EQ(rapport.subject, QString::fromUtf8("[DIAG_SOCIETE] \u2014 Rapport [DIAG_TYPE] \u2014 [BIEN_ADRESSE], [BIEN_VILLE]"));
  const QStringList lines = rapport.body.split('\n');
  // Stops the test here on a wrong count, since the lines below index up to 13.
  ASSERT_EQ(lines.size(), 14);
  EXPECT_EQ(lines[0], "Bonjour [CLIENT_CIVILITE] [CLIENT_NOM],");
  EXPECT_EQ(lines[2], "Veuillez trouver ci-joint le rapport de diagnostic [DIAG_TYPE] réalisé le [MISSION_DATE] au "
                      "[BIEN_ADRESSE], [BIEN_CP] [BIEN_VILLE].");
  EXPECT_EQ(lines[6], "[DPE_ETIQUETTE]");
  EXPECT_EQ(lines[13], QString::fromUtf8("[DIAG_TEL] \u2014 [DIAG_EMAIL]"));
  EXPECT_EQ(defaults.value("multi").body.split('\n').size(), 15);
  EXPECT_EQ(defaults.value("multi").body.split('\n')[3], "[BIEN_ADRESSE], [BIEN_CP] [BIEN_VILLE]");
  EXPECT_EQ(defaults.value("facture").subject, QString::fromUtf8("[DIAG_SOCIETE] \u2014 Facture [FACTURE_NUMERO] \u2014 [MISSION_REF]"));
  EXPECT_EQ(defaults.value("facture").body.split('\n')[5], "TVA : [FACTURE_TVA] %");
  EXPECT_EQ(defaults.value("devis").body.split('\n').size(), 11);
  EXPECT_EQ(defaults.value("devis").body.split('\n')[5],
            "N'hésitez pas à me contacter pour toute question ou pour convenir d'un rendez-vous.");
}

TEST(EmailTemplatesTest, StoredTextIsReadBackWithDefaultsForWhatIsMissingOrUnreadable) {
  const EmailTemplateMap defaults = defaultEmailTemplates();
  // Empty text, an empty object, invalid JSON, an array, null and entries that are not objects
  // must each give the complete defaults, not an error or a partial map.
  for (const char* stored : {"", "{}", "pas du JSON", "[1, 2]", "null", R"({"rapport": "texte", "multi": null})"})
    EXPECT_EQ(loadEmailTemplates(QString::fromUtf8(stored)), defaults) << stored;

  // Defaults are filled in field by field: facture keeps its stored subject and takes the default
  // body. The unknown key relance is dropped.
  const EmailTemplateMap facture = loadEmailTemplates(R"({"facture": {"subject": "X"}, "relance": {"subject": "R"}})");
  EXPECT_EQ(facture.keys(), kKeys);
  EXPECT_EQ(facture.value("facture").subject, "X");
  EXPECT_EQ(facture.value("facture").body, defaults.value("facture").body);
  for (const char* key : {"rapport", "multi", "devis"}) EXPECT_EQ(facture.value(key), defaults.value(key)) << key;

  // A number is read as its text, while a null counts as missing and yields the default.
  const EmailTemplateMap odd = loadEmailTemplates(R"({"devis": {"subject": 12, "body": null}})");
  EXPECT_EQ(odd.value("devis").subject, "12");
  EXPECT_EQ(odd.value("devis").body, defaults.value("devis").body);
}

TEST(EmailTemplatesTest, SavingKeepsTheMapOrderAndReadsBackTheSame) {
  EmailTemplateMap map;
  map.insert("devis", {"Devis é", "Ligne 1\nLigne \"2\""});
  map.insert("rapport", {"R", ""});
  // The subject comes before the body, which QJsonObject would not give because it sorts its keys.
  // In the raw literal, \n is a backslash and a letter, the JSON escape for the line break.
  EXPECT_EQ(saveEmailTemplates(map),
            R"({"devis":{"subject":"Devis é","body":"Ligne 1\nLigne \"2\""},"rapport":{"subject":"R","body":""}})");

  EmailTemplateMap edited = defaultEmailTemplates();
  // Replacing an existing entry must not move it: multi is still second when the keys are read
  // back.
  edited.insert("multi", {"Objet [CLIENT_NOM]", "Corps\n\nfin"});
  const EmailTemplateMap back = loadEmailTemplates(saveEmailTemplates(edited));
  EXPECT_EQ(back, edited);
  EXPECT_EQ(back.keys(), kKeys);
}

TEST(EmailTemplatesTest, TheTagCatalogueHasItsCategoriesAndEveryTagResolves) {
  const auto& tags = emailTagCatalogue();
  ASSERT_EQ(tags.size(), 29);
  QMap<QString, int> perCategory;
  QString all;
  for (const EmailTagDef& t : tags) {
    ++perCategory[t.category];
    all += QString::fromUtf8(t.tag) + '\n';
  }
  // The four counts add up to the 29 tags asserted above.
  EXPECT_EQ(perCategory, (QMap<QString, int>{{"commun", 16}, {"dpe", 6}, {"mesurage", 3}, {"facture", 4}}));
  EXPECT_EQ(emailTagCategories().size(), 4);
  EXPECT_EQ(emailTagCategories()[3], (QPair<QString, QString>{"facture", "Facture"}));
  // With an empty context each tag must still be replaced, if only by nothing. A catalogue tag the
  // resolver did not handle would leave its bracket behind.
  EXPECT_FALSE(resolveEmailTags(all, {}).contains('['));
}

TEST(EmailTemplatesTest, TagsAreReplacedLiterallyInAnyCaseAndInCatalogueOrder) {
  TestClock clock("2026-07-14T10:00:00");
  EmailResolveContext c;
  c.clientNom = "Dupont";
  EXPECT_EQ(resolveEmailTags("[client_nom] [Client_Nom] [CLIENT_NOM]", c), "Dupont Dupont Dupont");

  // These sequences have a meaning in regular expression replacements, so they show that a value
  // is inserted as plain text.
  c.clientNom = R"(D\1 $1 $& \0)";
  c.diagNom = "[CLIENT_NOM]";
  // Traced: [CLIENT_PRENOM] becomes [DIAG_NOM], which the later diagNom entry turns into
  // [CLIENT_NOM]. That one stays, because its own entry has already had its turn.
  c.clientPrenom = "[DIAG_NOM]";
  c.diagSociete = "Cabinet";
  // An earlier value's tag is filled by a later entry, a later value's tag stays.
  EXPECT_EQ(resolveEmailTags("[CLIENT_NOM]|[CLIENT_PRENOM]|[DIAG_NOM]", c),
            R"(D\1 $1 $& \0|[CLIENT_NOM]|[CLIENT_NOM])");
  // No mission date is set yet, so [MISSION_DATE] falls back to the clock's day.
  EXPECT_EQ(resolveEmailTags("[DATE_JOUR] [MISSION_DATE] [DIAG_SOCIETE]", c), "14/07/2026 14/07/2026 Cabinet");
  c.missionDate = emailMissionDate("2026-03-05T09:30:00.000");
  EXPECT_EQ(c.missionDate, "05/03/2026");
  EXPECT_EQ(resolveEmailTags("le [MISSION_DATE], envoyé le [DATE_JOUR]", c), "le 05/03/2026, envoyé le 14/07/2026");
  EXPECT_EQ(emailMissionDate(""), "");
  EXPECT_EQ(emailMissionDate("demain"), "");
}

TEST(EmailTemplatesTest, ALineThatResolvesToNothingLeavesOneEmptyLine) {
  const QString body = resolveEmailTags(defaultEmailTemplate("rapport").body, {});
  // The pattern finds three line breaks with nothing but white space between them, in other words
  // two blank lines in a row.
  EXPECT_FALSE(body.contains(QRegularExpression("\\n\\s*\\n\\s*\\n"))) << body.toStdString();
  EXPECT_TRUE(body.contains("Référence mission : \n\nJe reste à votre disposition")) << body.toStdString();

  EmailResolveContext c;
  c.dpeClasse = "C";
  // The label tag has no value here, so the whole blank run between a and b shrinks to one empty
  // line. The single empty line before c is left as it was.
  EXPECT_EQ(resolveEmailTags("a\n\n[DPE_ETIQUETTE]\n \t\n\n\nb\n[DPE_CLASSE]\n\nc", c), "a\n\nb\nC\n\nc");
}

}  // namespace
