/*
 * Pins the default values used when a survey leaves something out: construction period, U-values,
 * glazing, adjacency coefficients, and the department and climate drawn from a postcode. The
 * functions build on one another: a year selects a period, the period and winter zone select a
 * U-value, and a postcode gives the department looked up in a list. The cases sit mostly on
 * boundaries and on missing or odd input.
 */
#include <gtest/gtest.h>

#include "features/dpe/dpe_defaults.h"

namespace {

TEST(DpeDefaults, PeriodsFollowTheConstructionYear) {
  // Both sides of several limits are tested: 1974 is still av1975 while 1975 opens p7577, and 2012
  // closes p0612. An unknown year counts as the oldest period.
  const std::vector<std::pair<std::optional<int>, PeriodeDpe>> cases{
      {std::nullopt, PeriodeDpe::av1975}, {1900, PeriodeDpe::av1975}, {1974, PeriodeDpe::av1975},
      {1975, PeriodeDpe::p7577},          {1977, PeriodeDpe::p7577},  {1978, PeriodeDpe::p7882},
      {1988, PeriodeDpe::p8388},          {1989, PeriodeDpe::p8900},  {2000, PeriodeDpe::p8900},
      {2005, PeriodeDpe::p0105},          {2012, PeriodeDpe::p0612},  {2013, PeriodeDpe::ap2013},
      {2030, PeriodeDpe::ap2013}};
  for (const auto& [annee, periode] : cases)
    EXPECT_EQ(periodeDpe(annee), periode) << (annee ? *annee : 0);
}

TEST(DpeDefaults, UValuesByPeriodAndZone) {
  EXPECT_DOUBLE_EQ(defaultUmur(std::nullopt), 2.5);
  EXPECT_DOUBLE_EQ(defaultUplafond(std::nullopt, "H2b"), 2.5);
  EXPECT_DOUBLE_EQ(defaultUplancher(std::nullopt, "H3"), 2.0);
  EXPECT_DOUBLE_EQ(defaultUmur(1976), 0.9);
  EXPECT_DOUBLE_EQ(defaultUmur(2010), 0.35);
  EXPECT_DOUBLE_EQ(defaultUmur(2020), 0.25);
  EXPECT_DOUBLE_EQ(defaultUplancher(1980, "H2c"), 0.95);
  // An empty zone falls back to zone 1, hence 0.9 here against 0.95 in H2c for the same year.
  EXPECT_DOUBLE_EQ(defaultUplancher(1980, ""), 0.9);
  EXPECT_DOUBLE_EQ(defaultUplancher(1985, "H1a"), 0.8);
  EXPECT_DOUBLE_EQ(defaultUplancher(1985, "h2a"), 0.74);  // as published: lower than zone 1
  EXPECT_DOUBLE_EQ(defaultUplafond(1985, "H3"), 0.33);
  EXPECT_DOUBLE_EQ(defaultUplafond(2003, "H3"), 0.3);
  EXPECT_DOUBLE_EQ(defaultUplafond(2015, "H1c"), 0.14);
}

TEST(DpeDefaults, ZoneHiverReadsTheZoneFamily) {
  EXPECT_EQ(zoneHiver("H1a"), 1);
  EXPECT_EQ(zoneHiver("h2d"), 2);
  EXPECT_EQ(zoneHiver("H3"), 3);
  EXPECT_EQ(zoneHiver(""), 1);
  EXPECT_EQ(zoneHiver("montagne"), 1);
}

TEST(DpeDefaults, GlazingUgRules) {
  EXPECT_DOUBLE_EQ(defaultUg("double", 2006), 1.1);
  EXPECT_DOUBLE_EQ(defaultUg("double_ir", 2005), 1.6);
  EXPECT_DOUBLE_EQ(defaultUg("Double VIR", std::nullopt), 1.6);
  EXPECT_DOUBLE_EQ(defaultUg("double faible émissivité", 1990), 1.6);
  EXPECT_DOUBLE_EQ(defaultUg("double", std::nullopt), 2.8);
  EXPECT_DOUBLE_EQ(defaultUg("survitrage", 2020), 3.3);
  EXPECT_DOUBLE_EQ(defaultUg("simple", 2020), 5.8);
  // Case is ignored, and triple glazing keeps 0.7 whether dated 1950 or 2024, unlike double
  // glazing, which depends on the year.
  EXPECT_DOUBLE_EQ(defaultUg("TRIPLE", 1950), 0.7);
  EXPECT_DOUBLE_EQ(defaultUg("triple", 2024), 0.7);
}

TEST(DpeDefaults, AdjacencyTableInDisplayOrder) {
  ASSERT_EQ(adjacences().size(), 8u);
  EXPECT_STREQ(adjacences().front().code, "exterieur");
  EXPECT_STREQ(adjacences().back().label, "Local chauffé");
  EXPECT_EQ(coefficientB("combles_perdus"), 0.9);
  EXPECT_EQ(coefficientB("local_non_chauffe"), 0.6);
  EXPECT_EQ(coefficientB("terre_plein"), 0.0);
  // An unknown code gives no value, which differs from the real coefficient 0.0 of terre_plein.
  EXPECT_EQ(coefficientB("veranda"), std::nullopt);
}

TEST(DpeDefaults, DepartmentFromPostcode) {
  // Spaces are trimmed. Prefix 97 or 98 needs a third digit, so "97" alone gives nothing. In
  // Corsica 202 gives 2B, while 200, 201 and a bare "20" give 2A.
  const std::vector<std::pair<QString, std::optional<QString>>> cases{
      {"75011", "75"}, {" 97411 ", "974"}, {"97", std::nullopt}, {"98800", "988"}, {"20000", "2A"},
      {"20200", "2B"}, {"201", "2A"},      {"20", "2A"},         {"2", std::nullopt}, {"", std::nullopt}};
  for (const auto& [cp, dep] : cases) EXPECT_EQ(departementCodeFromPostal(cp), dep) << cp.toStdString();
}

TEST(DpeDefaults, ClimateFromPostcodeReadsTheDepartmentList) {
  // Deliberately uneven entries: the first of two 38s wins, the alternative keys zone_climatique
  // and altitude are read, "10.7" is cut to 10, a numeric code still matches, and a missing zone
  // and altitude become "" and 100.
  const Json list = Json::parse(R"([
    {"code": "38", "nom": "Isère", "zone": "H1c", "altitude_defaut": 212},
    {"code": "38", "nom": "Doublon", "zone": "H3"},
    {"code": "2B", "nom": "Haute-Corse", "zone_climatique": "H3", "altitude": "10.7"},
    {"code": 69, "nom": "Rhône"}
  ])");
  EXPECT_EQ(climatFromPostal("38100", list), (ClimatDerive{"38", "Isère", "H1c", 212}));
  EXPECT_EQ(climatFromPostal("20290", list), (ClimatDerive{"2B", "Haute-Corse", "H3", 10}));
  EXPECT_EQ(climatFromPostal("69001", list), (ClimatDerive{"69", "Rhône", "", 100}));
  EXPECT_EQ(climatFromPostal("75011", list), std::nullopt);
  EXPECT_EQ(climatFromPostal("9", list), std::nullopt);
  // An object in place of the list gives no climate rather than an error.
  EXPECT_EQ(climatFromPostal("38100", Json::object()), std::nullopt);
}

}  // namespace
