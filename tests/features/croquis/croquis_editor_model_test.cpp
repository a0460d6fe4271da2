#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include "data/db/drift_db.h"
#include "features/croquis/croquis_editor_model.h"
#include "features/croquis/croquis_repository.h"
#include "features/croquis/croquis_editor_harness.h"

namespace {

TEST(CroquisEditorModelTest, ContinuousWallClosesNearItsFirstPointAtTheZoom) {
  const QPointF a(100, 100), b(300, 100), c(300, 300);
  const struct {
    QList<QPointF> chain;
    QPointF tap;
    double zoom;
    const char* stored;  // nothing when the tap is appended
  } cases[] = {
      {{a, b, c}, a + QPointF(10, 0), 2, "M100,100 L300,100 L300,300 L100,100"},
      {{a, b, c}, a + QPointF(16, 0), 2, nullptr},  // 30 / 2 = 15
      {{a, b, c}, a + QPointF(29, 0), 1, "M100,100 L300,100 L300,300 L100,100"},
      {{a, b}, a + QPointF(20, 0), 1, "M100,100 L300,100 L100,100"},
      {{a}, a + QPointF(5, 0), 1, nullptr},
  };
  for (const auto& tc : cases) {
    CroquisEditorHarness h;
    CroquisEditorModel& m = h.open("BASE");
    m.gridSnap = false;
    m.setTool(EditorMode::wallCont);
    m.zoom = tc.zoom;
    for (const QPointF& p : tc.chain) m.tapUp(p);
    m.tapUp(tc.tap);
    const QList<Annotation> stored = h.stored();
    if (tc.stored) {
      ASSERT_EQ(stored.size(), 1) << tc.stored;
      EXPECT_EQ(stored[0].typeElement, "PATH");
      EXPECT_EQ(stored[0].s("d"), tc.stored);
      EXPECT_EQ(stored[0].s("stroke"), "#000000");
      EXPECT_DOUBLE_EQ(stored[0].d("strokeWidth"), 3);
      EXPECT_EQ(stored[0].s("pattern"), "SOLID");
      EXPECT_TRUE(m.chain().isEmpty());
    } else {
      EXPECT_TRUE(stored.isEmpty());
      EXPECT_EQ(m.chain().size(), tc.chain.size() + 1);
    }
  }
}

TEST(CroquisEditorModelTest, ChainEndsOpenOrIsAbandonedAndUndoTakesItsPointsFirst) {
  CroquisEditorHarness h;
  CroquisEditorModel& m = h.open("BASE");
  m.gridSnap = false;
  m.setTool(EditorMode::marker);
  m.tapUp({500, 500});
  m.setTool(EditorMode::wallCont);
  m.tapUp({100, 100});
  m.finishChainOpen();  // a single point stores nothing
  EXPECT_TRUE(m.chain().isEmpty());
  EXPECT_EQ(h.stored().size(), 1);

  for (QPointF p : {QPointF(100, 100), QPointF(200, 100), QPointF(200, 200)}) m.tapUp(p);
  m.undo();
  m.undo();
  EXPECT_EQ(m.chain(), QList<QPointF>{QPointF(100, 100)});
  EXPECT_EQ(h.stored().size(), 1) << "undo takes chain points before any element";
  m.tapUp({300, 100});
  m.finishChainOpen();
  ASSERT_EQ(h.stored().size(), 2);
  EXPECT_EQ(h.stored()[1].s("d"), "M100,100 L300,100") << "an open wall is not closed";

  m.tapUp({400, 400});
  m.abandonChain();
  EXPECT_TRUE(m.chain().isEmpty());
  m.tapUp({400, 400});
  m.setTool(EditorMode::wall);
  EXPECT_TRUE(m.chain().isEmpty()) << "another tool empties the chain";
  EXPECT_EQ(h.stored().size(), 2);
}

TEST(CroquisEditorModelTest, DragToolsCreateFromSixPagePixelsWithTheirData) {
  const struct {
    EditorMode tool;
    QPointF from, to;
    const char* type;  // nothing: too short
    const char* expected;
  } cases[] = {
      {EditorMode::wall, {100, 100}, {105.9, 100}, nullptr, ""},
      {EditorMode::wall, {100, 100}, {106, 100}, "PATH",
       R"({"stroke":"#1E4D8C","strokeWidth":5.0,"pattern":"DASHED","d":"M100,100 L106,100"})"},
      {EditorMode::rectangle, {300, 250}, {120, 100}, "RECTANGLE",
       R"({"x":120.0,"y":100.0,"w":180.0,"h":150.0,"stroke":"#1E4D8C","strokeWidth":5.0,"pattern":"DASHED",)"
       R"("fill":"none","hatchType":"NONE","hatchColor":"#000000"})"},
      {EditorMode::door, {10, 20}, {50, 20}, "DOOR",
       R"({"x1":10.0,"y1":20.0,"x2":50.0,"y2":20.0,"stroke":"#000000","strokeWidth":5})"},
      {EditorMode::doubleDoor, {10, 20}, {10, 80}, "DOUBLE_DOOR",
       R"({"x1":10.0,"y1":20.0,"x2":10.0,"y2":80.0,"stroke":"#000000","strokeWidth":5})"},
      {EditorMode::window, {10, 20}, {50, 20}, "WINDOW",
       R"({"x1":10.0,"y1":20.0,"x2":50.0,"y2":20.0,"stroke":"#000000","strokeWidth":8})"},
  };
  for (const auto& tc : cases) {
    CroquisEditorHarness h;
    CroquisEditorModel& m = h.open("BASE");
    m.gridSnap = false;
    m.penColor = QColor("#1E4D8C");
    m.penWidth = 5;
    m.penPattern = "DASHED";
    m.setTool(tc.tool);
    m.panStart(tc.from);
    m.panUpdate((tc.from + tc.to) / 2);
    m.panUpdate(tc.to);
    ASSERT_TRUE(m.previewAnnotation().has_value());
    EXPECT_EQ(m.previewAnnotation()->id, "_preview");
    m.panEnd();
    EXPECT_FALSE(m.previewAnnotation().has_value());
    const QList<Annotation> stored = h.stored();
    if (!tc.type) {
      EXPECT_TRUE(stored.isEmpty());
      continue;
    }
    ASSERT_EQ(stored.size(), 1) << tc.type;
    EXPECT_EQ(stored[0].typeElement, tc.type);
    EXPECT_EQ(stored[0].diagType, "BASE");
    EXPECT_EQ(QString::fromStdString(stored[0].data.dump()), tc.expected);
  }
}

TEST(CroquisEditorModelTest, UndoThreeRedoTwoGivesNewIdsInReverseOrder) {
  CroquisEditorHarness h;
  CroquisEditorModel& m = h.open("BASE");
  m.setTool(EditorMode::symbol);
  for (const char* s : {"WC", "VMC", "Douche"}) {
    m.symbol = s;
    m.tapUp({100, 100});
  }
  const QStringList firstIds{m.elements()[0].id, m.elements()[1].id, m.elements()[2].id};
  m.undo();
  m.undo();
  m.undo();
  EXPECT_TRUE(h.stored().isEmpty());
  EXPECT_EQ(m.redoCount(), 3);
  m.redo();
  m.redo();
  EXPECT_EQ(m.redoCount(), 1);
  const QList<Annotation> stored = h.stored();
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[0].s("label"), "WC");
  EXPECT_EQ(stored[1].s("label"), "VMC");
  for (const Annotation& a : stored) EXPECT_FALSE(firstIds.contains(a.id)) << "redo stores a new element";
  EXPECT_EQ(m.elements().size(), 2);

  m.tapUp({300, 300});
  EXPECT_EQ(m.redoCount(), 0) << "drawing empties the redo stack";
}

TEST(CroquisEditorModelTest, MarkersAreNumberedAndFilledPerLayer) {
  const struct {
    const char* layer;
    const char* fill;
  } cases[] = {{"AMIANTE", "#EF4444"}, {"BASE", "#111827"}, {"PLOMB", "#1E4D8C"}};
  for (const auto& tc : cases) {
    CroquisEditorHarness h;
    h.add("BASE", "MARKER", R"({"cx":700,"cy":1000,"r":8,"label":"P1"})");
    h.add("GAZ", "MARKER", R"({"cx":700,"cy":900,"r":8,"label":"P1"})");
    CroquisEditorModel& m = h.open(tc.layer);
    m.setTool(EditorMode::marker);
    for (double x : {100.0, 200.0, 300.0}) m.tapUp({x, 100});
    m.setTool(EditorMode::erase);
    m.tapUp({200, 100});
    m.setTool(EditorMode::marker);
    m.tapUp({400, 100});
    QStringList labels;
    for (const Annotation& a : h.stored())
      if (a.diagType == tc.layer && a.d("cy") == 100) {
        labels << a.s("label");
        EXPECT_EQ(a.s("fill"), tc.fill) << tc.layer;
        EXPECT_DOUBLE_EQ(a.d("r"), 8);
      }
    // The base marker counts only in the base layer.
    const QStringList expected = QString(tc.layer) == "BASE" ? QStringList{"P2", "P4", "P4"}
                                                             : QStringList{"P1", "P3", "P3"};
    EXPECT_EQ(labels, expected) << tc.layer;
  }
}

TEST(CroquisEditorModelTest, SymbolsTextsAndTheirTransform) {
  CroquisEditorHarness h;
  CroquisEditorModel& m = h.open("BASE");
  m.setTool(EditorMode::symbol);
  m.symbol = "Escalier Colimaçon";
  m.tapUp({100, 100});
  m.symbol = "Radiateur";
  m.tapUp({400, 400});
  m.setTool(EditorMode::text);
  QList<QPointF> asked;
  QObject::connect(&m, &CroquisEditorModel::textRequested, [&](QPointF p) { asked << p; });
  m.tapUp({600, 600});
  ASSERT_EQ(asked, QList<QPointF>{QPointF(600, 600)});
  m.addText(asked[0], "   ");
  m.addText(asked[0], "  Cuisine ");
  QList<Annotation> stored = h.stored();
  ASSERT_EQ(stored.size(), 3);
  EXPECT_EQ(stored[0].s("color"), "#000000");
  EXPECT_EQ(stored[1].s("color"), "#F59E0B");
  EXPECT_EQ(QString::fromStdString(stored[2].data.dump()),
            R"({"x":600.0,"y":600.0,"text":"Cuisine","color":"#111827"})");

  m.setTool(EditorMode::view);
  m.tapUp({400, 400});
  ASSERT_NE(m.selectedSymbol(), nullptr);
  const struct {
    double startRotation, startScale, rotate, factor, rotation, scale;
  } cases[] = {
      {0, 1, -45, 1, 315, 1},
      {315, 1, 90, 1, 45, 1},
      {0, 5.5, 0, 1.25, 0, 6.0},
      {0, 0.35, 0, 0.8, 0, 0.3},
      {0, 2, 0, 0.8, 0, 1.6},
  };
  for (const auto& tc : cases) {
    const QString id = m.selectedId();
    h.repo().updateAnnotation(id, Json::parse(QStringLiteral(R"({"x":400,"y":400,"label":"Radiateur","rotation":%1,)"
                                                             R"("scaleX":%2,"scaleY":%2})")
                                                  .arg(tc.startRotation)
                                                  .arg(tc.startScale)
                                                  .toStdString()));
    m.load();
    m.transformSymbol(tc.rotate, tc.factor);
    const Annotation after = h.stored()[1];
    EXPECT_DOUBLE_EQ(after.d("rotation"), tc.rotation);
    EXPECT_DOUBLE_EQ(after.d("scaleX"), tc.scale);
    EXPECT_DOUBLE_EQ(after.d("scaleY"), tc.scale);
  }
}

TEST(CroquisEditorModelTest, SelectionTogglesAndMovesBaseElementsFromALayer) {
  CroquisEditorHarness h;
  const QString wall = h.add("BASE", "PATH", R"({"d":"M100,100 L300,100","stroke":"#000000","strokeWidth":3})");
  h.add("GAZ", "MARKER", R"({"cx":500,"cy":500,"r":8})");
  CroquisEditorModel& m = h.open("AMIANTE");
  const struct {
    QPointF tap;
    const char* selected;
  } taps[] = {
      {{200, 114}, "wall"},  // within 15 of the wall's bounds
      {{200, 100}, ""},      // the same element again: deselected
      {{200, 100}, "wall"},
      {{500, 500}, ""},  // another diagnostic's marker is not there
      {{200, 100}, "wall"},
      {{200, 116}, ""},  // empty page clears
  };
  for (const auto& t : taps) {
    m.tapUp(t.tap);
    EXPECT_EQ(m.selectedId(), QString(t.selected).isEmpty() ? QString() : wall) << t.tap.y();
  }
  m.tapUp({200, 100});
  EXPECT_FALSE(m.pansOnDrag());
  m.panStart({150, 110});
  m.panUpdate({160, 120});
  m.panUpdate({180, 140});
  m.panEnd();
  EXPECT_EQ(h.stored()[0].s("d"), "M130,130 L330,130");
  EXPECT_EQ(h.stored()[0].diagType, "BASE");

  m.panStart({600, 900});  // outside the element: nothing moves, nothing pans
  m.panUpdate({700, 900});
  m.panEnd();
  EXPECT_EQ(h.stored()[0].s("d"), "M130,130 L330,130");
}

TEST(CroquisEditorModelTest, TranslateMovesEveryKindOfElement) {
  const struct {
    const char* type;
    const char* data;
    const char* moved;
  } cases[] = {
      {"PATH", R"({"d":"M0,0 L10,5"})", R"({"d":"M5,-2 L15,3"})"},
      {"RECTANGLE", R"({"x":1,"y":2,"w":3,"h":4})", R"({"x":6.0,"y":0.0,"w":3,"h":4})"},
      {"WINDOW", R"({"x1":0,"y1":0,"x2":1,"y2":1})", R"({"x1":5.0,"y1":-2.0,"x2":6.0,"y2":-1.0})"},
      {"MARKER", R"({"cx":1,"cy":1})", R"({"cx":6.0,"cy":-1.0})"},
      {"TEXT", R"({"x":1,"y":1})", R"({"x":6.0,"y":-1.0})"},
      {"SYMBOL", R"({"x":1,"y":1})", R"({"x":6.0,"y":-1.0})"},
  };
  for (const auto& tc : cases) {
    Annotation a{"a", "BASE", tc.type, Json::parse(tc.data)};
    CroquisEditorModel::translate(a, {5, -2});
    EXPECT_EQ(QString::fromStdString(a.data.dump()), tc.moved) << tc.type;
  }
}

TEST(CroquisEditorModelTest, AFailedWriteLeavesThePageAsTheDatabaseIs) {
  CroquisEditorHarness h;
  h.add("BASE", "MARKER", R"({"cx":100,"cy":100,"r":8,"label":"P1"})");
  CroquisEditorModel& m = h.open("BASE");
  m.setTool(EditorMode::marker);
  m.tapUp({300, 300});
  const QString second = m.elements()[1].id;

  h.failWrites("UPDATE");
  m.undo();  // a soft removal is an update
  ASSERT_EQ(m.elements().size(), 2);
  EXPECT_EQ(m.elements()[1].id, second);
  EXPECT_EQ(m.redoCount(), 0);
  m.setTool(EditorMode::erase);
  m.tapUp({100, 100});
  EXPECT_EQ(m.elements().size(), 2) << "the erased marker comes back";
  EXPECT_EQ(m.elements()[0].s("label"), "P1");
  m.setTool(EditorMode::view);
  m.tapUp({300, 300});
  m.panStart({300, 300});
  m.panUpdate({350, 320});
  m.panEnd();
  EXPECT_DOUBLE_EQ(m.elements()[1].d("cx"), 300) << "a move that cannot be stored goes back";
  EXPECT_EQ(h.messages.size(), 3);
  for (const QString& text : h.messages)
    EXPECT_TRUE(text.startsWith("Enregistrement impossible : ") && text.contains("disque plein")) << text.toStdString();
  h.allowWrites();

  h.failWrites("INSERT");
  m.setTool(EditorMode::marker);
  m.tapUp({500, 500});
  EXPECT_EQ(m.elements().size(), 2);
  EXPECT_EQ(h.stored().size(), 2);
}

TEST(CroquisEditorModelTest, OpensWithTheRowTitleLayerAndScale) {
  CroquisEditorHarness h;
  CroquisEditorModel& base = h.open("BASE");
  EXPECT_EQ(base.title(), "Plan RDC");
  EXPECT_EQ(base.subtitle(), "Plan de base");
  EXPECT_FALSE(base.ppm().has_value());
  EXPECT_TRUE(base.modele3dUri().isEmpty());
  h.db.db().execute("UPDATE croquis SET pixels_per_meter = 63.4, modele_3d_uri = '/tmp/n.usdz' WHERE id = ?", {h.id});
  CroquisEditorModel& gaz = h.open("GAZ");
  EXPECT_EQ(gaz.subtitle(), "Calque GAZ");
  EXPECT_EQ(gaz.ppm(), 63.4);
  EXPECT_EQ(gaz.modele3dUri(), "/tmp/n.usdz");
  CroquisEditorModel none(h.db, "absent", "BASE");
  none.load();
  EXPECT_EQ(none.title(), "Croquis");
}

}  // namespace

namespace {

// Undo takes back only what was drawn since the editor opened, in the layer it
// shows: the base plan's labels, other layers and earlier sessions are left alone.
TEST(CroquisEditorModelTest, UndoKeepsToThisSessionAndThisLayer) {
  CroquisEditorHarness h;
  const QString label = h.add("BASE", "TEXT", R"({"x":50,"y":50,"text":"Salon"})");
  const QString earlier = h.add("AMIANTE", "MARKER", R"({"cx":100,"cy":100,"r":8,"label":"P1"})");
  h.add("PLOMB", "MARKER", R"({"cx":150,"cy":150,"r":8,"label":"P1"})");
  {
    CroquisEditorModel& m = h.open("AMIANTE");
    m.setTool(EditorMode::marker);
    m.tapUp({300, 300});
    m.tapUp({400, 400});
    ASSERT_EQ(h.stored().size(), 5);
    m.undo();
    m.undo();
    m.undo();
    m.undo();
    const QList<Annotation> left = h.stored();
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left[0].id, label);
    EXPECT_EQ(left[1].id, earlier);
    EXPECT_EQ(m.redoCount(), 2);
    m.redo();  // a redone element is this session's again
    m.undo();
    EXPECT_EQ(h.stored().size(), 3);
  }
  // A new session on the base plan: its own text goes, the older label stays.
  CroquisEditorModel& base = h.open("BASE");
  base.addText({200, 200}, "Cuisine");
  base.undo();
  base.undo();
  const QList<Annotation> left = h.stored();
  ASSERT_EQ(left.size(), 3);
  EXPECT_EQ(left[0].s("text"), "Salon");
}

// A stored element beyond the bounds (an outline of too many points, a coordinate or a
// stroke out of range, a huge text) is set apart with its cause instead of stalling every
// painted frame: the rest of the sketch opens, and the element can be deleted. The same
// bounds refuse it when it is written.
TEST(CroquisEditorModelTest, AnElementBeyondTheBoundsIsSetApartAndRefusedOnWrite) {
  QString longPath = "M0,0";
  for (int i = 1; i <= kCroquisMaxPathPoints; ++i) longPath += QString(" L%1,%2").arg(i % 700).arg(i % 900);
  const std::string longText(kCroquisMaxTextLength + 1, 'a');
  struct Case {
    const char* type;
    std::string json;
    const char* refusal;  // the message's end
  };
  const Case cases[] = {
      {"PATH", Json{{"d", longPath.toStdString()}}.dump(), "a un tracé de plus de 5000 points."},
      {"PATH", R"({"d":"M0,0 L99999999999,1"})", "a un point hors limites (1e+11, 1)."},
      {"RECT", R"({"x":1e300,"y":0,"w":10,"h":10})", "a une valeur hors limites (x = 1e+300)."},
      {"LINE", R"({"x1":0,"y1":0,"x2":10,"y2":10,"strokeWidth":5000})", "a une valeur hors limites (strokeWidth = 5000)."},
      {"TEXT", Json{{"x", 1}, {"y", 1}, {"text", longText}}.dump(), "a un texte de plus de 5000 caractères."},
  };
  for (const Case& c : cases) {
    CroquisEditorHarness h;
    const QString good = h.add("BASE", "RECT", R"({"x":10,"y":10,"w":100,"h":50})");
    const QString bad = h.addUnchecked("BASE", c.type, c.json);
    CroquisEditorModel& m = h.open("BASE");
    ASSERT_EQ(m.elements().size(), 1) << c.refusal;
    EXPECT_EQ(m.elements()[0].id, good);
    EXPECT_TRUE(h.messages.isEmpty()) << c.refusal;
    EXPECT_EQ(m.unreadable(), QStringList{"Croquis illisible : l'élément « " + bad + " » " + c.refusal});

    m.removeUnreadable();
    EXPECT_TRUE(m.unreadable().isEmpty());
    ASSERT_EQ(h.stored().size(), 1);
    EXPECT_EQ(h.stored()[0].id, good);

    // Written through the application, the same element is refused and nothing is stored.
    try {
      h.add("BASE", c.type, c.json.c_str());
      ADD_FAILURE() << "accepted: " << c.refusal;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("élément hors limites : l'élément « ")) << e.what();
      EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(c.refusal)) << e.what();
    }
    EXPECT_EQ(h.stored().size(), 1);
  }

  // Elements past the bound on their number are set apart, the first ones shown; the
  // application adds none past it.
  CroquisEditorHarness h;
  h.db.db().exec("BEGIN");
  for (int i = 0; i < kCroquisMaxElements; ++i) h.add("BASE", "RECT", R"({"x":10,"y":10,"w":100,"h":50})");
  h.db.db().exec("COMMIT");
  CroquisEditorModel& full = h.open("BASE");
  EXPECT_EQ(full.elements().size(), kCroquisMaxElements);
  EXPECT_TRUE(full.unreadable().isEmpty());
  full.setTool(EditorMode::marker);
  full.tapUp({300, 300});
  ASSERT_EQ(h.messages.size(), 1);
  EXPECT_EQ(h.messages[0], "Enregistrement impossible : le croquis a déjà 2000 éléments, le plus qu'il puisse en tenir.");
  h.addUnchecked("BASE", "RECT", R"({"x":10,"y":10,"w":100,"h":50})");
  CroquisEditorModel& over = h.open("BASE");
  EXPECT_EQ(over.elements().size(), kCroquisMaxElements);
  EXPECT_EQ(over.unreadable(), QStringList{"Croquis illisible : plus de 2000 éléments."});

  // An element whose stored text is too large is set apart before it is decoded.
  CroquisEditorHarness huge;
  const QString big = huge.addUnchecked("BASE", "TEXT", Json{{"pad", std::string(kCroquisMaxElementBytes, ' ')}}.dump());
  CroquisEditorModel& m = huge.open("BASE");
  EXPECT_TRUE(m.elements().isEmpty());
  EXPECT_EQ(m.unreadable(), QStringList{"Croquis illisible : l'élément « " + big + " » est trop volumineux."});
}

// Resizing never takes an element past the bounds: the step that would is refused whole,
// and the editor can tell before offering it.
TEST(CroquisEditorModelTest, ResizingStopsAtTheBounds) {
  CroquisEditorHarness h;
  h.add("BASE", "PATH", R"({"d":"M100,100 L200,100","strokeWidth":60})");
  CroquisEditorModel& m = h.open("BASE");
  EXPECT_TRUE(m.canRescale(2.0));  // 120
  m.rescaleAnnotations(2.0);
  EXPECT_DOUBLE_EQ(h.stored()[0].d("strokeWidth"), 120);
  EXPECT_FALSE(m.canRescale(2.0)) << "240 is past the widest stroke";
  EXPECT_TRUE(m.canRescale(1.25));
  EXPECT_TRUE(m.canRescale(0.5));
  m.rescaleAnnotations(2.0);
  ASSERT_EQ(h.messages.size(), 1);
  EXPECT_TRUE(h.messages[0].startsWith("Enregistrement impossible : élément hors limites")) << h.messages[0].toStdString();
  EXPECT_DOUBLE_EQ(h.stored()[0].d("strokeWidth"), 120) << "nothing written";
  EXPECT_DOUBLE_EQ(m.elements()[0].d("strokeWidth"), 120) << "the editor shows what is stored";
  EXPECT_EQ(h.open("BASE").elements().size(), 1) << "the sketch still opens";
}

}  // namespace
