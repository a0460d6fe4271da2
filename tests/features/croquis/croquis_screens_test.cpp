/*
 * Drives the sketch editor and the sketch list as a user would, through clicks, drags, sheets and
 * dialogs, and checks the effect in the database, the model or the visible widgets. The shared
 * fixture supplies the database, a host window and a room scanning service, which is global and so
 * is set and cleared around each test. Actions that open or close a sheet are followed by settle()
 * before the next widget is looked up. Tests that concern navigation use a real router, while the
 * others show a screen directly.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "features/croquis/annotation.h"
#include "features/croquis/croquis_canvas.h"
#include "features/croquis/croquis_editor_screen.h"
#include "features/croquis/croquis_list_screen.h"
#include "features/croquis/croquis_repository.h"
#include "shared/navigation/router.h"
#include "features/mesurage/mesurage_providers.h"
#include "platform/platform.h"
#include "platform/room_plan_service.h"
#include "shared/chips.h"
#include "shared/elided_label.h"
#include "shared/empty_state.h"
#include "shared/json_variant.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

struct CroquisScreensFixture : DossierScreenFixture {
  // Platform holds one service for the whole process. A test may put its own in place of this one;
  // the destructor clears whichever is there, so it does not reach the next test.
  CroquisScreensFixture() { Platform::setRoomPlan(std::make_shared<RoomPlanService>()); }
  ~CroquisScreensFixture() { Platform::setRoomPlan(nullptr); }

  CroquisRepository repo() { return CroquisRepository(*scope.read(driftDbProvider)); }
  // Reads the annotations from the database on each call, so an expectation on it proves that the
  // edit was written and not only drawn.
  QList<Annotation> stored(const QString& id) {
    QList<Annotation> out;
    for (const SqlRow& row : repo().annotations(id)) out << Annotation::fromRow(row);
    return out;
  }
  QString snack(QWidget* w) {
    SnackBar* bar = SnackBar::current(w);
    return bar ? bar->message() : QString();
  }
  // Looks in the fixture's window first, then in the other top-level widgets, since a sheet or
  // dialog may be a window of its own. Hidden matches are skipped, so one left over from a closed
  // sheet is not taken for an open one. Returns null when nothing visible has that name, which
  // tests also use to check that something is gone.
  template <class T = QPushButton>
  T* visible(const QString& name) {
    for (T* b : window.findChildren<T*>(name))
      if (b->isVisible()) return b;
    for (QWidget* top : QApplication::topLevelWidgets())
      for (T* b : top->findChildren<T*>(name))
        if (b->isVisible()) return b;
    return nullptr;
  }
};

void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
  // Qt expects a move event to name no button of its own; the buttons held down go in the separate
  // buttons argument. For a release that argument is the state afterwards, so callers pass
  // NoButton.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(CroquisEditorScreenTest, ClicksAndDragsLandOnTheirPagePointAtAnyZoom) {
  CroquisScreensFixture f;
  const QString id = f.repo().create("m1", "", "Plan RDC");
  auto* screen = f.show(new CroquisEditorScreen(f.scope, id, "AMIANTE"));
  DossierScreenFixture::settle();
  EXPECT_EQ(screen->title(), "Plan RDC");
  EXPECT_EQ(screen->subtitle(), "Calque AMIANTE");
  CroquisCanvas* canvas = screen->canvas();
  // From here a page point is (widget point - offset) / scale, with scale 2 and offset (10, 20).
  // The expected values below all follow from this.
  canvas->setView(2, QPointF(10, 20));

  screen->toolButton(EditorMode::marker)->click();
  EXPECT_TRUE(screen->toolButton(EditorMode::marker)->isChecked());
  // (210 - 10) / 2 = 100 and (220 - 20) / 2 = 100.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(210, 220));
  ASSERT_EQ(f.stored(id).size(), 1);
  EXPECT_DOUBLE_EQ(f.stored(id)[0].d("cx"), 100);
  EXPECT_DOUBLE_EQ(f.stored(id)[0].d("cy"), 100);
  EXPECT_EQ(f.stored(id)[0].s("fill"), "#EF4444");

  screen->toolButton(EditorMode::wall)->click();
  // The press falls on page point (200, 200) and the release on (300, 200). The move between them
  // must already give a preview, before anything is stored.
  sendMouse(canvas, QEvent::MouseButtonPress, {410, 420}, Qt::LeftButton);
  sendMouse(canvas, QEvent::MouseMove, {500, 420}, Qt::LeftButton);
  EXPECT_TRUE(screen->model().previewAnnotation().has_value());
  sendMouse(canvas, QEvent::MouseMove, {610, 420}, Qt::LeftButton);
  sendMouse(canvas, QEvent::MouseButtonRelease, {610, 420}, Qt::NoButton);
  ASSERT_EQ(f.stored(id).size(), 2);
  EXPECT_EQ(f.stored(id)[1].s("d"), "M200,200 L300,200");
  EXPECT_EQ(canvas->scale(), 2) << "drawing does not pan";
  EXPECT_EQ(canvas->offset(), QPointF(10, 20));

  // With "Voir" and nothing selected a drag pans the page.
  screen->toolButton(EditorMode::view)->click();
  sendMouse(canvas, QEvent::MouseButtonPress, {100, 600}, Qt::LeftButton);
  sendMouse(canvas, QEvent::MouseMove, {150, 650}, Qt::LeftButton);
  sendMouse(canvas, QEvent::MouseButtonRelease, {150, 650}, Qt::NoButton);
  // The offset is in widget pixels, so a drag of 50 by 50 adds 50 to each part whatever the zoom:
  // (10, 20) becomes (60, 70).
  EXPECT_EQ(canvas->offset(), QPointF(60, 70));
  EXPECT_EQ(f.stored(id).size(), 2);
  canvas->panBy({100000, -100000});  // the page keeps within 2000 page pixels of the view
  // The limits scale with the zoom. To the right it is 2000 × 2 = 4000; upwards, the page's bottom
  // edge plus 2000 is 3123 page pixels, or 6246 on screen, taken from the canvas height.
  EXPECT_EQ(canvas->offset(), QPointF(4000, canvas->height() - (1123 + 2000) * 2));
}

TEST(CroquisEditorScreenTest, UndoRedoButtonsAndTheContinuousWallBar) {
  CroquisScreensFixture f;
  const QString id = f.repo().create("m1", "", "Plan");
  auto* screen = f.show(new CroquisEditorScreen(f.scope, id, "BASE"));
  DossierScreenFixture::settle();
  CroquisEditorModel& m = screen->model();
  m.setTool(EditorMode::marker);
  // Taps go straight to the model in page coordinates, so the zoom plays no part here.
  for (double x : {100.0, 200.0, 300.0}) m.tapUp({x, 100});
  // Adding elements leaves nothing to redo; the button becomes usable only once something is
  // undone.
  EXPECT_FALSE(screen->redoButton()->isEnabled());
  // Three undos remove the three markers and two redos bring two back, so one step is left to redo
  // and two markers are stored.
  for (int i = 0; i < 3; ++i) screen->undoButton()->click();
  for (int i = 0; i < 2; ++i) screen->redoButton()->click();
  EXPECT_EQ(screen->redoButton()->toolTip(), "Refaire (1)");
  EXPECT_TRUE(screen->redoButton()->isEnabled());
  EXPECT_EQ(f.stored(id).size(), 2);

  screen->toolButton(EditorMode::wallCont)->click();
  m.tapUp({400, 400});
  m.tapUp({500, 400});
  DossierScreenFixture::settle();
  auto* text = f.visible<ElidedLabel>("bottomBarText");
  ASSERT_NE(text, nullptr);
  // The points of an unfinished wall are held in the model and counted in the bar. They become one
  // annotation when the wall is finished.
  EXPECT_EQ(text->text(), "Mur continu : 2 point(s) — tapez près du premier point pour fermer");
  QPushButton* finish = nullptr;
  for (QPushButton* b : screen->findChildren<QPushButton*>())
    if (b->text() == "Terminer (ouvert)" && b->isVisible()) finish = b;
  ASSERT_NE(finish, nullptr);
  finish->click();
  DossierScreenFixture::settle();
  // Two markers plus the one wall: its two points make a single path, left open.
  EXPECT_EQ(f.stored(id).size(), 3);
  EXPECT_EQ(f.stored(id)[2].s("d"), "M400,400 L500,400");
  // The bar goes with the unfinished wall, so no visible text is found.
  EXPECT_EQ(f.visible<ElidedLabel>("bottomBarText"), nullptr);
}

TEST(CroquisEditorScreenTest, PickersMenuAndTextDialog) {
  CroquisScreensFixture f;
  const QString id = f.repo().create("m1", "", "Plan");
  auto* screen = f.show(new CroquisEditorScreen(f.scope, id, "BASE"));
  DossierScreenFixture::settle();
  CroquisEditorModel& m = screen->model();

  screen->toolButton(EditorMode::symbol)->click();
  DossierScreenFixture::settle();
  QPushButton* radiateur = f.visible("symbol_Radiateur");
  ASSERT_NE(radiateur, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&f.window), "");
  radiateur->click();
  DossierScreenFixture::settle();
  // Choosing the symbol sets it in the model and keeps the symbol tool active, so the next tap on
  // the plan places it.
  EXPECT_EQ(m.symbol, "Radiateur");
  EXPECT_EQ(m.tool(), EditorMode::symbol);
  EXPECT_EQ(f.snack(screen), "Tapez sur le plan pour placer « Radiateur ».");

  screen->pickColor();
  DossierScreenFixture::settle();
  ASSERT_NE(f.visible<QToolButton>("colour_#16A34A"), nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&f.window), "");
  f.visible<QToolButton>("colour_#16A34A")->click();
  screen->pickWidth();
  DossierScreenFixture::settle();
  f.visible("width_8")->click();
  screen->pickPattern();
  DossierScreenFixture::settle();
  f.visible("pattern_DOTTED")->click();
  DossierScreenFixture::settle();
  // The three pen choices are made in separate sheets, and a later one must not reset an earlier
  // one. That is why they are checked together at the end.
  EXPECT_EQ(hexFromColor(m.penColor), "#16A34A");
  EXPECT_EQ(m.penWidth, 8);
  EXPECT_EQ(m.penPattern, "DOTTED");
  // The button's text changes with the width, so it is found by going through the screen's tool
  // buttons.
  bool widthShown = false;
  for (QToolButton* b : screen->findChildren<QToolButton*>()) widthShown |= b->text() == "Ép. 8";
  EXPECT_TRUE(widthShown);

  screen->toolButton(EditorMode::hatch)->click();
  DossierScreenFixture::settle();
  ASSERT_NE(f.visible("hatch_CROSS"), nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&f.window), "");
  // Pattern and colour are chosen in the same sheet, and hatchGo closes the choice. Both must
  // reach the model, with the hatch tool active.
  f.visible("hatch_CROSS")->click();
  f.visible<QToolButton>("colour_#15803D")->click();
  EXPECT_NE(f.visible("hatchGo"), nullptr) << "the hatch sheet stays open while choosing";
  f.visible("hatchGo")->click();
  DossierScreenFixture::settle();
  EXPECT_EQ(m.hatchType, "CROSS");
  EXPECT_EQ(hexFromColor(m.hatchColor), "#15803D");
  EXPECT_EQ(m.tool(), EditorMode::hatch);

  // The caller owns the menu that buildMenu returns, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(screen->buildMenu());
  QStringList entries;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) entries << a->text();
  // The sketch has no 3D model yet, so the list must not contain "Voir en 3D".
  EXPECT_EQ(entries, QStringList({"Grille", "Ancrage", "Épaissir murs ext.", "Cotes", "Redimensionner le dessin…"}));
  for (QAction* a : menu->actions())
    if (a->objectName() == "snap") a->trigger();
  EXPECT_FALSE(m.gridSnap);

  // The path is written behind the model's back, so load() is needed before it is known. The menu
  // must then be built anew, because its entries are chosen when it is built; reset() deletes the
  // old one together with its actions.
  f.mainDb().execute("UPDATE croquis SET modele_3d_uri = '/scans/niveau.usdz' WHERE id = ?", {id});
  m.load();
  menu.reset(screen->buildMenu());
  QAction* view3d = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "Voir en 3D") view3d = a;
  ASSERT_NE(view3d, nullptr);
  view3d->trigger();
  // The fixture's service was made without a channel, and the failure must be reported in the
  // snack bar. Only the start of the message is compared.
  EXPECT_TRUE(f.snack(screen).startsWith("Vue 3D impossible : ")) << f.snack(screen).toStdString();

  m.setTool(EditorMode::text);
  // With the text tool a tap stores nothing by itself: it opens the dialog, and Return writes the
  // text at the tapped point.
  m.tapUp({120, 140});
  DossierScreenFixture::settle();
  auto* field = f.visible<QLineEdit>("textField");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->placeholderText(), "Ex: Cuisine");
  typeText(field, "Séjour");
  QTest::keyClick(field, Qt::Key_Return);
  DossierScreenFixture::settle();
  ASSERT_EQ(f.stored(id).size(), 1);
  EXPECT_EQ(f.stored(id)[0].s("text"), "Séjour");
  EXPECT_DOUBLE_EQ(f.stored(id)[0].d("x"), 120);
}

TEST(CroquisEditorScreenTest, ResizeDialogScalesTheDrawing) {
  CroquisScreensFixture f;
  const QString id = f.repo().create("m1", "", "Plan");
  f.repo().addAnnotation(id, "BASE", Json::parse(R"({"cx":100,"cy":100,"r":8})"), "MARKER");
  f.repo().addAnnotation(id, "BASE", Json::parse(R"({"cx":300,"cy":100,"r":8})"), "MARKER");
  auto* screen = f.show(new CroquisEditorScreen(f.scope, id, "BASE"));
  DossierScreenFixture::settle();
  screen->resizeDialog();
  DossierScreenFixture::settle();
  QPushButton* twice = nullptr;
  for (QPushButton* b : f.window.findChildren<QPushButton*>())
    if (b->text() == "× 2" && b->isVisible()) twice = b;
  ASSERT_NE(twice, nullptr);
  twice->click();
  DossierScreenFixture::settle();
  // The drawing grows about its own centre, x = 200: the markers 100 to each side move to 200
  // away, giving 0 and 400. The radius doubles as well, from 8 to 16.
  EXPECT_DOUBLE_EQ(f.stored(id)[0].d("cx"), 0);
  EXPECT_DOUBLE_EQ(f.stored(id)[1].d("cx"), 400);
  EXPECT_DOUBLE_EQ(f.stored(id)[1].d("r"), 16);
}

// Opening a sketch with long walls, zooming it, and zooming it close (a picture of the whole
// page would be too large) stroke nothing on the window thread: a blank page, then the page
// shown scaled, until the picture drawn off the thread is ready; the canvas then shows it.
TEST(CroquisEditorScreenTest, AZoomOfLongWallsIsDrawnOffTheWindowThread) {
  CroquisScreensFixture f;
  const QString id = f.repo().create("m1", "", "Plan");
  for (int k = 0; k < 3; ++k) {
    QList<QPointF> points;
    // Each wall has 4999 points. x returns to its start every 700 points and y every 900, which
    // adds strokes right across the drawing and keeps it within x 40 to 759 and y 60 to 999.
    for (int i = 0; i < 4999; ++i) points << QPointF(40 + (i % 700) + k * 10, 60 + (i % 900) + k * 20);
    f.repo().addAnnotation(id, "BASE", Json{{"d", buildPathD(points).toStdString()}, {"strokeWidth", 3}}, "PATH");
  }
  // The counters belong to the painter class, not to this canvas, so earlier tests may have raised
  // them. Only the difference from these starting values is compared.
  const qint64 strokes = CroquisPainter::_foregroundStrokes(), points = CroquisPainter::_foregroundPoints();
  auto* screen = f.show(new CroquisEditorScreen(f.scope, id, "BASE"));
  DossierScreenFixture::settle();
  CroquisCanvas* canvas = screen->canvas();
  canvas->repaint();
  EXPECT_EQ(CroquisPainter::_foregroundStrokes() - strokes, 0);
  // The canvas asks to be painted again when each picture is ready.
  ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->cache().backgroundRenders() == 1; }, 60000));
  EXPECT_EQ(canvas->cache().renders(), 1) << "the first picture at the scale the page is shown at";

  int pictures = 1;
  for (const double zoom : {0.8, 30.0}) {
    SCOPED_TRACE(zoom);
    canvas->zoomCentre(zoom);
    canvas->repaint();
    // The repaint has returned while the new picture is still being made, which shows that
    // painting did not wait for it.
    EXPECT_TRUE(canvas->cache().drawing());
    ++pictures;
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->cache().backgroundRenders() == pictures; }, 60000));
    // Equal totals for renders() and backgroundRenders() mean that no picture was made on the
    // window thread, and that each zoom cost exactly one.
    EXPECT_EQ(canvas->cache().renders(), pictures);
    EXPECT_FALSE(canvas->cache().drawing());
    EXPECT_EQ(CroquisPainter::_foregroundStrokes() - strokes, 0);
    EXPECT_EQ(CroquisPainter::_foregroundPoints() - points, 0);
  }
  EXPECT_GT(canvas->scale(), 4.5) << "past the zoom at which the page is pictured whole";
}

// ---- list

TEST(CroquisListScreenTest, CreatesFromTheSheetAndDeletes) {
  CroquisScreensFixture f;
  // Gives the mission a single property with a known id, which the screen must adopt and write on
  // the sketches it creates.
  f.mainDb().execute(
      R"(UPDATE missions SET biens = '[{"bien_id":"b9","diagnostics":[],"prix_ht":null,"notes":"","photo_principale":null}]' WHERE id = 'm1')");
  auto rooms = f.scope.read(mesurageRepoProvider, QString("m1"));
  rooms->insert({{"nom", "Cuisine"}, {"niveau", "RDC"}});
  // An empty level must give the plain name "Garage", without empty brackets.
  rooms->insert({{"nom", "Garage"}, {"niveau", ""}});
  auto* screen = f.show(new CroquisListScreen(f.scope, "m1", "GAZ"));
  EXPECT_EQ(screen->title(), "Plans & Croquis");
  EXPECT_EQ(screen->subtitle(), "Éléments spécifiques au diagnostic GAZ");
  auto* empty = screen->findChild<EmptyState*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), "Aucun croquis");
  EXPECT_EQ(screen->bienId(), "b9");

  screen->create();
  DossierScreenFixture::settle();
  auto* byRoom = f.visible<ChipWrap>("parPiece");
  ASSERT_NE(byRoom, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&f.window), "");
  QStringList labels;
  for (Chip* c : byRoom->chips()) labels << c->text();
  EXPECT_EQ(labels, QStringList({"Cuisine (RDC)", "Garage"}));
  // A click on a chip is enough: it creates the sketch under the chip's label, with no further
  // confirmation.
  byRoom->chip("Cuisine (RDC)")->click();
  DossierScreenFixture::settle();
  ASSERT_EQ(screen->rows().size(), 1);
  EXPECT_EQ(screen->rows()[0].value("titre").toString(), "Cuisine (RDC)");
  EXPECT_EQ(screen->rows()[0].value("bien_id").toString(), "b9");

  screen->create();
  DossierScreenFixture::settle();
  auto* free = f.visible<QLineEdit>("titreLibre");
  ASSERT_NE(free, nullptr);
  QTest::keyClick(free, Qt::Key_Return);  // empty: the sheet stays
  EXPECT_NE(f.visible<QLineEdit>("titreLibre"), nullptr);
  // The spaces around the title are removed before it is stored.
  typeText(free, "  Façade Ouest ");
  QTest::keyClick(free, Qt::Key_Return);
  DossierScreenFixture::settle();
  ASSERT_EQ(screen->rows().size(), 2);
  // The titles are collected and searched, so the test does not depend on the order of two
  // sketches created moments apart.
  QStringList titles;
  for (const SqlRow& r : screen->rows()) titles << r.value("titre").toString();
  EXPECT_TRUE(titles.contains("Façade Ouest"));

  // The id is copied before the deletion, since rows() changes with it and the row is looked up
  // again at the end.
  const QString id = screen->rows()[0].value("id").toString();
  auto* card = screen->findChild<QWidget*>("croquis_" + id);
  ASSERT_NE(card, nullptr);
  auto* date = card->findChild<QLabel*>("date");
  EXPECT_TRUE(date->text().startsWith("Créé le ")) << date->text().toStdString();
  // The date is that of the day the test runs, so only its length is compared, against a sample in
  // the same format.
  EXPECT_EQ(date->text().size(), QString("Créé le 01/01/2026").size());
  card->findChild<QToolButton*>("supprimer")->click();
  ASSERT_TRUE(f.answer("Supprimer"));
  EXPECT_EQ(screen->rows().size(), 1);
  // Deletion only marks the row: byId still finds it, with deleted_at set, while the list no
  // longer shows it.
  EXPECT_TRUE(f.repo().byId(id)->value("deleted_at").isValid());
}

TEST(CroquisListScreenTest, OpensTheEditorInItsLayerAndReloadsOnReturn) {
  CroquisScreensFixture f;
  Router router(f.scope);
  // Declared after the router, so the widget is destroyed before it.
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/croquis?diag=AMIANTE");
  // The page may not be there as soon as push() returns, so each navigation is awaited before the
  // page is used.
  ASSERT_TRUE(waitFor([&] { return qobject_cast<CroquisListScreen*>(router.currentPage()) != nullptr; }));
  auto* list = qobject_cast<CroquisListScreen*>(router.currentPage());

  list->create();
  DossierScreenFixture::settle();
  Chip* level = nullptr;
  for (ChipWrap* wrap : routed->findChildren<ChipWrap*>("parNiveau"))
    if (wrap->isVisible()) level = wrap->chip("R+1");
  ASSERT_NE(level, nullptr);
  level->click();
  ASSERT_TRUE(waitFor([&] { return qobject_cast<CroquisEditorScreen*>(router.currentPage()) != nullptr; }));
  auto* editor = qobject_cast<CroquisEditorScreen*>(router.currentPage());
  const QString id = list->rows()[0].value("id").toString();
  // The layer travels in the diag parameter of the address, and the editor shows it in its
  // subtitle.
  EXPECT_EQ(router.location(), "/missions/m1/croquis/" + id + "?diag=AMIANTE");
  EXPECT_EQ(editor->title(), "R+1");
  EXPECT_EQ(editor->subtitle(), "Calque AMIANTE");

  // The title is changed straight in the database, so the list can only show it by reading its
  // rows again. The page must also be the same object as before, which rules out a list built anew
  // on return.
  f.mainDb().execute("UPDATE croquis SET titre = 'R+1 est' WHERE id = ?", {id});
  router.pop();
  ASSERT_TRUE(waitFor([&] { return router.currentPage() == list; }));
  EXPECT_EQ(list->rows()[0].value("titre").toString(), "R+1 est") << "reloaded on return";

  QWidget* card = list->findChild<QWidget*>("croquis_" + id);
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 10));
  ASSERT_TRUE(waitFor([&] { return qobject_cast<CroquisEditorScreen*>(router.currentPage()) != nullptr; }));
  EXPECT_EQ(qobject_cast<CroquisEditorScreen*>(router.currentPage())->title(), "R+1 est");
}

TEST(CroquisListScreenTest, ScanningALevelNeedsAScanner) {
  CroquisScreensFixture f;
  auto* screen = f.show(new CroquisListScreen(f.scope, "m1", "BASE"));
  EXPECT_EQ(screen->subtitle(), "Créez les plans de base de votre bien.");
  screen->scanNiveau();
  EXPECT_EQ(f.snack(screen), "Votre appareil ne dispose pas de capteur LiDAR. Utilisez une autre méthode.");
  EXPECT_TRUE(screen->rows().empty());

  auto channel = std::make_shared<FakeRoomPlanChannel>();
  Platform::setRoomPlan(std::make_shared<RoomPlanService>(channel, true));
  const Json level = {{"murs", Json::array({{{"start_x", 0}, {"start_z", 0}, {"end_x", 10}, {"end_z", 0}},
                                            {{"start_x", 10}, {"start_z", 0}, {"end_x", 10}, {"end_z", 5}}})},
                      {"usdz_uri", "/scans/niveau.usdz"}};
  // Four scans are played in turn: the queued error is used up by the first call without consuming
  // an answer, then the answers follow in order as a cancelled scan, one without walls, and a full
  // level.
  channel->answers << QVariant() << variantFromJson(Json{{"murs", Json::array()}}) << variantFromJson(level);
  channel->errors << PlatformChannelError("SCAN_FAILED", "");
  screen->scanNiveau();
  EXPECT_EQ(f.snack(screen), "Le scan a échoué. Éloignez-vous un peu, éclairez la pièce et réessayez.");
  screen->scanNiveau();  // cancelled
  screen->scanNiveau();
  EXPECT_EQ(f.snack(screen), "Scan vide — aucun mur détecté dans le scan. Réessayez en balayant lentement.");
  // None of the three unsuccessful scans may leave an empty sketch behind.
  EXPECT_TRUE(screen->rows().empty());
  screen->scanNiveau();
  ASSERT_EQ(screen->rows().size(), 1);
  const SqlRow& row = screen->rows()[0];
  EXPECT_EQ(row.value("titre").toString(), "Niveau (scan LiDAR)");
  EXPECT_EQ(row.value("modele_3d_uri").toString(), "/scans/niveau.usdz");
  // A level scan is fitted to the page: its 10 m spread over 634 pixels gives 63.4.
  EXPECT_DOUBLE_EQ(row.value("pixels_per_meter").toDouble(), 63.4);
  EXPECT_EQ(f.stored(row.value("id").toString()).size(), 2);
  EXPECT_EQ(channel->calls.last().second.value("titre").toString(), "Scan du niveau");
}

TEST(CroquisListScreenTest, ImportsTheRoomsScannedBefore) {
  CroquisScreensFixture f;
  auto* screen = f.show(new CroquisListScreen(f.scope, "m1", "BASE"));
  screen->importLidar();
  EXPECT_EQ(f.snack(screen), "Aucune pièce scannée au LiDAR — scannez d'abord des pièces depuis le Mesurage.");

  const Json scan = {{"murs", Json::array({{{"start_x", 0}, {"start_z", 0}, {"end_x", 3}, {"end_z", 0}}})}};
  const QString parts =
      QString::fromStdString(Json::array({{{"surface", 9}, {"type", "lidar_scan"}, {"result", scan}}}).dump());
  auto rooms = f.scope.read(mesurageRepoProvider, QString("m1"));
  // Both rooms carry the same scan, so the totals below are twice those of one room.
  rooms->insert({{"nom", "Chambre"}, {"methode", "lidar"}, {"parties_json", parts}});
  rooms->insert({{"nom", "Bureau"}, {"methode", "lidar"}, {"parties_json", parts}});
  screen->importLidar();
  EXPECT_EQ(f.snack(screen), "2 pièce(s) importée(s) dans le croquis.");
  ASSERT_EQ(screen->rows().size(), 1);
  EXPECT_EQ(screen->rows()[0].value("titre").toString(), "Plan LiDAR (2 pièces)");
  // Rooms are imported at the fixed 100 pixels per metre, unlike a level scan, whose scale depends
  // on its size.
  EXPECT_DOUBLE_EQ(screen->rows()[0].value("pixels_per_meter").toDouble(), 100);
  EXPECT_EQ(f.stored(screen->rows()[0].value("id").toString()).size(), 4) << "a wall and a name per room";
}

}  // namespace

// A text whose write is refused stays typed in its dialog, which says why; it is added
// once the write goes through.
TEST(CroquisEditorScreenTest, ATextThatCannotBeStoredStaysInItsDialog) {
  CroquisScreensFixture f;
  const QString id = f.repo().create("m1", "", "Plan");
  auto* screen = f.show(new CroquisEditorScreen(f.scope, id, "BASE"));
  DossierScreenFixture::settle();
  // The trigger makes each insert into croquis_annotations fail, while the sketch itself can still
  // be read, so only the writing of the text is refused.
  f.mainDb().exec(
      "CREATE TRIGGER refus BEFORE INSERT ON croquis_annotations BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  screen->promptText({120, 140});
  DossierScreenFixture::settle();
  // Closing the dialog may delete the field. A QPointer becomes null in that case, so the checks
  // below can ask whether it still exists.
  QPointer<QLineEdit> field = f.visible<QLineEdit>("textField");
  ASSERT_NE(field, nullptr);
  typeText(field, "Séjour");
  QTest::keyClick(field, Qt::Key_Return);
  DossierScreenFixture::settle();
  ASSERT_TRUE(field && field->isVisible()) << "the dialog stays open";
  EXPECT_EQ(field->text(), "Séjour");
  EXPECT_TRUE(f.snack(screen).startsWith("Enregistrement impossible : ")) << f.snack(screen).toStdString();
  EXPECT_TRUE(f.stored(id).isEmpty());

  f.mainDb().exec("DROP TRIGGER refus");
  // Return is sent again without retyping, so what gets stored is the text the dialog kept.
  QTest::keyClick(field, Qt::Key_Return);
  DossierScreenFixture::settle();
  EXPECT_TRUE(!field || !field->isVisible());
  ASSERT_EQ(f.stored(id).size(), 1);
  EXPECT_EQ(f.stored(id)[0].s("text"), "Séjour");
}

// A wall drawn point by point and not finished is asked about before the page goes; "Non"
// keeps it, finished it is stored and nothing is asked.
TEST(CroquisEditorScreenTest, AWallBeingDrawnIsAskedAboutOnLeaving) {
  CroquisScreensFixture f;
  const QString id = f.repo().create("m1", "", "Plan");
  const QString editor = "/missions/m1/croquis/" + id;
  // The list lies under the editor, so the back button has a page to return to.
  auto router = f.routedTo({"/missions/m1/croquis", editor});
  auto* screen = qobject_cast<CroquisEditorScreen*>(router->currentPage());
  ASSERT_NE(screen, nullptr);
  CroquisEditorModel& m = screen->model();
  screen->toolButton(EditorMode::wallCont)->click();
  m.tapUp({100, 100});
  m.tapUp({300, 100});
  ASSERT_EQ(m.chain().size(), 2);
  screen->backButton()->click();
  DossierScreenFixture::settle();
  QDialog* asked = nullptr;
  // Matched by name and visibility, so a hidden dialog of the same name is not mistaken for the
  // question.
  for (QDialog* d : router->widget()->findChildren<QDialog*>("abandonDialog"))
    if (d->isVisible()) asked = d;
  ASSERT_NE(asked, nullptr);
  for (QPushButton* b : asked->findChildren<QPushButton*>())
    if (b->text() == "Non") b->click();
  DossierScreenFixture::settle();
  EXPECT_EQ(router->currentPage(), screen);
  EXPECT_EQ(m.chain().size(), 2);

  // Finishing empties the reason to ask: the wall is now a stored annotation, and the next click
  // on back leaves directly.
  m.finishChainOpen();
  ASSERT_EQ(f.stored(id).size(), 1);
  screen->backButton()->click();
  DossierScreenFixture::settle();
  // The old pointer is only compared, not followed, as the editor may have been deleted on
  // leaving.
  EXPECT_NE(router->currentPage(), screen);
}
