/*
 * Checks how a mission's property list goes to and from its JSON text. parseMissionBiens and
 * encodeMissionBiens are each held to fixed values, then to each other by a round trip. A text
 * that can't be read whole gives an empty list, just as "[]" does, so the result alone doesn't
 * tell the two apart. summarizeMissionBiens takes either the text or the parsed list, and both
 * ways must give the same summary.
 */
#include <gtest/gtest.h>

#include "features/missions/mission_bien.h"

namespace {

TEST(MissionBienTest, EmptyTextsGiveEmptyList) {
  EXPECT_TRUE(parseMissionBiens("[]").isEmpty());
  EXPECT_TRUE(parseMissionBiens("").isEmpty());
}

TEST(MissionBienTest, OnlyBienIdGivesDefaults) {
  const auto list = parseMissionBiens(R"([{"bien_id":"b1"}])");
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].bienId, "b1");
  EXPECT_TRUE(list[0].diagnostics.isEmpty());
  EXPECT_FALSE(list[0].prixHt.has_value());
  EXPECT_EQ(list[0].notes, "");
  EXPECT_FALSE(list[0].photoPrincipale.has_value());
}

TEST(MissionBienTest, AnyBadElementRejectsTheWholeText) {
  // Reading is all or nothing: in the first text the valid "a" is dropped along with the faulty
  // second element.
  const char* bad[] = {
      R"([{"bien_id":"a"},{"bien_id":5}])",    // number as id
      R"([{"bien_id":"a","prix_ht":"12"}])",   // text as price
      R"([{"bien_id":"a"}, 3])",               // element not an object
      R"({"bien_id":"a"})",                    // not an array
      R"([{"bien_id":"a","notes":4}])",        // number as notes
      R"([{"bien_id":"a","diagnostics":"DPE"}])",
      R"([{"bien_id":"a","photo_principale":true}])",
      "not json",
      "null",
  };
  for (const char* text : bad) EXPECT_TRUE(parseMissionBiens(text).isEmpty()) << text;
}

TEST(MissionBienTest, NullMembersReadAsDefaults) {
  const auto list =
      parseMissionBiens(R"([{"bien_id":null,"diagnostics":null,"prix_ht":null,"notes":null,"photo_principale":null}])");
  ASSERT_EQ(list.size(), 1);
  // A null member counts as absent, even the id, which reads as empty text rather than as a fault.
  EXPECT_EQ(list[0], MissionBien(""));
}

TEST(MissionBienTest, DiagnosticsAreConvertedToText) {
  const auto list = parseMissionBiens(R"([{"bien_id":"a","diagnostics":["DPE",3,2.5,true]}])");
  ASSERT_EQ(list.size(), 1);
  // Numbers keep their short form here, 3 and not 3.0, unlike prices when encoded. The outer
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(list[0].diagnostics, (QStringList{"DPE", "3", "2.5", "true"}));
}

TEST(MissionBienTest, IntegerPriceReadsAsRealAndEncodesWithDecimal) {
  const auto list = parseMissionBiens(R"([{"bien_id":"b1","diagnostics":["DPE","Gaz"],"prix_ht":120}])");
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].prixHt, 120.0);
  // The price is held as a real, so 120 goes back out as 120.0: a text parsed and encoded again
  // may differ from the one read.
  EXPECT_EQ(encodeMissionBiens(list),
            R"([{"bien_id":"b1","diagnostics":["DPE","Gaz"],"prix_ht":120.0,"notes":"","photo_principale":null}])");
}

TEST(MissionBienTest, EncodeKeepsKeyOrderNullsAndAccents) {
  QList<MissionBien> list{MissionBien("x", {"Électricité"}, 99.5, "porte à droite", QString("photos/p.jpg")),
                          MissionBien("y")};
  // The text is compared whole, so key order counts, and an absent price or photo is written as
  // null, not left out.
  EXPECT_EQ(encodeMissionBiens(list),
            QString::fromUtf8(R"([{"bien_id":"x","diagnostics":["Électricité"],"prix_ht":99.5,"notes":"porte à droite",)"
                              R"("photo_principale":"photos/p.jpg"},{"bien_id":"y","diagnostics":[],"prix_ht":null,)"
                              R"("notes":"","photo_principale":null}])"));
  EXPECT_EQ(encodeMissionBiens({}), "[]");
}

