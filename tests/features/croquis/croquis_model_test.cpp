/*
 * Pins down how a sketch is kept: path points and colours as text, an element's values as JSON,
 * and the rows the repository writes and reads. The first tests call the conversions alone; the
 * fixture tests run the repository on a database and read its rows back, once through
 * Annotation::fromRow. Removing a sketch marks its row instead of deleting it, and elements keep
 * the order they were added in.
 */
#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/croquis/annotation.h"
#include "features/croquis/croquis_repository.h"
#include "support/main_db_fixture.h"
#include "support/test_clock.h"

namespace {

TEST(CroquisPathDataTest, BuildsPathData) {
  // A whole coordinate is written without decimals, any other with one. The choice is made before
  // rounding: 120.0 gives 120, but 12.04 gives 12.0.
  const struct {
    QList<QPointF> points;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{{100, 200}, {300, 200}, {300, 412.5}}, "M100,200 L300,200 L300,412.5"},
      {{{12, 7.5}, {40, 7.5}}, "M12,7.5 L40,7.5"},
      {{{-5, 0}}, "M-5,0"},
      {{{12.04, 120.0}}, "M12.0,120"},
      {{{0.5, -2.5}}, "M0.5,-2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildPathD(c.points), c.expected);
}

TEST(CroquisPathDataTest, ParsesPathData) {
  const QList<QPointF> tenTwenty{{10, 20}, {30, 40}};
  EXPECT_EQ(parsePathD("M10,20 L30,40"), tenTwenty);
  EXPECT_EQ(parsePathD("M 10 20L30 40"), tenTwenty);
  EXPECT_TRUE(parsePathD("").isEmpty());
  // The list has no mark where the second M stood, so two strokes in one text read as one run of
  // points.
  EXPECT_EQ(parsePathD("M0,0 L1,1 M-5,2.5 L3,4"), (QList<QPointF>{{0, 0}, {1, 1}, {-5, 2.5}, {3, 4}}))
      << "a second M continues the list";
  // The round trip loses precision: 1.25 is written as 1.3 and comes back so.
  EXPECT_EQ(parsePathD(buildPathD({{1.25, 3}, {7, -8}})), (QList<QPointF>{{1.3, 3}, {7, -8}}));
}

TEST(CroquisColourTest, WritesAndReadsColourText) {
  EXPECT_EQ(hexFromColor(QColor(255, 0, 0)), "#FF0000");
  // Alpha is not written, so a half-transparent blue would be read back opaque.
  EXPECT_EQ(hexFromColor(QColor(0, 0, 255, 128)), "#0000FF");
  EXPECT_EQ(hexFromColor(QColor(0x1e, 0x4d, 0x8c)), "#1E4D8C");
  EXPECT_EQ(colorFromHex("#1e4d8c").rgba(), 0xFF1E4D8Cu);
  // Eight digits carry alpha first, and outer spaces or a missing # do no harm. Six digits, as
  // above, mean opaque.
  EXPECT_EQ(colorFromHex(" 80FF0000 ").rgba(), 0x80FF0000u);
  // Text that is no colour reads as opaque black, the word transparent included, so code that
  // wants no stroke must test the text itself.
  for (const char* black : {"none", "", "zz", "transparent", "#"})
    EXPECT_EQ(colorFromHex(black).rgba(), 0xFF000000u) << black;
}

TEST(CroquisAnnotationTest, ReadsValuesWithDefaults) {
  Annotation a;
  a.data = Annotation::_parse(R"({"strokeWidth":5,"w":12.5,"whole":3.0,"label":"P1","on":true,"nul":null})");
  EXPECT_EQ(a.s("strokeWidth"), "5");
  // A number keeps its JSON form as text: 3.0 stays 3.0, while the integer above gives 5.
  EXPECT_EQ(a.s("whole"), "3.0");
  EXPECT_EQ(a.s("label"), "P1");
  EXPECT_EQ(a.s("on"), "true");
  EXPECT_EQ(a.s("nul", "x"), "x");
  EXPECT_EQ(a.s("absent", "fb"), "fb");
  EXPECT_DOUBLE_EQ(a.d("strokeWidth"), 5.0);
  EXPECT_DOUBLE_EQ(a.d("w"), 12.5);
  EXPECT_DOUBLE_EQ(a.d("x"), 0.0);
  EXPECT_DOUBLE_EQ(a.d("nul", 8), 8.0);
  // Text is not turned into a number; it takes the default, as null does.
  EXPECT_DOUBLE_EQ(a.d("label", 3), 3.0);
  // Broken JSON and valid JSON of another kind both end as an empty object, so reads on it give
  // their defaults.
  for (const char* notAnObject : {"[1,2]", "12", "\"texte\"", "{pas du json", ""})
    EXPECT_TRUE(Annotation::_parse(notAnObject).empty()) << notAnObject;
}

class CroquisRepositoryTest : public ::testing::Test {
 protected:
  MainDbFixture fixture;
  // The order of the members matters: db opens the fixture's path and repo uses db, and C++
  // destroys them in reverse.
  DriftDb db{fixture.path()};
  CroquisRepository repo{db};
};

TEST_F(CroquisRepositoryTest, RemovedSketchLeavesTheListButStaysReadable) {
  const QString kept = repo.create("m1", "b1", "RDC");
  const QString removed = repo.create("m1", "b1", "Étage");
  repo.create("m2", "b2", "Autre");
  repo.remove(removed);

  // Both the removed sketch and the one of m2 are left out here, while byId below still finds the
  // removed one.
  const auto rows = repo.list("m1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value("id").toString(), kept);
  const auto row = repo.byId(removed);
  ASSERT_TRUE(row.has_value());
  EXPECT_FALSE(row->value("deleted_at").isNull());
  EXPECT_EQ(row->value("sync_status").toString(), "pending_sync");
  EXPECT_EQ(row->value("titre").toString(), "Étage");
  EXPECT_FALSE(repo.byId("inconnu").has_value());
}

TEST_F(CroquisRepositoryTest, ElementsStampedOnOneInstantKeepTheirOrder) {
  TestClock clock("2026-03-05T09:15:30.000Z");  // frozen: every element gets the same stamp
  const QString croquis = repo.create("m1", "b1", "RDC");
  QStringList added;
  // With equal stamps, sorting by time alone gives no fixed order, so a second criterion has to
  // keep it. Taking out element 5 checks that a gap leaves the others in place.
  for (int i = 0; i < 30; ++i)
    added << repo.addAnnotation(croquis, "BASE", Json{{"x", i}}, "TEXT", i == 3 ? "ref" : QString());
  repo.removeAnnotation(added[5]);
  added.removeAt(5);

  QStringList got;
  for (const auto& row : repo.annotations(croquis)) got << row.value("id").toString();
  EXPECT_EQ(got, added);
  // Stamps are written with six decimals of a second, though the clock was given three.
  EXPECT_EQ(repo.byId(croquis)->value("created_at").toString(), "2026-03-05T09:15:30.000000Z");
}

TEST_F(CroquisRepositoryTest, UpdateRewritesTheElementJson) {
  const QString croquis = repo.create("m1", "b1", "RDC");
  const QString id = repo.addAnnotation(croquis, "ELEC", Json{{"cx", 1}, {"label", "P1"}}, "MARKER");
  repo.updateAnnotation(id, Json{{"cx", 40.5}, {"label", "P2"}});
  const auto rows = repo.annotations(croquis);
  ASSERT_EQ(rows.size(), 1u);
  const Annotation a = Annotation::fromRow(rows[0]);
  EXPECT_EQ(a.id, id);
  EXPECT_EQ(a.diagType, "ELEC");
  EXPECT_EQ(a.typeElement, "MARKER");
  EXPECT_DOUBLE_EQ(a.d("cx"), 40.5);
  EXPECT_EQ(a.s("label"), "P2");
  EXPECT_EQ(rows[0].value("sync_status").toString(), "pending_sync");
  // No reference was passed when adding, and the column holds null, not an empty text.
  EXPECT_TRUE(rows[0].value("element_reference_id").isNull());
}

}  // namespace
