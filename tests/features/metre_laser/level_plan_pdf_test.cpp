/*
 * Follows a level's plan from wall geometry to a printed PDF. Rooms are given as rows like those
 * of the database, with optional placements. The wall tests check the outer faces and which walls
 * two rooms share. The HTML tests then search the generated table, page and SVG for exact
 * fragments and parse the markup as XML. The export tests run the whole path with a fake file
 * sharer, once with a real browser, and read the PDF back with command-line tools.
 */
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "features/metre_laser/assembly_geometry.h"
#include "features/metre_laser/level_plan_pdf.h"
#include "features/metre_laser/metre_repository.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "support/program_output.h"
#include "support/real_converters.h"
#include "support/wait_for.h"

namespace {

MetreVertices box(double x, double z, double w, double h) { return {{x, z}, {x + w, z}, {x + w, z + h}, {x, z + h}}; }

// The area and perimeter are passed in and not derived from the outline, so a row can have figures
// but no readable vertices. The ceiling height may be an empty QVariant, and closed is 0 or 1.
QVariantMap planRow(const QString& id, const QString& nom, const MetreVertices& v, double surface, double perimetre,
                    QVariant hsp = 2.5, int closed = 1) {
  return {{"id", id},           {"nom", nom},     {"vertices_json", MetreRepository::encodeVertices(v)},
          {"surface_sol", surface}, {"perimetre", perimetre}, {"hauteur_sous_plafond", hsp},
          {"closed", closed}};
}

MetreVertices reversed(MetreVertices v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// Reads to the end so that an error anywhere is seen, including tags left open. Named HTML
// entities that XML does not define count as errors too.
bool wellFormed(const QString& xml) {
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) reader.readNext();
  return !reader.hasError();
}

RoomPlacement moved(const QString& id, double x, double z) {
  RoomPlacement p;
  p.pieceId = id;
  p.translateX = x;
  p.translateZ = z;
  return p;
}

TEST(LevelPlanWallsTest, TheOuterFaceEnclosesTheRoomWhicheverWayItTurns) {
  const MetreVertices lShape{{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};
  for (const MetreVertices& room : {box(0, 0, 4, 3), reversed(box(0, 0, 4, 3)), lShape, reversed(lShape)}) {
    const MiteredWalls walls = computeMiteredOffset(room);
    // The inner face is the room's outline unchanged, with no reordering of reversed rooms; the
    // outer one matches it vertex for vertex.
    EXPECT_EQ(walls.inner, room);
    ASSERT_EQ(walls.outer.size(), room.size());
    for (const QPointF& p : room) EXPECT_TRUE(pointInPolygon(p, walls.outer));
    for (const QPointF& p : walls.outer) EXPECT_FALSE(pointInPolygon(p, room));
  }
  // Right-angled corners are mitered: 0.2 m out along both walls.
  const MiteredWalls rect = computeMiteredOffset(box(0, 0, 4, 3));
  EXPECT_NEAR(rect.outer[1].x(), 4.2, 1e-12);
  EXPECT_NEAR(rect.outer[1].y(), -0.2, 1e-12);
  // A wall of no thickness keeps its outer face on the room's wall.
  const MiteredWalls partition = computeMiteredOffset(box(0, 0, 4, 3), {0.2, 0, 0.2, 0.2});
  EXPECT_NEAR(partition.outer[1].x(), 4, 1e-12);
  EXPECT_NEAR(partition.outer[2].x(), 4, 1e-12);
  EXPECT_NEAR(partition.outer[2].y(), 3.2, 1e-12);
  // A straight run through a vertex moves it along the next wall's normal.
  const MiteredWalls straight = computeMiteredOffset({{0, 0}, {2, 0}, {4, 0}, {4, 3}, {0, 3}});
  EXPECT_NEAR(straight.outer[1].x(), 2, 1e-12);
  EXPECT_NEAR(straight.outer[1].y(), -0.2, 1e-12);
}

TEST(LevelPlanWallsTest, WallsAreSharedWhenOnOneLineAndOverlappingByTenCentimetres) {
  const QPointF a1(0, 0), a2(4, 0);
  // Gives a wall of 0.5 m starting on the first one, at about 8.1° for a cosine of 0.99 and 14.1°
  // for 0.97. It is short enough for its far end to stay within 0.25 m of the line, so the angle
  // alone decides.
  const auto tilted = [](double cosine) {
    const double s = std::sqrt(1 - cosine * cosine);
    return std::pair{QPointF(1, 0), QPointF(1 + 0.5 * cosine, 0.5 * s)};
  };
  // The pairs sit on either side of each limit: 4 - 3.9 leaves 0.10 m of overlap, 4 - 3.91 leaves
  // 0.09. An offset of 0.25 m is still accepted.
  const struct {
    const char* what;
    QPointF b1, b2;
    bool shared;
  } cases[] = {
      {"overlap 0.10", {3.9, 0}, {6, 0}, true},
      {"overlap 0.10, reversed", {6, 0}, {3.9, 0}, true},
      {"overlap 0.09", {3.91, 0}, {6, 0}, false},
      {"inside, 0.25 m off the line", {1, 0.25}, {3, 0.25}, true},
      {"0.26 m off the line", {1, 0.26}, {3, 0.26}, false},
      {"cosine 0.99", tilted(0.99).first, tilted(0.99).second, true},
      {"cosine 0.97", tilted(0.97).first, tilted(0.97).second, false},
      {"too short", {1, 0}, {1.009, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(wallsCollinearAndOverlap(a1, a2, c.b1, c.b2), c.shared) << c.what;
  // The first wall can be the one that is too short as well; at 5 mm it gives no reliable
  // direction.
  EXPECT_FALSE(wallsCollinearAndOverlap({0, 0}, {0.005, 0}, {0, 0}, {4, 0}));
}

TEST(LevelPlanWallsTest, APartitionIsDrawnOnceAndUnplacedRoomsStandInARow) {
  const QList<QVariantMap> rows{planRow("a", "Séjour", box(0, 0, 4, 3), 12, 14),
                                planRow("b", "Chambre", box(0, 0, 4, 3), 12, 14)};
  // B's left wall lies on A's right wall at x = 4. Moved down by 2.9, it shares z from 2.9 to 3,
  // which is 0.10 m; at 2.91 the overlap is 0.09 and both walls are kept.
  for (const auto& c : {std::pair{2.9, true}, std::pair{2.91, false}}) {
    const QHash<QString, RoomPlacement> placed{{"a", moved("a", 0, 0)}, {"b", moved("b", 4, c.first)}};
    const auto thicknesses = assembledWallThicknesses(assembledPolygons(rows, placed));
    EXPECT_EQ(thicknesses[0], (QList<double>{0.2, 0.2, 0.2, 0.2})) << c.first;
    // The later room gives up its wall and the earlier keeps its full thickness, so the partition
    // is not drawn twice.
    EXPECT_EQ(thicknesses[1], (QList<double>{0.2, 0.2, 0.2, c.second ? 0.0 : 0.2})) << c.first;
  }
  // Without an assembly: from x = 1 m, 1 m apart, tops at z = 0.
  const auto row = assembledPolygons({rows[0], planRow("c", "Bureau", box(2, 5, 3, 2), 6, 10)}, {});
  EXPECT_EQ(QPolygonF(row[0]).boundingRect(), QRectF(1, 0, 4, 3));
  EXPECT_EQ(QPolygonF(row[1]).boundingRect(), QRectF(6, 0, 3, 2));
  // After placed rooms, unplaced ones start 1 m to the right of them.
  const auto after = assembledPolygons({rows[0], rows[1]}, {{"a", moved("a", 10, 0)}});
  EXPECT_EQ(QPolygonF(after[1]).boundingRect(), QRectF(15, 0, 4, 3));
}

TEST(LevelPlanHtmlTest, SurfaceTableCountsUsableRoomsOnly) {
  const QString table = buildSurfaceTable({planRow("a", "Séjour", box(0, 0, 4, 3), 12, 14),
                                           planRow("b", "A&B <1>", box(0, 0, 2, 2), 4, 8, QVariant()),
                                           planRow("c", "Ouverte", box(0, 0, 2, 2), 4, 8, 2.5, 0),
                                           planRow("d", "Illisible", {}, 4, 8)});
  // The volume is the area times the ceiling height: 12 × 2.50 = 30.
  EXPECT_TRUE(table.contains("<tr><td>Séjour</td><td>12.00</td><td>14.00</td><td>2.50</td><td>30.00</td></tr>"));
  // A row without a height is counted at 2.50 m, and markup characters in names are escaped.
  EXPECT_TRUE(table.contains("<tr><td>A&amp;B &lt;1&gt;</td><td>4.00</td><td>8.00</td><td>2.50</td><td>10.00</td></tr>"));
  // The total adds the first two rows, 12 + 4 and 30 + 10; the open room and the one without
  // vertices do not count.
  EXPECT_TRUE(table.contains("<td>Total</td><td>16.00</td><td></td><td></td><td>40.00</td>"));
  EXPECT_FALSE(table.contains("Ouverte"));
  EXPECT_FALSE(table.contains("Illisible"));
  EXPECT_TRUE(table.contains("<th>Volume (m³)</th>"));
}

TEST(LevelPlanHtmlTest, DocumentHasThePlanTwoRoomsAPageAndTheTable) {
  MetrePdfData data;
  data.niveauNom = "Étage <2>";
  data.missionReference = "R&D<1>";
  // Three closed rooms fill two pages, two and then one. The open one gets no card.
  data.pieces = {planRow("a-1", "Séjour", box(0, 0, 4, 3), 12, 14), planRow("b", "Chambre", box(0, 0, 3, 3), 9, 12),
                 planRow("c", "Bureau", box(0, 0, 2, 3), 6, 10), planRow("d", "Ouverte", box(0, 0, 2, 2), 4, 8, 2.5, 0)};
  const QString html = buildNiveauPlanHtml(data, QDate(2026, 3, 5));
  EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
  EXPECT_TRUE(html.endsWith("</body></html>"));
  EXPECT_TRUE(html.contains("size: A3 landscape"));
  EXPECT_TRUE(html.contains("<h1>Plan d'étage assemblé — Étage &lt;2&gt;</h1>"));
  EXPECT_TRUE(html.contains("<div class=\"meta\">Mission R&amp;D&lt;1&gt; · 05/03/2026 · "
                            "<em>Pièces non assemblées — disposition automatique côte à côte</em></div>"));
  EXPECT_EQ(html.count("class=\"pieceList\""), 2);
  EXPECT_EQ(html.count("class=\"pieceCard\""), 3);
  EXPECT_TRUE(html.contains("<div class=\"pieceMeta\">12.00 m² · 14.00 m · HSP 2.50 m</div>"));
  EXPECT_TRUE(html.contains("<div class=\"page last\"><h2>Tableau des surfaces — Étage &lt;2&gt;</h2>"));
  EXPECT_TRUE(html.contains("Plan généré par Tarvelinko — Module Métré Laser. Mesures issues de saisie progressive "
                            "au lasermètre."));
  EXPECT_FALSE(html.contains("Ouverte"));
  const qsizetype body = html.indexOf("<body>");
  // The slice runs from the opening body tag through the closing one, whose length is the 7 added,
  // and is parsed as a document with a single root.
  EXPECT_TRUE(wellFormed(html.mid(body, html.indexOf("</body>") + 7 - body)));

  // The notice must be absent while the closed rooms can be read.
  EXPECT_FALSE(html.contains("illisibles"));

  // A closed room whose outline cannot be read is left out of the drawings and the table,
  // and said so under the plan and under the table.
  data.pieces << planRow("e", "Cave & cellier", {}, 30, 22);
  // Counted twice because the notice stands in two places; the name is escaped there as well.
  const QString unreadable = buildNiveauPlanHtml(data, QDate(2026, 3, 5));
  EXPECT_EQ(unreadable.count("Pièces non comptées dans les surfaces :<br/>« Cave &amp; cellier » non dessinée — "
                             "Contour illisible : moins de 3 angles.</div>"),
            2);
  EXPECT_EQ(unreadable.count("class=\"pieceCard\""), 3);
  // 12 + 9 + 6 = 27: the 30 m² stated by the unreadable row is not added.
  EXPECT_TRUE(unreadable.contains("<td>Total</td><td>27.00</td>"));
  const qsizetype start = unreadable.indexOf("<body>");
  EXPECT_TRUE(wellFormed(unreadable.mid(start, unreadable.indexOf("</body>") + 7 - start)));
  // Back to the readable rooms, so that the next checks are about the placement and the reference.
  data.pieces.removeLast();

  // With an assembly the note goes, and without a reference so does the mission.
  data.placements.insert("a-1", moved("a-1", 0, 0));
  data.missionReference.clear();
  const QString placed = buildNiveauPlanHtml(data, QDate(2026, 3, 5));
  EXPECT_TRUE(placed.contains("<div class=\"meta\">05/03/2026</div>"));
}

TEST(LevelPlanHtmlTest, RoomDrawingIsMillimetreSvgWithHatchedWallsAndDimensions) {
  // The id has a dash and an underscore, which the pattern's id drops: a-b_12 gives pab12. The
  // fill must refer to exactly that id or the hatching is lost.
  const QString svg = buildPieceSvg(planRow("a-b_12", "Séjour & co", box(0, 0, 4, 3), 12, 14), 133.5, 160);
  EXPECT_TRUE(svg.startsWith("<svg width=\"133.5mm\" height=\"160mm\" viewBox=\"0 0 133.5 160\" "
                             "xmlns=\"http://www.w3.org/2000/svg\">"));
  EXPECT_TRUE(wellFormed(svg));
  EXPECT_TRUE(svg.contains("<pattern id=\"wallHatch_pab12\" width=\"1.2\" height=\"1.2\" "
                           "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"));
  EXPECT_TRUE(svg.contains("fill=\"url(#wallHatch_pab12)\" fill-rule=\"evenodd\""));
  EXPECT_EQ(svg.count("<polygon "), 2);
  EXPECT_TRUE(svg.contains("stroke-width=\"0.40\" stroke-linejoin=\"miter\" stroke-miterlimit=\"3\""));
  // M1 and M4 are the first and last wall labels, so numbering starts at 1 and takes in the
  // closing wall.
  for (const char* text : {">M1<", ">M4<", ">4.00 m<", ">3.00 m<", ">Séjour &amp; co<", ">12.00 m²<"})
    EXPECT_TRUE(svg.contains(text)) << text;
  // Opposite walls are dimensioned separately.
  EXPECT_EQ(svg.count(">4.00 m<"), 2);
  // The band path: the outer face, then the room.
  static const QRegularExpression band(R"(<path d="M ([-\d.]+) ([-\d.]+) L [^Z]+Z M ([-\d.]+) ([-\d.]+) L [^Z]+Z")");
  const auto m = band.match(svg);
  ASSERT_TRUE(m.hasMatch());
  // The first corner of the outer face lies above and to the left of the room's first corner,
  // which shows that the band goes outward.
  EXPECT_LT(m.captured(1).toDouble(), m.captured(3).toDouble());
  EXPECT_LT(m.captured(2).toDouble(), m.captured(4).toDouble());
  // Every dimension reads upright.
  static const QRegularExpression angle(R"(rotate\((-?[\d.]+) )");
  // The loop visits each rotation in the drawing; beyond 90° either way a text would be upside
  // down.
  for (auto it = angle.globalMatch(svg); it.hasNext();) {
    const double a = it.next().captured(1).toDouble();
    EXPECT_TRUE(a >= -90 && a <= 90) << a;
  }

  const QString level = buildAssembledSvg({planRow("x", "Un", box(0, 0, 4, 3), 12, 14)}, {}, 277, 160);
  // The assembled drawing uses another prefix, so the same room's pattern in its own drawing has a
  // different id within one page.
  EXPECT_TRUE(level.contains("id=\"wallHatch_asmx\""));
  EXPECT_TRUE(wellFormed(level));
}

TEST(LevelPlanHtmlTest, FileNamesKeepLettersDigitsDashesAndUnderscores) {
  // Accented letters count as letters and stay. Each other character becomes one underscore, and
  // neighbours are not merged: the colon and space below give two.
  EXPECT_EQ(planFileSafeName("Étage 1/2"), QString("Étage_1_2"));
  EXPECT_EQ(planFileSafeName("R+1-b_c"), QString("R_1-b_c"));
  EXPECT_EQ(planFileSafeName("Sous-sol: cave"), QString("Sous-sol__cave"));
}

// Runs the export with a fake sharer registered in the platform. The fixture holds the same
// object, so a test can read the requests that the export made. The reset afterwards keeps the
// fake from reaching other tests.
class LevelPlanExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sharer = std::make_shared<FakeFileSharer>();
    Platform::setFileSharer(sharer);
  }
  void TearDown() override { Platform::reset(); }
  // Three closed rooms totalling 27 m², which makes four pages: the plan, two pages of rooms and
  // the table.
  MetrePdfData level() {
    MetrePdfData data;
    data.niveauNom = "Étage 1";
    data.missionReference = "MIS-1";
    data.pieces = {planRow("a", "Séjour", box(0, 0, 4, 3), 12, 14), planRow("b", "Chambre", box(0, 0, 3, 3), 9, 12),
                   planRow("c", "Bureau", box(0, 0, 2, 3), 6, 10)};
    return data;
  }
  // Runs the export to its end: the path written and the error.
  std::pair<QString, QString> run(const MetrePdfData& data, const QString& dir, int limitMs) {
    QWidget context;
    bool done = false;
    std::pair<QString, QString> out;
    // The result arrives through the callback, possibly after this call has returned, hence the
    // wait on done. If the limit runs out, the expectation fails and both strings are still empty.
    exportNiveauPlanPdf(data, &context, [&](const QString& path, const QString& error) {
      out = {path, error};
      done = true;
    }, dir);
    EXPECT_TRUE(waitFor([&] { return done; }, limitMs));
    return out;
  }
  std::shared_ptr<FakeFileSharer> sharer;
};

TEST_F(LevelPlanExportTest, WithoutAConverterTheExportFailsWithItsReason) {
  // Empty candidate lists and a search path that does not exist hide the converters installed on
  // the machine, so the result does not depend on it.
  ConversionSetup none;
  none.browsers = {};
  none.offices = {};
  none.officeSearchPath = QStringList{"/nonexistent/converters"};
  ConversionSetupScope scope(none);
  QTemporaryDir dir;
  const auto [path, error] = run(level(), dir.path(), 5000);
  EXPECT_TRUE(path.isEmpty());
  EXPECT_EQ(error, QString("Conversion HTML→PDF indisponible."));
  EXPECT_TRUE(sharer->requests.isEmpty());
  // A failed export leaves nothing in the folder, not even an intermediate file.
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(LevelPlanExportTest, ALevelBeyondTheRoomBoundIsRefusedWithItsReason) {
  // The loop repeats the first room until the level holds one more than the bound.
  MetrePdfData data = level();
  while (data.pieces.size() <= kMetreMaxRoomsPerLevel) data.pieces << data.pieces.first();
  QTemporaryDir dir;
  const auto [path, error] = run(data, dir.path(), 5000);
  EXPECT_TRUE(path.isEmpty());
  EXPECT_EQ(error, QString("Plan illisible : plus de 200 pièces sur ce niveau."));
  EXPECT_TRUE(sharer->requests.isEmpty());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(LevelPlanExportTest, ChromiumPrintsAnA3PlanThatIsHandedOver) {
  ConversionSetupScope installed{realConvertersSetup()};  // closes the kept browser after
  // Fatal, because a missing browser would otherwise show up as a confusing conversion error
  // further on.
  ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
  QTemporaryDir dir;
  const auto [path, error] = run(level(), dir.path(), kRealConversionWaitMs);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  // The level's name appears in its file-safe form, with the space as an underscore, followed by
  // thirteen digits.
  EXPECT_TRUE(QRegularExpression(R"(^Plan_Metre_Étage_1_\d{13}\.pdf$)").match(QFileInfo(path).fileName()).hasMatch())
      << path.toStdString();
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
  const QString info = programOutput("pdfinfo", {path});
  // A3 landscape, 1190.55 × 841.89 pt, within the browser's rounding to its own units.
  const auto size = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts \(A3\))").match(info);
  ASSERT_TRUE(size.hasMatch()) << info.toStdString();
  EXPECT_NEAR(size.captured(1).toDouble(), 1190.55, 1);
  EXPECT_NEAR(size.captured(2).toDouble(), 841.89, 1);
  // The page count catches an overflow: a room page or table that spills over adds a page without
  // changing the text.
  EXPECT_TRUE(info.contains(QRegularExpression(R"(Pages:\s+4\n)"))) << info.toStdString();
  // The dash sends the extracted text to standard output instead of a file.
  const QString text = programOutput("pdftotext", {path, "-"});
  for (const char* expected : {"Plan d'étage assemblé — Étage 1", "Mission MIS-1", "Tableau des surfaces", "Chambre",
                               "27.00", "4.00 m"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
  // Handed over exactly once; the size is asserted because the request is indexed next.
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(sharer->requests[0].path, path);
  EXPECT_EQ(sharer->requests[0].mimeType, QString("application/pdf"));
  // The subject has the level's name as typed, unlike the file name.
  EXPECT_EQ(sharer->requests[0].subject, QString("Plan métré — Étage 1"));
  // Only the PDF is left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

}  // namespace
