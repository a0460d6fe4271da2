#include <gtest/gtest.h>

#include "shared/leica_disto.h"
#include "support/temp_documents.h"

namespace {

struct LeicaCase {
  QString typed;
  QString expected;
};

void PrintTo(const LeicaCase& c, std::ostream* os) {
  *os << '"' << c.typed.toStdString() << "\" -> \"" << c.expected.toStdString() << '"';
}

class ParseLeicaDistoInputTest : public ::testing::TestWithParam<LeicaCase> {};

TEST_P(ParseLeicaDistoInputTest, ConvertsCompletedReadings) {
  const LeicaCase& c = GetParam();
  EXPECT_EQ(parseLeicaDistoInput(c.typed), c.expected) << c.typed.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLeicaDistoInputTest,
    ::testing::Values(
        LeicaCase{"", ""},
        // AZERTY characters of 1 . 2 3 4 5 and the unit key
        LeicaCase{"&;é\"'(,", "1.2345"},
        LeicaCase{"&;é\"',", "1.234"},
        LeicaCase{"1.234m", "1.234"},
        LeicaCase{"1.234 m", "1.234"},
        LeicaCase{"1.234M", "1.234"},
        // values typed by hand stay as typed
        LeicaCase{"2,5", "2,5"},
        LeicaCase{"3.1", "3.1"},
        LeicaCase{"2", "2"},
        LeicaCase{"&é", "&é"},
        // a comma after a digit is a decimal comma being typed, not the unit
        LeicaCase{"2,", "2,"},
        LeicaCase{"12,", "12,"},
        LeicaCase{"é&,", "21"},
        // only the first decimal point remains
        LeicaCase{"1.2.3m", "1.23"},
        LeicaCase{"1.2.3.4m", "1.234"},
        LeicaCase{"1..2m", "1.2"},
        LeicaCase{".5m", ".5"},
        LeicaCase{"&:é;ç,", "1.29"},
        // no digit left
        LeicaCase{"m", ""},
        LeicaCase{"abcm", ""},
        LeicaCase{",", ""},
        LeicaCase{"xyz,", ""},
        // every entry of the key map
        LeicaCase{"«\"\u201C\u201D,", "3333"},
        LeicaCase{"'\u2019\u2018,", "444"},
        LeicaCase{"(§-è!_çà,", "56678890"},
        LeicaCase{"\u00A0= &m", "1"},
        LeicaCase{"&\u00A0&,", "11"},
        // other characters are dropped, a surrogate pair as one character
        LeicaCase{"1\U0001F600.5m", "1.5"},
        LeicaCase{"1,5m", "15"}));

TEST(LeicaDistoTest, SwitchIsOffUntilLoadedAndSurvivesARestart) {
  TempDocuments docs;
  LeicaDisto::load();
  EXPECT_FALSE(LeicaDisto::enabled());

  ASSERT_TRUE(LeicaDisto::setEnabled(true));
  EXPECT_TRUE(LeicaDisto::enabled());
  // A new run reads the same preference file.
  PreferenceStore reread(docs.outside() + "/prefs.ini");
  EXPECT_EQ(reread.getBool(LeicaDisto::kPreferenceKey), std::optional<bool>(true));

  docs.preferences->setBool(LeicaDisto::kPreferenceKey, false);
  LeicaDisto::load();
  EXPECT_FALSE(LeicaDisto::enabled());
  docs.preferences->setBool(LeicaDisto::kPreferenceKey, true);
  LeicaDisto::load();
  EXPECT_TRUE(LeicaDisto::enabled());
  docs.preferences->remove(LeicaDisto::kPreferenceKey);
  LeicaDisto::load();
  EXPECT_FALSE(LeicaDisto::enabled());
}

}  // namespace
