/*
 * Checks how resolveMissionReference turns a mask and its inputs into a mission reference. The
 * fixture freezes the clock and replaces the random generator, so date placeholders and drawn
 * numbers have one exact expected value in each test. A table covers the placeholders and the
 * tidying of separators, and the later tests cover the drawn number, the fallback for an empty
 * result and the priority of a typed or existing reference over the mask.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "features/missions/mission_reference.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

class MissionReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ = QDateTime(QDate(2026, 3, 5), QTime(9, 15, 30, 123));
    Clock::setFixed(now_);
    // The lambda keeps a pointer to the fixture, so TearDown must remove it before the fixture is
    // destroyed.
    Random::setGenerator([this](int max) {
      lastMax_ = max;
      return draw_;
    });
  }
  void TearDown() override {
    Clock::setNow({});
    Random::setGenerator({});
  }
  QDateTime now_;
  int draw_ = 0;
  // Starts at -1, which no expected call passes, so reading 900 proves that the generator was
  // really asked.
  int lastMax_ = -1;
};

ReferenceClientNames person(const QString& nom, const QString& prenom) { return {"", nom, prenom}; }
// The contact name is filled in on purpose: "Agence du Centre" must give ADC, not the JD of Jean
// Dupont.
ReferenceClientNames company(const QString& name) { return {name, "Dupont", "Jean"}; }
ReferenceBienAddress bienIn(const QString& ville) { return {"12", "rue des Lilas", "69003", ville, "L7"}; }

TEST_F(MissionReferenceTest, MaskTable) {
  draw_ = 23;  // 100 + 23
  struct Case {
    const char* mask;
    MissionReferenceInputs in;
    const char* expected;
  } cases[] = {
      {"MIS-[YYYY]-[NUM]", {}, "MIS-2026-123"},
      {"MIS-[YYYY]-[NUM]", {.numRef = 42}, "MIS-2026-42"},
      {"[YY][MM][DD]-[INITIALES]", {.client = company("Agence du Centre")}, "260305-ADC"},
      {"[YY][MM][DD]-[INITIALES]", {.client = company("Agence a Centre")}, "260305-AC"},  // one-letter words drop
      {"[INITIALES]", {.client = company("  la belle maison de ville  ")}, "LBMDV"},
      {"[INITIALES]", {.client = person("martin", "anne")}, "AM"},
      {"[INITIALES]", {.client = person("", "anne")}, "A"},
      {"[INITIALES]-[NUM]", {.client = person("", ""), .numRef = 5}, "5"},
      {"[CLIENT]_[VILLE]", {.bien = bienIn("Saint Denis"), .client = person("Martin", "Anne Sophie")},
       "Martin_Anne_Sophie_Saint_Denis"},
      {"[CLIENT]", {.client = company("  Agence   du\tCentre ")}, "Agence_du_Centre"},
      {"[CLIENT]", {.client = person(" Martin ", "")}, "Martin"},
      {"MIS-[ADRESSE]-[NUM]", {.bien = ReferenceBienAddress{"", "", "", "", ""}, .numRef = 7}, "MIS-7"},
      {"[ADRESSE]", {.bien = bienIn("Lyon")}, "12_rue des Lilas"},
      {"[CP] [VILLE] [LOT]", {.bien = bienIn("Lyon")}, "69003 Lyon L7"},
      {"[CP][VILLE][LOT][ADRESSE]-[NUM]", {.numRef = 9}, "9"},
      {"--[NUM]__", {.numRef = 314}, "314"},
      {"A_-_B-[BC]-C", {.numeroBonCommande = "BC-2026-001"}, "A-B-BC-2026-001-C"},
      {"A_B-C", {}, "A_B-C"},
      {"[FOO]/[YYYY] é", {}, "[FOO]/2026 é"},
      {"[YYYY][YY][MM][DD]", {}, "2026260305"},
      // a substituted value is examined by later placeholders only
      {"[CLIENT]", {.client = company("[NUM] [YYYY]"), .numRef = 1}, "1_[YYYY]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveMissionReference(QString::fromUtf8(c.mask), c.in), QString::fromUtf8(c.expected)) << c.mask;
}

TEST_F(MissionReferenceTest, RandomNumberIsDrawnFromHundredToNineHundredNinetyNine) {
  // The two ends of the range: a draw of 0 gives 100 + 0 and a draw of 899 gives 100 + 899 = 999.
  draw_ = 0;
  EXPECT_EQ(resolveMissionReference("MIS-[YYYY]-[NUM]"), "MIS-2026-100");
  EXPECT_EQ(lastMax_, 900);
  draw_ = 899;
  EXPECT_EQ(resolveMissionReference("MIS-[YYYY]-[NUM]"), "MIS-2026-999");
  // The number is drawn even without a placeholder.
  lastMax_ = -1;
  resolveMissionReference("X");
  EXPECT_EQ(lastMax_, 900);
  // The real generator stays in range.
  Random::setGenerator({});
  for (int i = 0; i < 200; ++i) {
    // toInt gives 0 for text that is not a number, so such a result fails the lower bound too.
    const int n = resolveMissionReference("[NUM]").toInt();
    ASSERT_GE(n, 100);
    ASSERT_LE(n, 999);
  }
}

// Three ways to end up with nothing: a placeholder without a value, separators that are all
// stripped, and an empty mask.
TEST_F(MissionReferenceTest, EmptyResultFallsBackToEpochMillis) {
  const QString expected = "MIS-" + QString::number(now_.toMSecsSinceEpoch());
  EXPECT_EQ(resolveMissionReference("[BC]"), expected);
  EXPECT_EQ(resolveMissionReference("-_-"), expected);
  EXPECT_EQ(resolveMissionReference(""), expected);
}

// A typed reference comes first, then the existing one, each trimmed. A blank one counts as absent
// and gives way to the next.
TEST_F(MissionReferenceTest, ManualThenExistingWin) {
  EXPECT_EQ(resolveMissionReference("[NUM]", {.existing = QString("MIS-1"), .manual = QString("  REF 9  ")}), "REF 9");
  EXPECT_EQ(resolveMissionReference("[NUM]", {.existing = QString(" MIS-1 "), .manual = QString("   ")}), "MIS-1");
  EXPECT_EQ(resolveMissionReference("[CLIENT]",
                                    {.client = company("Autre"), .existing = QString("MIS-2025-555")}),
            "MIS-2025-555");
  // With an empty existing reference and no typed one the mask is used again: 100 + 1 gives R101.
  draw_ = 1;
  EXPECT_EQ(resolveMissionReference("R[NUM]", {.existing = QString(""), .manual = std::nullopt}), "R101");
}

}  // namespace