TEST(MissionBienTest, EncodeThenParseRoundTrips) {
  // The price of 0.0 and the missing one must stay distinct after the trip.
  QList<MissionBien> list{MissionBien("a", {"DPE", "Gaz"}, 150.25, "n", QString("p.png")),
                          MissionBien("b", {}, std::nullopt, "", std::nullopt), MissionBien("c", {"ERP"}, 0.0)};
  EXPECT_EQ(parseMissionBiens(encodeMissionBiens(list)), list);
}

// The summary read straight from the text is the one of the whole reading, for lists
// that read and for every way a list fails to.
TEST(MissionBienTest, SummaryReadsAsTheWholeList) {
  const char* texts[] = {
      "[]",
      "",
      "null",
      "not json",
      "[",
      R"([{"bien_id":"b1","diagnostics":["DPE","Gaz"],"prix_ht":120,"notes":"","photo_principale":null}])",
      R"([{"bien_id":"a","diagnostics":["DPE"]},{"bien_id":"b","diagnostics":["ERP","Amiante"],"prix_ht":1.5}])",
      R"([{"diagnostics":["DPE"]},{"bien_id":"b"}])",
      R"([{"bien_id":null,"diagnostics":null,"prix_ht":null,"notes":null,"photo_principale":null}])",
      R"([{"bien_id":"a","extra":{"x":[1,{"y":"z"}],"bien_id":"no"},"more":[["DPE"]],"diagnostics":["Gaz"]}])",
      R"([{"bien_id":"a","diagnostics":["DPE",3,2.5,true,null,{"k":1},["x"]]}])",  // written in their text forms
      R"([{"bien_id":"a","bien_id":"b","diagnostics":["DPE"]}])",  // the last one counts
      R"([{"bien_id":"a","diagnostics":["DPE"],"diagnostics":["Gaz"]}])",
      R"([{"bien_id":"a"},{"bien_id":5}])",
      R"([{"bien_id":"a","prix_ht":"12"}])",
      R"([{"bien_id":"a"}, 3])",
      R"([{"bien_id":"a"}, []])",
      R"([{"bien_id":"a"}, null])",
      R"({"bien_id":"a"})",
      R"([{"bien_id":"a","notes":4}])",
      R"([{"bien_id":"a","notes":{}}])",
      R"([{"bien_id":"a","diagnostics":"DPE"}])",
      R"([{"bien_id":"a","diagnostics":{"0":"DPE"}}])",
      R"([{"bien_id":"a","photo_principale":true}])",
      R"([{"bien_id":["a"]}])",
      R"([{"bien_id":"a"}] x)",
      R"(["a"])",
      "\"[]\"",
  };
  for (const char* text : texts) {
    const QString t = QString::fromUtf8(text);
    // Both sides could be wrong in the same way and still pass, so the fixed values after the loop
    // pin the result itself.
    EXPECT_EQ(summarizeMissionBiens(t), summarizeMissionBiens(parseMissionBiens(t))) << text;
  }
  const MissionBiensSummary two = summarizeMissionBiens(QString::fromUtf8(
      R"([{"bien_id":"é1","diagnostics":["Électricité","DPE"]},{"bien_id":"b2","diagnostics":["DPE"]}])"));
  EXPECT_EQ(two.firstBienId, QString::fromUtf8("é1"));
  EXPECT_EQ(two.count, 2);
  // The diagnostics of both properties are joined in order with repeats kept: DPE occurs in each,
  // so it is listed twice.
  EXPECT_EQ(two.diagnostics, (QStringList{QString::fromUtf8("Électricité"), "DPE", "DPE"}));
  EXPECT_EQ(summarizeMissionBiens(QString::fromUtf8(R"([{"bien_id":"a","bien_id":"b"}])")).firstBienId, "b");
  EXPECT_EQ(summarizeMissionBiens(QString::fromUtf8(R"([{"bien_id":"a","diagnostics":[3,2.5]}])")).diagnostics,
            (QStringList{"3", "2.5"}));
  // Balanced JSON under an unknown key, but 302 levels deep counting the outer array and object;
  // such nesting makes the whole reading fail and gives the default summary.
  const QString deep = QString("[{\"bien_id\":\"a\",\"x\":") + QString(300, '[') + QString(300, ']') + "}]";
  EXPECT_EQ(summarizeMissionBiens(deep), MissionBiensSummary{});
}

TEST(MissionBienTest, PrixHtTotal) {
  // A property without a price adds nothing: 100.5 plus none is 100.5.
  EXPECT_EQ(prixHtTotal({MissionBien("a", {}, 100.5), MissionBien("b")}), 100.5);
  EXPECT_EQ(prixHtTotal({}), 0.0);
}

}  // namespace
