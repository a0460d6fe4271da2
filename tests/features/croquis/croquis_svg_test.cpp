/*
 * Checks sketch rendering from the smallest piece outwards: the exact markup of single
 * annotations, the view box and line layout of one block, the choice of sketches for a layer, and
 * last a block parsed as XML and painted to an image. Two small builders supply annotations and
 * rows in memory, and the tests share no state, so their order is free. Markup is mostly compared
 * character by character, so a change in number format, attribute order or escaping fails here.
 */
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <set>

#include "features/croquis/croquis_svg.h"

namespace {

// Builds an annotation from its layer, its type and its drawing values. The id derives from the
// type alone, so two elements of one type get the same id.
Annotation element(const QString& layer, const QString& type, Json data) {
  Annotation a;
  a.id = "id-" + type;
  a.diagType = layer;
  a.typeElement = type;
  a.data = std::move(data);
  return a;
}

// The names and values lists run in parallel: the position of a name is the position of its value,
// so both must change together.
SqlRow sketchRow(const QString& id, const QString& titre) {
  SqlRow row;
  row.names = {"id", "titre"};
  row.values = {id, titre};
  return row;
}

// Defaults show up where a key is left out: a MARKER without "r" gets radius 8.0, and a PATH
// without "strokeWidth" gets 3.0. Label positions are derived: the first marker's text sits at cy
// + r + 14 = 60 + 8 + 14 = 82, and the AMIANTE symbol's at y2 - 8 = 4 - 8 = -4. A door's leaf is
// its opening turned a quarter: (40,0) becomes (0,40), so the leaf ends at (100,140). A double
// door halves the opening, 40 / 2 = 20, and its two arcs start from the middle with opposite sweep
// flags.
TEST(CroquisSvgTest, ElementMarkup) {
  // Adjacent literals join without a separator, so the shapes of one element must follow each
  // other with no newline. The raw strings need the x delimiter because values such as
  // rotate(90.0) put a parenthesis right before a quote, which would end a plain raw string.
  const struct {
    Annotation a;
    const char* svg;
  } cases[] = {
      {element("BASE", "DOOR", {{"x1", 100}, {"y1", 100}, {"x2", 140}, {"y2", 100}}),
       R"x(<line x1="100.0" y1="100.0" x2="140.0" y2="100.0" stroke="#ffffff" stroke-width="7"/>)x"
       R"x(<line x1="100.0" y1="100.0" x2="100.0" y2="140.0" stroke="#000000" stroke-width="2"/>)x"
       R"x(<path d="M140.0,100.0 A40.0,40.0 0 0,1 100.0,140.0" fill="none" stroke="#000000" stroke-width="2" stroke-dasharray="4,4"/>)x"},
      {element("BASE", "MARKER", {{"cx", 50}, {"cy", 60}, {"label", "P<1>"}}),
       R"x(<circle cx="50.0" cy="60.0" r="8.0" fill="#EF4444" stroke="#ffffff" stroke-width="2"/>)x"
       R"x(<text x="50.0" y="82.0" font-size="12" font-weight="bold" text-anchor="middle" fill="#EF4444">P&lt;1&gt;</text>)x"},
      {element("BASE", "MARKER", {{"cx", 1.5}, {"cy", 0}, {"r", 2}}),
       R"x(<circle cx="1.5" cy="0.0" r="2.0" fill="#EF4444" stroke="#ffffff" stroke-width="2"/>)x"
       R"x(<text x="1.5" y="16.0" font-size="12" font-weight="bold" text-anchor="middle" fill="#EF4444"></text>)x"},
      {element("BASE", "PATH",
               {{"d", "M0,0 L10,0"}, {"strokeWidth", 5}, {"pattern", "DASHED"}, {"hatchType", "CROSS"},
                {"hatchColor", "#1E4D8C"}}),
       R"x(<path d="M0,0 L10,0" fill="url(#CROSS_1E4D8C)" stroke="#000000" stroke-width="5.0" stroke-linecap="round" stroke-linejoin="round" stroke-dasharray="8,5"/>)x"},
      {element("BASE", "PATH", {{"d", "M0,0 L1,1"}, {"stroke", "transparent"}, {"pattern", "BRICK"}}),
       R"x(<path d="M0,0 L1,1" fill="none" stroke="none" stroke-width="3.0" stroke-linecap="round" stroke-linejoin="round"/>)x"},
      {element("BASE", "RECTANGLE",
               {{"x", 10}, {"y", 20.25}, {"w", 100}, {"h", 0.1}, {"strokeColor", "transparent"},
                {"hatchType", "NONE"}}),
       R"x(<rect x="10.0" y="20.25" width="100.0" height="0.1" fill="none" stroke="none" stroke-width="3.0"/>)x"},
      {element("BASE", "WINDOW", {{"x1", 0}, {"y1", 0}, {"x2", 0}, {"y2", 30}}),
       R"x(<line x1="0.0" y1="0.0" x2="0.0" y2="30.0" stroke="#ffffff" stroke-width="14"/>)x"
       R"x(<line x1="0.0" y1="0.0" x2="0.0" y2="30.0" stroke="#000000" stroke-width="12"/>)x"
       R"x(<line x1="0.0" y1="0.0" x2="0.0" y2="30.0" stroke="#ffffff" stroke-width="4"/>)x"},
      {element("BASE", "DOUBLE_DOOR", {{"x1", 0}, {"y1", 0}, {"x2", 40}, {"y2", 0}}),
       R"x(<line x1="0.0" y1="0.0" x2="40.0" y2="0.0" stroke="#ffffff" stroke-width="7"/>)x"
       R"x(<line x1="0.0" y1="0.0" x2="0.0" y2="20.0" stroke="#000000" stroke-width="2"/>)x"
       R"x(<line x1="40.0" y1="0.0" x2="40.0" y2="20.0" stroke="#000000" stroke-width="2"/>)x"
       R"x(<path d="M20.0,0.0 A20.0,20.0 0 0,1 0.0,20.0" fill="none" stroke="#000000" stroke-width="2" stroke-dasharray="4,4"/>)x"
       R"x(<path d="M20.0,0.0 A20.0,20.0 0 0,0 40.0,20.0" fill="none" stroke="#000000" stroke-width="2" stroke-dasharray="4,4"/>)x"},
      {element("BASE", "TEXT", {{"x", 5}, {"y", 6}, {"text", "Salle & bain"}}),
       R"x(<text x="5.0" y="6.0" font-size="14" font-weight="bold" text-anchor="middle" fill="#111827">Salle &amp; bain</text>)x"},
      {element("BASE", "SYMBOL", {{"label", "WC"}, {"x", 10}, {"y", 20}, {"rotation", 90}, {"scaleX", 3}}),
       R"x(<g transform="translate(10.0,20.0) rotate(90.0)"><circle r="9" fill="none" stroke="#F59E0B" stroke-width="2"/>)x"
       R"x(<text y="24" font-size="9" text-anchor="middle" fill="#F59E0B">WC</text></g>)x"},
      {element("AMIANTE", "SYMBOL",
               {{"label", "AmiantePrelevement"}, {"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"textValue", "A1"}}),
       R"x(<line x1="1.0" y1="2.0" x2="3.0" y2="4.0" stroke="#EF4444" stroke-width="1.5" stroke-dasharray="3,3"/>)x"
       R"x(<circle cx="1.0" cy="2.0" r="3" fill="#EF4444"/>)x"
       R"x(<text x="3.0" y="-4.0" font-size="11" font-weight="bold" text-anchor="middle" fill="#EF4444">A1</text>)x"},
      {element("BASE", "TEXT", {{"x", 0}, {"y", 0}, {"color", "#000\" onload=\"x"}}),
       R"x(<text x="0.0" y="0.0" font-size="14" font-weight="bold" text-anchor="middle" fill="#000&quot; onload=&quot;x"></text>)x"},
      {element("BASE", "AUTRE", {{"x", 0}}), ""},
  };
  // Expecting rather than asserting lets the remaining rows run after a mismatch, and the type
  // name tells which row failed. The last row pins that an unknown type yields an empty string;
  // the colour row before it pins that quotes inside an attribute value become entities and cannot
  // close the attribute.
  for (const auto& c : cases) EXPECT_EQ(renderAnnotationSvg(c.a).toStdString(), c.svg) << c.a.typeElement.toStdString();
}

// An empty path gives no bounds, so a default area of 794 by 1123 from the origin applies. Its
// margin is 0.08 × 1123 + 20 = 109.84, and the width is 794 + 2 × 109.84 = 1013.68. The long
// decimals are the unrounded double results, so even reordering the arithmetic can break this
// comparison.
TEST(CroquisSvgTest, ViewBoxOfASketchWithoutBounds) {
  const QString html = renderCroquisSvgHtml("Vide", {element("BASE", "PATH", {{"d", ""}})}, "GAZ");
  EXPECT_TRUE(html.contains(R"x(viewBox="-109.84 -109.84 1013.6800000000001 1342.6799999999998")x")) << html.left(300).toStdString();
}

// Pins each line's place in the block: three opening lines, the defs tag, 21 patterns at indexes 4
// to 24, the closing defs tag, one line for the single element, then two closing tags, 29 in all.
TEST(CroquisSvgTest, BlockLayout) {
  const QString html = renderCroquisSvgHtml(
      "RDC", {element("BASE", "RECTANGLE", {{"x", 0}, {"y", 0}, {"w", 100}, {"h", 50}})}, "GAZ");
  const QStringList lines = html.split('\n');
  // Must stop the test on failure, because the fixed indexes below would run past the end of a
  // shorter list.
  ASSERT_EQ(lines.size(), 29);
  EXPECT_EQ(lines[0], R"x(<div style="page-break-inside:avoid;margin-top:14px">)x");
  EXPECT_EQ(lines[1], R"x(<p style="font-weight:700;font-size:10pt;margin-bottom:4px">RDC</p>)x");
  // Margin 0.08 × 100 + 20 = 28.
  EXPECT_EQ(lines[2], R"x(<svg viewBox="-28.0 -28.0 156.0 106.0" width="700" height="500" preserveAspectRatio="xMidYMid meet" style="border:1px solid #dde;border-radius:6px;background:#fff">)x");
  EXPECT_EQ(lines[3], "<defs>");
  EXPECT_EQ(lines[4], R"x(<pattern id="DIAGONAL_RIGHT_EF4444" width="10" height="10" patternUnits="userSpaceOnUse"><path d="M0,10 L10,0" stroke="#EF4444" stroke-width="1.5"/></pattern>)x");
  // Splitting a pattern line at its quotes makes field 1 the text between the first two, which is
  // the id as long as id stays the first attribute. Seven colours times three hatch types give the
  // 21 ids, and their order is compared too.
  QStringList ids;
  for (int i = 4; i < 25; ++i) ids << lines[i].section('"', 1, 1);
  EXPECT_EQ(ids, QString("DIAGONAL_RIGHT_EF4444 DIAGONAL_LEFT_EF4444 CROSS_EF4444 DIAGONAL_RIGHT_000000 "
                         "DIAGONAL_LEFT_000000 CROSS_000000 DIAGONAL_RIGHT_1E4D8C DIAGONAL_RIGHT_F59E0B "
                         "DIAGONAL_RIGHT_15803D DIAGONAL_RIGHT_0EA5E9 DIAGONAL_RIGHT_DC2626 DIAGONAL_LEFT_DC2626 "
                         "CROSS_DC2626 DIAGONAL_LEFT_1E4D8C CROSS_1E4D8C DIAGONAL_LEFT_F59E0B CROSS_F59E0B "
                         "DIAGONAL_LEFT_15803D CROSS_15803D DIAGONAL_LEFT_0EA5E9 CROSS_0EA5E9")
                     .split(' '));
  // Index 18 is the fifteenth pattern, CROSS_1E4D8C; a cross is both diagonals drawn in one path.
  EXPECT_TRUE(lines[18].contains(R"x(d="M0,10 L10,0 M0,0 L10,10" stroke="#1E4D8C")x"));
  EXPECT_EQ(lines[25], "</defs>");
  EXPECT_TRUE(lines[26].startsWith("<rect "));
  EXPECT_EQ(lines[27], "</svg>");
  EXPECT_EQ(lines[28], "</div>");
  // The block ends without a trailing newline, which would otherwise add an empty thirtieth entry
  // to the split.
  EXPECT_TRUE(html.endsWith("</svg>\n</div>"));
}

// BASE elements count for every layer tried here, while other elements count only for their own.
// The "vide" row has no entry in the map and must be dropped just like a sketch with nothing to
// show.
TEST(CroquisSvgTest, SectionKeepsOnlySketchesShowingTheLayer) {
  QHash<QString, QList<Annotation>> byId;
  byId["plomb"] = {element("PLOMB", "MARKER", {{"cx", 1}, {"cy", 1}})};
  byId["base"] = {element("BASE", "TEXT", {{"x", 1}, {"y", 1}, {"text", "Séjour"}}),
                  element("ELEC", "MARKER", {{"cx", 600}, {"cy", 600}, {"label", "E1"}})};
  const std::vector<SqlRow> rows{sketchRow("plomb", "Sous-sol"), sketchRow("base", "Plan \"RDC\" <1>"),
                                 sketchRow("vide", "Sans éléments")};

  const QString gaz = renderAllCroquisHtml(rows, byId, "GAZ");
  EXPECT_TRUE(gaz.startsWith("<div class=\"section-title\">Plans et Croquis</div>\n<div style="));
  EXPECT_FALSE(gaz.contains("Sous-sol"));
  EXPECT_FALSE(gaz.contains("Sans éléments"));
  EXPECT_TRUE(gaz.contains(">Plan &quot;RDC&quot; &lt;1&gt;</p>"));
  EXPECT_FALSE(gaz.contains("E1")) << "elements of another layer stay out";
  EXPECT_EQ(gaz.count("<svg "), 1);

  // For PLOMB both sketches qualify, and they keep the order of the rows, not that of the hash.
  const QString plomb = renderAllCroquisHtml(rows, byId, "PLOMB");
  EXPECT_LT(plomb.indexOf("Sous-sol"), plomb.indexOf("Plan &quot;"));
  EXPECT_EQ(plomb.count("<svg "), 2);

  // With no sketch left, the result is fully empty: the section title must not appear on its own.
  EXPECT_EQ(renderAllCroquisHtml({sketchRow("plomb", "Sous-sol")}, byId, "GAZ"), "");
  EXPECT_EQ(renderAllCroquisHtml({}, byId, "ELEC"), "");
}

// The block read back as XML and drawn by an SVG renderer.
TEST(CroquisSvgTest, BlockParsesAndDraws) {
  const QList<Annotation> elements{
      element("BASE", "RECTANGLE",
              {{"x", 100}, {"y", 100}, {"w", 200}, {"h", 100}, {"hatchType", "CROSS"}, {"hatchColor", "#1E4D8C"}}),
      element("AMIANTE", "SYMBOL",
              {{"label", "AmiantePrelevement"}, {"x1", 150}, {"y1", 150}, {"x2", 700}, {"y2", 900},
               {"textValue", "Pr\xc3\xa9l\xc3\xa8vement 1"}}),
      element("AMIANTE", "MARKER", {{"cx", 200}, {"cy", 150}, {"label", "P1 & P2"}}),
  };
  const QString html = renderCroquisSvgHtml("Étage \"1\" & <combles>", elements, "AMIANTE");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(html.toStdString().c_str())) << html.toStdString();
  // pugixml returns an empty node for a missing child, so the chain needs no check at each step
  // and the assertion below covers all of it.
  const pugi::xml_node svg = doc.child("div").child("svg");
  ASSERT_TRUE(svg);
  // Reading the title back through the parser undoes the entities, so this fails if escaping is
  // missing or applied twice.
  EXPECT_STREQ(doc.child("div").child("p").child_value(), "Étage \"1\" & <combles>");

  std::set<std::string> patterns;
  for (const auto& p : svg.child("defs").children("pattern")) patterns.insert(p.attribute("id").value());
  EXPECT_EQ(patterns.size(), 21u);
  // The fill refers to a pattern by id, so the same id must also exist among the defs, or the
  // hatch would have no definition to point to.
  EXPECT_STREQ(svg.child("rect").attribute("fill").value(), "url(#CROSS_1E4D8C)");
  EXPECT_TRUE(patterns.count("CROSS_1E4D8C"));

  // The view box holds the far sample pin: union (100,100)-(700,900), margin 0.08 × 800 + 20 = 84.
  double x, y, w, h;
  ASSERT_EQ(std::sscanf(svg.attribute("viewBox").value(), "%lf %lf %lf %lf", &x, &y, &w, &h), 4);
  EXPECT_DOUBLE_EQ(x, 16);
  EXPECT_DOUBLE_EQ(y, 16);
  EXPECT_DOUBLE_EQ(x + w, 784);
  EXPECT_DOUBLE_EQ(y + h, 984);

  // Only the svg element goes to the renderer, without the surrounding div; the 6 is the length of
  // the closing tag.
  const int open = html.indexOf("<svg"), close = html.indexOf("</svg>") + 6;
  QSvgRenderer renderer(html.mid(open, close - open).toUtf8());
  ASSERT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.viewBoxF(), QRectF(16, 16, 768, 968));
  QImage img(768, 968, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  renderer.render(&p, QRectF(0, 0, 768, 968));
  p.end();
  // One image pixel per page pixel: the room's top-left corner at (84, 84), its outline black.
  const QRgb corner = img.pixel(84 + 100, 84);
  // Image point (184, 84) is page point (200, 100), on the room's top edge, where the default
  // 3-wide stroke covers y 98.5 to 101.5. White would sum to 765, so a sum below 150 proves a dark
  // line.
  EXPECT_LT(qRed(corner) + qGreen(corner) + qBlue(corner), 150);
  // Qt's SVG renderer knows no patterns (browsers do): check the marker's disc instead.
  const QRgb marker = img.pixel(200 - 16, 150 - 16);
  // Page point (200, 150) is the disc's centre. Its fill #EF4444 has red 239 and green 68, so the
  // low green rules out the white background, whose red is also high.
  EXPECT_GT(qRed(marker), 200);
  EXPECT_LT(qGreen(marker), 100);
}

}  // namespace
