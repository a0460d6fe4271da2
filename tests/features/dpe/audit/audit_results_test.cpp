/*
 * Checks the helpers that turn simulated figures into what the audit shows: tags for the class
 * reached, the list of results, loss bars, and formatted gains, classes, amounts and colours. Most
 * are plain functions from values to values; addAuditResult instead changes the list it is given.
 */
#include <gtest/gtest.h>

#include "features/dpe/audit/audit_results.h"

namespace {

// Folds the danger flag into the text as a leading !, so one list comparison checks wording, order
// and flag together.
QStringList texts(const QList<AuditTag>& tags) {
  QStringList out;
  for (const AuditTag& t : tags) out << (t.danger ? "!" : "") + t.text;
  return out;
}

TEST(AuditResults, TagsSayWhatTheNewClassAchieves) {
  struct Case {
    const char* from;
    const char* to;
    QStringList tags;
  } cases[] = {
      {"G", "E", {"+2 classe(s)", "Sortie de passoire", "!Cible B non atteinte"}},
      {"D", "B", {"+2 classe(s)", "Cible finale B atteinte ✔"}},
      {"F", "C", {"+3 classe(s)", "Sortie de passoire", "Étape intermédiaire C atteinte"}},
      {"E", "E", {"!Cible B non atteinte"}},
      {"B", "B", {"Cible finale B atteinte ✔"}},
      {"G", "F", {"+1 classe(s)", "!Cible B non atteinte"}},
      {"C", "D", {"!Cible B non atteinte"}},
      {"G", "?", {"!Cible B non atteinte"}},
  };
  // The gain is the difference in rank: G to E is 6 − 4 = 2. A class that stays equal or gets
  // worse has no gain tag, and ? ranks like G, so G to ? gains nothing.
  for (const Case& c : cases) EXPECT_EQ(texts(auditResultTags(c.from, c.to)), c.tags) << c.from << "→" << c.to;
}

TEST(AuditResults, ASecondSimulationOfANameReplacesTheFirstAtTheTop) {
  std::vector<AuditSimResult> results;
  addAuditResult(results, {"Enveloppe d'abord", {"ite"}, Json::object(), 1, 2});
  addAuditResult(results, {"Rénovation globale", {"vmc_df"}, Json::object(), 3, 4});
  addAuditResult(results, {"Enveloppe d'abord", {"ite", "combles"}, Json::object(), 5, 6});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].scenario, "Enveloppe d'abord");
  EXPECT_EQ(results[0].actions, QStringList({"ite", "combles"}));
  EXPECT_EQ(results[1].scenario, "Rénovation globale");
}

TEST(AuditResults, LossBarsReadTheEngineKeysOnly) {
  // Shares are fractions of the losses: 50 / 100 = 0.5 and 7.5 / 100 = 0.075. Zero and null
  // entries produce no bar.
  const auto bars = auditLossBars(Json::parse(
      R"({"murs": 50, "plafonds": 0, "baies": 30, "pt": 12.5, "dr": 7.5, "gv": 100, "dp_murs": 400, "portes": null})"));
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars[0].label, "Murs");
  EXPECT_DOUBLE_EQ(bars[0].share, 0.5);
  EXPECT_EQ(bars[1].label, "Baies vitrées");
  EXPECT_EQ(bars[2].label, "Ponts thermiques");
  EXPECT_EQ(bars[3].label, "Renouvellement d'air");
  EXPECT_DOUBLE_EQ(bars[3].share, 0.075);

  // Foreign keys only, or nothing above zero: no bar.
  EXPECT_TRUE(auditLossBars(Json::parse(R"({"dp_murs": 40, "dp_baies": 10, "gv": 50})")).empty());
  EXPECT_TRUE(auditLossBars(Json::parse(R"({"murs": 0, "dr": -3})")).empty());
  EXPECT_TRUE(auditLossBars(Json::array()).empty());
}

TEST(AuditResults, GainClassAndAmounts) {
  // (400 − 100) / 400 is 75 %. A zero or missing starting value gives no result, which avoids a
  // division by zero.
  EXPECT_DOUBLE_EQ(*auditConsumptionGain(400, 100), 75);
  EXPECT_FALSE(auditConsumptionGain(0, 100));
  EXPECT_FALSE(auditConsumptionGain(std::nullopt, 100));
  EXPECT_FALSE(auditConsumptionGain(400, std::nullopt));

  // classe_dpe wins when both are set; a null one falls back to classe_energie, and the letter is
  // returned in upper case.
  EXPECT_EQ(auditClasse(Json::parse(R"({"classe_dpe": "e", "classe_energie": "D"})")), "E");
  EXPECT_EQ(auditClasse(Json::parse(R"({"classe_dpe": null, "classe_energie": "d"})")), "D");
  EXPECT_EQ(auditClasse(Json::object()), "");

  // French grouping, no decimals.
  EXPECT_EQ(auditEuros(12000), QString("12") + QChar(0x202F) + "000");
  // The amount is rounded to the nearest euro before grouping, so 2399.6 becomes 2400.
  EXPECT_EQ(auditEuros(2399.6), QString("2") + QChar(0x202F) + "400");
  EXPECT_EQ(auditEuros(950), "950");

  EXPECT_EQ(auditClasseColor("a").name(), "#319834");
  EXPECT_EQ(auditClasseColor("G").name(), "#e0201a");
  // Unknown classes share one fallback colour.
  EXPECT_EQ(auditClasseColor("?"), auditClasseColor("NULL"));
}

}  // namespace
