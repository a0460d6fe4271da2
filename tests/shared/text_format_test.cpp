/*
 * Checks the number texts of text_format, the parsing of typed numbers, and the JSON texts that
 * follow the same number rules. Some forms round the exact binary value to a given count of
 * decimals, others write the shortest digits that read back. The rounded forms are compared with
 * tables, then with a slow reference that works on printed digits; the French references are made
 * from that same text by trimming and regrouping it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <limits>

#include "shared/json.h"
#include "shared/text_format.h"

namespace {

// The table sets true ties apart from values that only look like ties: 0.125 is exact in binary
// and goes up to 0.13, while 2.675 is stored a little below and gives 2.67. A result of zeros only
// loses its sign, so -0.001 gives 0.00 but -0.5 at no decimals gives -1.
TEST(TextFormatTest, FixedRoundsExactValueHalfAwayFromZero) {
  struct Case {
    double v;
    int d;
    const char* out;
  } cases[] = {
      {0.125, 2, "0.13"}, {2.5, 0, "3"},     {-2.5, 0, "-3"},    {1.005, 2, "1.00"},  // 1.005 is 1.00499…
      {12.5, 2, "12.50"}, {0.0, 2, "0.00"},  {-0.001, 2, "0.00"}, {9.995, 2, "9.99"},
      {99.5, 0, "100"},   {0.5, 0, "1"},     {1234.5678, 1, "1234.6"}, {-0.5, 0, "-1"},
      {3.14159, 4, "3.1416"}, {1e15, 2, "1000000000000000.00"}, {2.675, 2, "2.67"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_format::fixed(c.v, c.d), QString(c.out)) << c.v << " " << c.d;
}

// Rounding reads only the digits a double really has: the same text as from its full
// printed expansion, at every magnitude (subnormals, huge values, ties, long 9 runs).
TEST(TextFormatTest, FixedAgreesWithTheFullExpansion) {
  // The reference rounds text, not numbers, so it adds no floating-point error of its own. For
  // 1234.5625 at 3 decimals it keeps the digits 1234562, sees the 5 that follows, raises the last
  // digit and puts the point back: 1234.563.
  const auto fromFullExpansion = [](double value, int decimals) {
    // The largest double has 309 digits before the point, so with 1100 decimals the text stays
    // under 1500 characters. The smallest subnormal needs 1074 decimals, so nothing is rounded by
    // the printing itself.
    std::string exact(1500, '\0');
    exact.resize(std::snprintf(exact.data(), exact.size(), "%.1100f", std::fabs(value)));
    const size_t dot = exact.find('.');
    std::string kept = exact.substr(0, dot) + exact.substr(dot + 1, decimals);
    // With the expansion exact, the first dropped digit settles it: 5 or more means at least half,
    // which goes away from zero, the sign having been set aside.
    if (exact[dot + 1 + decimals] >= '5') {
      int i = int(kept.size()) - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      // The carry ran through nines only: 999999.5 at no decimals becomes 000000, then 1000000.
      if (i < 0) kept.insert(kept.begin(), '1');
      else kept[i]++;
    }
    std::string out = kept.substr(0, kept.size() - decimals);
    if (decimals > 0) out += "." + kept.substr(kept.size() - decimals);
    // The sign comes back only if a digit other than zero is left.
    if (value < 0 && out.find_first_not_of("0.") != std::string::npos) out.insert(out.begin(), '-');
    return QString::fromStdString(out);
  };
  std::vector<double> values = {0.0049999999999999999, 0.005, 0.995, 1.0 - 1e-16, 4.35, 8.675, 1e-300,
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(), 9007199254740993.0, 0.1 + 0.2,
                                // Exactly half way at some of the decimals counts below.
                                0.125, -0.375, 2.5, -2.5, 1.25, 1234.5625, 0.5, 1e15 + 0.5, 999999.5, 0.0078125,
                                -0.0, 1e20, 1e21, 123456789012.34567};
  // A fixed start gives the same 4000 values on each run. It must not be zero, which the shifts
  // and xors below would leave at zero for good.
  std::uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 4000; ++i) {
    bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
    // The top 53 bits fit a double exactly, giving a number from 0 up to but not including 1. Less
    // one half it takes both signs, and the power of ten runs from -12 to 27.
    const double unit = double(bits >> 11) / double(1ull << 53);
    values.push_back((unit - 0.5) * std::pow(10.0, int(bits % 40) - 12));
  }
  // As French users read it: U+202F between groups of three, a decimal comma.
  const auto inFrench = [](QString dotted) {
    const qsizetype start = dotted.startsWith('-') ? 1 : 0;
    const qsizetype dot = dotted.contains('.') ? dotted.indexOf('.') : dotted.size();
    // Going from the point leftwards keeps the places still to come valid. In -1234567.25 the
    // point is at 8, so separators go in at 5 and then 2; stopping above the first digit's place
    // avoids one right after the sign, as in -123.
    for (qsizetype i = dot - 3; i > start; i -= 3) dotted.insert(i, QChar(0x202F));
    return dotted.replace('.', ',');
  };
  for (double v : values)
    for (int d : {0, 1, 2, 3, 6, 17, 18}) {
      const QString full = fromFullExpansion(v, d);
      ASSERT_EQ(text_format::fixed(v, d), full) << std::hexfloat << v << " " << d;
      ASSERT_EQ(text_format::french(v, d), inFrench(full)) << std::hexfloat << v << " " << d;
      // Zeros are dropped only behind a point, or 20 at no decimals would turn into 2. This comes
      // before the French form, which replaces the point looked for here.
      QString trimmed = full;
      if (trimmed.contains('.')) {
        while (trimmed.endsWith('0')) trimmed.chop(1);
        if (trimmed.endsWith('.')) trimmed.chop(1);
      }
      ASSERT_EQ(text_format::frenchShort(v, d), inFrench(trimmed)) << std::hexfloat << v << " " << d;
    }
}

// Despite its name, decimal1 doesn't round to one decimal: it writes the digits needed to read the
// value back and adds .0 to a whole number, which compact leaves bare. Unlike the French forms,
// money keeps the decimal point.
TEST(TextFormatTest, ShortestForms) {
  EXPECT_EQ(text_format::decimal1(150), "150.0");
  EXPECT_EQ(text_format::decimal1(5.5), "5.5");
  EXPECT_EQ(text_format::decimal1(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(text_format::decimal1(-3), "-3.0");
  EXPECT_EQ(text_format::compact(20), "20");
  EXPECT_EQ(text_format::compact(20.5), "20.5");
  EXPECT_EQ(text_format::compact(-7), "-7");
  EXPECT_EQ(text_format::money(12.5), QString("12.50 €"));
  EXPECT_EQ(text_format::french(1234.5, 2), QString("1\u202F234,50"));
}

// Values shown to read: a decimal comma, groups of three, no trailing zeros.
TEST(TextFormatTest, FrenchShortForms) {
  // Rounding comes before trimming: 999.96 at one decimal becomes 1000.0, then loses its zero and
  // gains a separator.
  const struct {
    double v;
    int d;
    const char* out;
  } cases[] = {
      {1234.5, 2, "1\u202F234,5"}, {20.0, 1, "20"},          {0.456, 2, "0,46"},
      {-1234567.25, 1, "-1\u202F234\u202F567,3"}, {-0.001, 2, "0"}, {999.96, 1, "1\u202F000"},
      {0.9, 2, "0,9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_format::frenchShort(c.v, c.d), QString::fromUtf8(c.out)) << c.v;
}

// Numbers and amounts as French users read them, on awkward values: the forms screens show.
TEST(TextFormatTest, FrenchFormsOfAwkwardValues) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // frenchAmount drops the decimals only when the value itself is whole, not when its rounding is:
  // 1180 shows none, while 999.999 shows 1 000,00. Values that aren't finite become a bare dash,
  // without the euro sign.
  const struct {
    double v;
    const char* money;      // frenchMoney
    const char* amount;     // frenchAmount
    const char* decimal1;   // frenchDecimal1
    const char* twoPlaces;  // french(v, 2)
  } cases[] = {
      {0, "0,00\u00A0€", "0\u00A0€", "0,0", "0,00"},
      {0.005, "0,01\u00A0€", "0,01\u00A0€", "0,005", "0,01"},
      {0.1 + 0.2, "0,30\u00A0€", "0,30\u00A0€", "0,30000000000000004", "0,30"},
      {1234.5, "1\u202F234,50\u00A0€", "1\u202F234,50\u00A0€", "1\u202F234,5", "1\u202F234,50"},
      {1350.5, "1\u202F350,50\u00A0€", "1\u202F350,50\u00A0€", "1\u202F350,5", "1\u202F350,50"},
      {1180, "1\u202F180,00\u00A0€", "1\u202F180\u00A0€", "1\u202F180,0", "1\u202F180,00"},
      {1e6, "1\u202F000\u202F000,00\u00A0€", "1\u202F000\u202F000\u00A0€", "1\u202F000\u202F000,0",
       "1\u202F000\u202F000,00"},
      {-1234.5, "-1\u202F234,50\u00A0€", "-1\u202F234,50\u00A0€", "-1\u202F234,5", "-1\u202F234,50"},
      {-0.001, "0,00\u00A0€", "0,00\u00A0€", "-0,001", "0,00"},
      {999.999, "1\u202F000,00\u00A0€", "1\u202F000,00\u00A0€", "999,999", "1\u202F000,00"},
      {1e-7, "0,00\u00A0€", "0,00\u00A0€", "0", "0,00"},
      {nan, "—", "—", "—", "—"},
      {inf, "—", "—", "—", "—"},
      {-inf, "—", "—", "—", "—"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(text_format::frenchMoney(c.v), QString::fromUtf8(c.money));
    EXPECT_EQ(text_format::frenchAmount(c.v), QString::fromUtf8(c.amount));
    EXPECT_EQ(text_format::frenchDecimal1(c.v), QString::fromUtf8(c.decimal1));
    EXPECT_EQ(text_format::french(c.v, 2), QString::fromUtf8(c.twoPlaces));
  }
  EXPECT_EQ(text_format::frenchShort(nan, 2), QString::fromUtf8("—"));
}

// The original platform's number-to-text rules: shortest digits that read back,
// plain notation for 1e-6 <= |x| < 1e21, exponent form outside.
TEST(TextFormatTest, NumberTextsOfTheOriginalPlatform) {
  // The two forms differ on whole numbers in plain notation, where only decimal1 adds .0, and on
  // negative zero, whose sign only decimal1 keeps. In exponent form they agree.
  struct Case {
    double v;
    const char* decimal1;
    const char* compact;
  } cases[] = {
      {0.1, "0.1", "0.1"},
      {1.0, "1.0", "1"},
      {100000.0, "100000.0", "100000"},
      {200000.0, "200000.0", "200000"},
      {1e6, "1000000.0", "1000000"},
      {123456789.0, "123456789.0", "123456789"},
      {1e20, "100000000000000000000.0", "100000000000000000000"},
      {1e21, "1e+21", "1e+21"},
      {1.5e22, "1.5e+22", "1.5e+22"},
      {1e-6, "0.000001", "0.000001"},
      {1e-7, "1e-7", "1e-7"},
      {-2.5e-8, "-2.5e-8", "-2.5e-8"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "0.00001", "0.00001"},
      {-0.0, "-0.0", "0"},
      {0.0, "0.0", "0"},
      {2.5, "2.5", "2.5"},
      {-1234.5, "-1234.5", "-1234.5"},
      {1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
      {5e-324, "5e-324", "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_format::decimal1(c.v), QString(c.decimal1)) << c.decimal1;
    EXPECT_EQ(text_format::compact(c.v), QString(c.compact)) << c.compact;
  }
}

TEST(TextFormatTest, ParseDecimalAcceptsCommaOrPointAndNeverThrows) {
  EXPECT_EQ(text_format::parseDecimal("2,5"), 2.5);
  EXPECT_EQ(text_format::parseDecimal(" 3.75 "), 3.75);
  EXPECT_EQ(text_format::parseDecimal("-1"), -1.0);
  // As French users type prices and measures: groups of three digits, a unit after.
  const struct {
    // Spaces are accepted only where they part groups of three digits: 1 500 is read, but 1 50 and
    // 15 00 are refused below.
    const char* text;
    double value;
  } typed[] = {{"1 500", 1500},         {"1 500,50", 1500.5}, {"1 500,50 €", 1500.5}, {"250 €", 250},
               {"250€", 250},           {"12,5 m²", 12.5},    {"2 m", 2},             {"20 %", 20},
               {"1\u202F234,5", 1234.5}, {"12 345 678", 12345678}, {",5", 0.5}, {"1e-7", 1e-7}};
  for (const auto& t : typed) EXPECT_EQ(text_format::parseDecimal(QString::fromUtf8(t.text)), t.value) << t.text;
  // A refusal is an empty optional. It covers a number too large for a double, a unit that isn't
  // known, such as kg, and a unit placed before the number.
  for (const char* bad : {"", "abc", "1,2,3", "nan", "inf", "1e999", ",", "1 5", "1 50", "15 00", "0x10", "-",
                          "12 kg", "€ 12", "1 500 €x"})
    EXPECT_FALSE(text_format::parseDecimal(QString::fromUtf8(bad)).has_value()) << bad;
  EXPECT_EQ(text_format::decimalComma("1.02"), "1,02");
  EXPECT_EQ(text_format::decimalComma("-0.5"), "-0,5");
  // A text that isn't a number with a single point comes back unchanged.
  for (const char* kept : {"20", "1,5", "abc", "1.2.3", ""}) EXPECT_EQ(text_format::decimalComma(kept), kept);
}

TEST(TextFormatTest, JoinNonEmptyAndLabelled) {
  // Empty and null parts are left out along with their separator.
  EXPECT_EQ(text_format::joinNonEmpty({"Lot 3", "", "T2", QString()}, " · "), QString("Lot 3 · T2"));
  EXPECT_EQ(text_format::joinNonEmpty({"", ""}, ", "), "");
  EXPECT_EQ(text_format::labelled("Porte ", "12"), "Porte 12");
  EXPECT_EQ(text_format::labelled("Porte ", ""), "");
}

TEST(JsonTest, KeepsInsertionOrderAndDoubleForm) {
  Json j;
  // The keys are out of alphabetical order to show that insertion order is kept, and 120.0 against
  // 120 that a real stays distinct from an integer.
  j["z"] = 120.0;
  j["a"] = 120;
  j["m"] = "é";
  EXPECT_EQ(json::dump(j), QString(R"({"z":120.0,"a":120,"m":"é"})"));
  const Json back = json::parse(json::dump(j));
  // Comparing texts checks the key order and the .0 as well as the values.
  EXPECT_EQ(json::dump(back), json::dump(j));
  EXPECT_TRUE(json::tryParse(QStringLiteral("{oops")).is_discarded());
  EXPECT_EQ(json::getString(back, "m"), QString("é"));
  // A value of another type counts as absent: z holds a number, so the default is returned.
  EXPECT_EQ(json::getString(back, "z", "def"), QString("def"));
}

TEST(JsonTest, RealsAndLayoutAsTheNumberTexts) {
  const Json j = Json::parse(R"({"a":0.00001,"b":100000.0,"c":1e-7,"d":[1e21,-0.0,2,true,null],"e":{},"f":[],"g":"x\"y"})");
  EXPECT_EQ(json::dump(j),
            QString(R"({"a":0.00001,"b":100000.0,"c":1e-7,"d":[1e+21,-0.0,2,true,null],"e":{},"f":[],"g":"x\"y"})"));
  // Indented text keeps the same layout as before, with the same number texts.
  EXPECT_EQ(json::dump(Json::parse(R"({"a":[0.0001,{"b":1}],"c":{}})"), 2),
            QString("{\n  \"a\": [\n    0.0001,\n    {\n      \"b\": 1\n    }\n  ],\n  \"c\": {}\n}"));
  // JSON has no text for NaN, so null is written and the number can't be read back.
  EXPECT_EQ(json::dump(Json(std::nan(""))), QString("null"));
  EXPECT_EQ(json::parse(json::dump(j)), j);
}

}  // namespace
