/*
 * Drives the model of a triangulated room through its three steps, sketch, measures and result,
 * without any widget. Points are added, closed and validated, which produces the list of lengths
 * to ask for; the last accepted length triggers the rebuild. Finished zones can be set aside and a
 * new one started, and the total, the adjustment and the saved columns draw on both. Saving and
 * loading are checked as a round trip through a database row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "features/mesurage/triangulation_model.h"
#include "shared/text_format.h"

namespace {

using Step = TriangulationModel::Step;

// The canvas shape is really 200 by 150, which doesn't matter: the measures set the size. The
// order matters, since it makes the sides AB, BC, CD, DA and the diagonal BD.
void drawSquare(TriangulationModel& m) {
  for (QPointF p : {QPointF(50, 50), QPointF(250, 50), QPointF(250, 200), QPointF(50, 200)}) m.addPoint(p);
  m.closeSketch();
  m.validateCroquis();
}

// Measures a w × h rectangle drawn as a square: four sides, then the diagonal.
void measureRectangle(TriangulationModel& m, double w, double h) {
  drawSquare(m);
  // Seventeen significant digits carry a double through text unchanged, so the diagonal still
  // agrees with the sides. An ASSERT failing here ends this helper, not the calling test.
  for (double v : {w, h, w, h, std::hypot(w, h)}) {
    const auto alert = m.nextMeasure(QString::number(v, 'g', 17));
    ASSERT_FALSE(alert) << alert->message.toStdString();
  }
}

QString shown(double v) { return text_format::fixed(v, 2) + " m²"; }

// Names and values are parallel lists, so both must be pushed for each column.
SqlRow rowOf(const ColumnValues& values) {
  SqlRow row;
  for (const auto& [name, value] : values) {
    row.names.push_back(name);
    row.values.push_back(value);
  }
  return row;
}

}  // namespace

TEST(TriangulationModel, SquareAsksFourSidesThenItsDiagonal) {
  TriangulationModel m;
  m.addPoint({0, 0});
  m.addPoint({10, 0});
  m.undoPoint();
  EXPECT_EQ(m.points().size(), 1);
  drawSquare(m);  // one stray point first: five points
  // Clearing has to undo the closing too, as a closed sketch takes no more points and the second
  // square would be lost.
  m.clearCanvas();
  drawSquare(m);
  ASSERT_EQ(m.step(), Step::Mesures);
  ASSERT_EQ(m.measures().size(), 5);
  EXPECT_EQ(m.measureHeader(), QString("Mesure 1 / 5 — segment AB"));
  // The fourth measure is the closing side, from D (3) back to A (0).
  EXPECT_EQ(m.measures()[3].a, 3);
  EXPECT_EQ(m.measures()[3].b, 0);

  for (const char* bad : {"0", "abc", "-1", ""}) {
    const auto alert = m.nextMeasure(bad);
    ASSERT_TRUE(alert) << bad;
    EXPECT_EQ(alert->title, QString("Erreur"));
    EXPECT_EQ(alert->message, QString("Veuillez entrer une mesure valide (ex: 2.50)"));
    // A refused entry doesn't advance, so the same segment is asked again.
    EXPECT_EQ(m.current(), 0);
  }
  // A decimal comma is accepted, and the value is kept with a point and at least one decimal:
  // "2,5" becomes "2.5" and "3" becomes "3.0".
  EXPECT_FALSE(m.nextMeasure("2,5"));
  EXPECT_EQ(m.measures()[0].value, QString("2.5"));
  EXPECT_FALSE(m.nextMeasure("3"));
  EXPECT_EQ(m.measures()[1].value, QString("3.0"));
  // Cancelling steps back one measure and hands over its value so that it can be edited.
  EXPECT_EQ(m.cancelMeasure(), std::optional<QString>("3.0"));
  EXPECT_FALSE(m.measures()[2].done);
  EXPECT_FALSE(m.nextMeasure("3"));
  EXPECT_FALSE(m.nextMeasure("2.5"));
  EXPECT_FALSE(m.nextMeasure("3"));
  EXPECT_EQ(m.measureHeader(), QString("Mesure 5 / 5 — segment BD (diagonale)"));

  // A diagonal of 40 cannot close a triangle with sides 2.5 and 3. The rebuild fails on the last
  // measure and the step stays put, so a correct diagonal can follow directly.
  const auto impossible = m.nextMeasure("40");
  ASSERT_TRUE(impossible);
  EXPECT_EQ(impossible->title, QString("Erreur Géométrique"));
  EXPECT_EQ(m.step(), Step::Mesures);
  EXPECT_FALSE(m.nextMeasure(QString::number(std::hypot(2.5, 3), 'g', 17)));
  EXPECT_EQ(m.step(), Step::Resultat);
  EXPECT_NEAR(m.currentSurface(), 7.5, 1e-9);
}

TEST(TriangulationModel, FirstCancelGoesBackToTheSketch) {
  TriangulationModel m;
  drawSquare(m);
  // With no earlier measure to return to, there is no value to give back and the sketch returns,
  // still closed. Undo then reopens the outline.
  EXPECT_EQ(m.cancelMeasure(), std::nullopt);
  EXPECT_EQ(m.step(), Step::Croquis);
  m.addPoint({1, 1});
  EXPECT_EQ(m.points().size(), 4);  // closed sketch takes no point
  m.undoPoint();
  EXPECT_FALSE(m.closed());
  EXPECT_EQ(TriangulationModel::label(0), QString("A"));
  EXPECT_EQ(TriangulationModel::label(25), QString("Z"));
  // Labels count up from the character A without wrapping, so index 26 gives the one that follows
  // Z.
  EXPECT_EQ(TriangulationModel::label(26), QString("["));
}

TEST(TriangulationModel, ZonesAddUpAndAreSavedApart) {
  TriangulationModel m;
  measureRectangle(m, 4, 3.1);
  m.zoneSupplementaire();
  EXPECT_EQ(m.step(), Step::Croquis);
  EXPECT_TRUE(m.points().isEmpty());
  measureRectangle(m, 2.7, 3);
  m.zoneSupplementaire();
  measureRectangle(m, 2, 2.5);
  // 4 × 3.1 + 2.7 × 3 + 2 × 2.5 = 12.4 + 8.1 + 5 = 25.5: two zones set aside plus the current one.
  EXPECT_EQ(shown(m.calculation().totalBrute), QString("25.50 m²"));

  m.ajustement = "1,5";
  EXPECT_EQ(shown(m.calculation().nette), QString("27.00 m²"));
  m.mode = "retrancher";
  EXPECT_EQ(shown(m.calculation().nette), QString("24.00 m²"));
  m.ajustement = "40";
  // 25.5 - 40 would be negative; the net surface stops at 0.
  EXPECT_EQ(m.calculation().nette, 0.0);
  m.mode = "ajouter";
  m.ajustement = "-30";
  EXPECT_EQ(m.calculation().nette, 0.0);  // a negative adjustment lowers the surface down to 0
  m.ajustement = "abc";
  EXPECT_EQ(m.calculation().r, 0.0);

  m.description = "  Fissure ";
  // The flags follow the order of the inclusion columns: index 0 is inclure_habitable, index 1
  // inclure_carrez.
  m.flags[1] = false;
  const ColumnValues cols = m.columns("2,40");
  QStringList names;
  for (const auto& c : cols) names << c.first;
  EXPECT_EQ(names, QStringList({"description", "methode", "points_triangulation", "hauteur_sous_plafond",
                                "surface_brute", "mode_calcul", "retranchement", "surface_nette", "inclure_habitable",
                                "inclure_carrez", "inclure_reference", "inclure_au_sol", "parties_json", "notes"}));
  EXPECT_EQ(columnValue(cols, "description").toString(), QString("Fissure"));
  EXPECT_EQ(columnValue(cols, "hauteur_sous_plafond").toDouble(), 2.4);
  EXPECT_EQ(columnValue(cols, "inclure_carrez").toInt(), 0);
  // A height that can't be read is stored as null, not as 0.
  EXPECT_TRUE(columnValue(m.columns("n/a"), "hauteur_sous_plafond").isNull());

  const Json zones = json::parse(columnValue(cols, "parties_json").toString());
  // Only the zones set aside go into parties_json; the current zone is saved through
  // points_triangulation, so it isn't counted twice.
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_TRUE(json::dump(zones[0]).startsWith(R"({"points":[{"x":0.0,"y":0.0,"label":"A"},{"x":4.0,"y":0.0,"label":"B"})"));
  EXPECT_NEAR(zones[0]["surface"].get<double>(), 12.4, 1e-9);
  EXPECT_NEAR(zones[1]["surface"].get<double>(), 8.1, 1e-9);
  EXPECT_EQ(json::dump(zones[1]["diagPairs"]), QString("[[1,3]]"));
  const Json current = json::parse(columnValue(cols, "points_triangulation").toString());
  ASSERT_EQ(current.size(), 4u);
  EXPECT_EQ(json::dump(current[2]["label"]), QString(R"("C")"));
  EXPECT_NEAR(current[2]["x"].get<double>(), 2, 1e-9);
  EXPECT_NEAR(current[2]["y"].get<double>(), 2.5, 1e-9);

  m.removeZone(0);
  // 25.5 - 12.4 = 13.1.
  EXPECT_EQ(shown(m.calculation().totalBrute), QString("13.10 m²"));
}

TEST(TriangulationModel, SingleZoneSavesNoPartsAndNoRebuildSavesNoPoints) {
  TriangulationModel m;
  measureRectangle(m, 3, 4);
  EXPECT_EQ(columnValue(m.columns("2.50"), "parties_json").toString(), QString("[]"));
  EXPECT_NEAR(columnValue(m.columns("2.50"), "surface_brute").toDouble(), 12.0, 1e-9);
  m.correctMeasures();
  EXPECT_EQ(m.calculation().totalBrute, 0.0);  // the current zone counts on its result only
  TriangulationModel empty;
  EXPECT_EQ(columnValue(empty.columns("2.50"), "points_triangulation").toString(), QString("[]"));
}

TEST(TriangulationModel, ReopenedRoomComesBackAsSaved) {
  TriangulationModel first;
  measureRectangle(first, 4, 3.1);
  first.zoneSupplementaire();
  measureRectangle(first, 2.7, 3);
  first.zoneSupplementaire();
  measureRectangle(first, 2, 2.5);
  first.ajustement = "0,35";
  first.mode = "retrancher";
  first.notes = "Placard";
  SqlRow saved = rowOf(first.columns("2.50"));
  // The name is not among the model's columns, so the row needs it added.
  saved.names.push_back("nom");
  saved.values.push_back("Séjour");

  TriangulationModel again;
  again.load(saved);
  EXPECT_EQ(again.step(), Step::Resultat);
  EXPECT_EQ(again.zones().size(), 2);
  EXPECT_EQ(again.nom, QString("Séjour"));
  EXPECT_EQ(again.ajustement, QString("0.35"));
  EXPECT_EQ(again.mode, QString("retrancher"));
  EXPECT_EQ(again.flags, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_NEAR(again.currentSurface(), 5.0, 1e-9);
  EXPECT_TRUE(again.closed());
  EXPECT_EQ(again.measures().size(), 5);
  const ColumnValues resaved = again.columns("2.50");
  // The comparison is exact, JSON text included: opening and saving again must not let the figures
  // drift.
  for (const char* column : {"surface_brute", "surface_nette", "parties_json", "points_triangulation"})
    EXPECT_EQ(columnValue(resaved, column), saved.value(column)) << column;

  // Measuring again from the lengths read off the stored outline gives the same room.
  again.correctMeasures();
  // Correcting reopens the last measure, already filled in, so accepting it as it stands is enough
  // to rebuild.
  EXPECT_EQ(again.measureHeader(), QString("Mesure 5 / 5 — segment BD (diagonale)"));
  EXPECT_FALSE(again.nextMeasure(again.measures().last().value));
  EXPECT_EQ(again.step(), Step::Resultat);
  EXPECT_EQ(shown(again.calculation().totalBrute), shown(saved.value("surface_brute").toDouble()));
  EXPECT_EQ(again.measures()[0].value, QString("2.0"));

  // Set the last zone aside and measure another: every zone is kept.
  again.zoneSupplementaire();
  EXPECT_EQ(again.zones().size(), 3);
  measureRectangle(again, 1, 1);
  // The 25.5 already there plus the new 1 × 1 zone.
  EXPECT_EQ(shown(again.calculation().totalBrute), QString("26.50 m²"));
}

TEST(TriangulationModel, UnreadablePointsOpenOnTheSketch) {
  // A lone point without a label, text that isn't JSON, and numbers instead of points: none gives
  // an outline, but the other columns must still load.
  for (const char* points : {"[{\"x\":1,\"y\":2}]", "not json", "[1,2,3]"}) {
    SqlRow row;
    row.names = {"nom", "points_triangulation", "surface_brute", "inclure_habitable", "inclure_carrez", "retranchement"};
    row.values = {"Cuisine", points, 9.0, 0, 1, 2.0};
    TriangulationModel m;
    m.load(row);
    EXPECT_EQ(m.step(), Step::Croquis) << points;
    EXPECT_EQ(m.nom, QString("Cuisine"));
    EXPECT_FALSE(m.flags[0]);
    EXPECT_TRUE(m.flags[1]);
    EXPECT_EQ(m.ajustement, QString("2.0"));
  }
}
