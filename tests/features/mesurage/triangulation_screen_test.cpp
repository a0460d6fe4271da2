/*
 * Runs the triangulation screen inside the router with a real mission database, using clicks,
 * typing, wheel and touch events. A test opens the screen by its route, draws on the canvas,
 * enters lengths and saves through the height dialog, then reads the row back from the repository.
 * Other tests cover the question asked on leaving, failed writes, the exchange with the room's
 * detail page, and the layout and colours of the sketch tools. Tests that change the application's
 * look put it back themselves, because style sheet and palette are shared by the whole process.
 */
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

#include "features/mesurage/mesurage_part_line.h"
#include "features/mesurage/mesurage_piece_detail_screen.h"
#include "features/mesurage/mesurage_simple_screen.h"
#include "features/mesurage/mesurage_triangulation_screen.h"
#include "features/mesurage/triangulation_canvas.h"
#include "mesurage_fixture.h"
#include "shared/chips.h"
#include "shared/material_icons.h"
#include "shared/segmented_selector.h"
#include "shared/theme.h"
#include "support/cut_widgets.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

// Googletest builds a new fixture for each test, so a test starts with its own mission and doesn't
// see rooms saved by another.
class TriangulationScreenTest : public ::testing::Test {
 protected:
  // Without an id the route opens a new room; with one it opens that room for editing.
  MesurageTriangulationScreen* open(const QString& pieceId = {}) {
    auto* screen = f.open<MesurageTriangulationScreen>("/missions/" + f.missionId + "/mesurage/triangulation" +
                                                       (pieceId.isEmpty() ? QString() : "?piece=" + pieceId));
    // Waiting for the canvas alone would not do: a saved triangulation opens straight on its
    // result.
    if (screen) waitFor([&] { return screen->canvas()->isVisible() || screen->model().step() == TriangulationModel::Step::Resultat; });
    return screen;
  }
  static QPushButton* button(QWidget* screen, const QString& name) { return screen->findChild<QPushButton*>(name); }
  // The label is dereferenced unchecked, so call this only in a step where it exists.
  static QString label(QWidget* screen, const QString& name) { return screen->findChild<QLabel*>(name)->text(); }

  // Draws a square on the canvas with clicks and closes it.
  void drawSquare(MesurageTriangulationScreen* screen) {
    for (QPoint p : {QPoint(60, 60), QPoint(260, 60), QPoint(260, 220), QPoint(60, 220)})
      QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, p);
    // The outline must be closed before it can be validated, and validating moves on to the
    // measures.
    button(screen, "fermer")->click();
    button(screen, "valider")->click();
  }
  // The same button submits each length and, on the last one, starts the calculation. A refused
  // value leaves an alert open, to be dismissed with alertText().
  void measure(MesurageTriangulationScreen* screen, const QString& value) {
    screen->measureField()->setText(value);
    button(screen, "suivant")->click();
  }
  // A w × h rectangle drawn as a square and measured.
  void measureRectangle(MesurageTriangulationScreen* screen, double w, double h) {
    drawSquare(screen);
    // Follows the order in which the screen asks: AB, BC, CD, DA, then diagonal BD. Full precision
    // keeps the diagonal consistent with the sides.
    for (double v : {w, h, w, h, std::hypot(w, h)}) measure(screen, QString::number(v, 'g', 17));
  }
  // Call right after pressing "enregistrer": the room is written once this dialog is accepted. It
  // also pins the proposed height, 2,50.
  void saveWithDefaultHeight() {
    QDialog* height = f.dialog("hauteurDialog");
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->findChild<QLineEdit*>("hauteur")->text(), QString("2,50"));
    MesurageFixture::press(height, "OK");
  }
  // Returns an empty string when no alert is open. The texts are read before OK is pressed, since
  // that closes the dialog.
  QString alertText() {
    QDialog* d = f.dialog("alertDialog");
    if (!d) return {};
    QStringList texts = MesurageFixture::texts(d->findChildren<QLabel*>());
    MesurageFixture::press(d, "OK");
    return texts.join(" | ");
  }

  MesurageFixture f;
};

TEST_F(TriangulationScreenTest, NewRoomSketchedMeasuredAndSaved) {
  MesurageTriangulationScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Nouvelle Triangulation"));
  drawSquare(screen);
  EXPECT_EQ(label(screen, "enteteMesure"), QString("Mesure 1 / 5 — segment AB"));
  measure(screen, "abc");
  EXPECT_EQ(alertText(), QString("Erreur | Veuillez entrer une mesure valide (ex: 2.50)"));
  for (const char* v : {"4", "3", "4", "3"}) measure(screen, v);
  EXPECT_EQ(label(screen, "enteteMesure"), QString("Mesure 5 / 5 — segment BD (diagonale)"));
  EXPECT_EQ(button(screen, "suivant")->text(), QString("Calculer"));
  // Sides 4 and 3 with a diagonal of 5 make a true rectangle, so the surface is exactly 12.
  measure(screen, "5");
  ASSERT_EQ(screen->model().step(), TriangulationModel::Step::Resultat);
  EXPECT_EQ(label(screen, "surfaceTotale"), QString("12,00 m²"));
  EXPECT_TRUE(screen->findChild<QScrollArea*>("resultat")->isVisible());

  screen->findChild<SegmentedSelector*>("mode")->segment("retrancher")->click();
  typeText(screen->findChild<QLineEdit*>("ajustement"), "0,5");
  // 12 - 0.5 = 11.5, updated while typing, without any save.
  EXPECT_EQ(label(screen, "surfaceNette"), QString("Surface Nette: 11,50 m²"));
  // The chip starts selected, so this click takes the room out of Carrez; the saved row must then
  // hold 0.
  screen->findChild<FilterChips*>("affectation")->chipFor("inclure_carrez")->click();

  button(screen, "enregistrer")->click();
  // The name is checked before the height is asked, so no height dialog needs closing here.
  EXPECT_EQ(alertText(), QString("Erreur | Le nom de la pièce est requis."));
  screen->findChild<ChipWrap*>("nomsRapides")->chip("Salon")->click();
  button(screen, "enregistrer")->click();
  QDialog* height = f.dialog("hauteurDialog");
  ASSERT_NE(height, nullptr);
  MesurageFixture::press(height, "Annuler");
  // Cancelling the height abandons the whole save, yet the screen keeps its data and the next
  // press asks again.
  EXPECT_TRUE(f.repo().pieces().empty());
  button(screen, "enregistrer")->click();
  f.dialog("hauteurDialog")->findChild<QLineEdit*>("hauteur")->setText("2,45");
  MesurageFixture::press(f.dialog("hauteurDialog"), "OK");

  const auto rooms = f.repo().pieces();
  ASSERT_EQ(rooms.size(), 1u);
  const SqlRow& room = rooms.front();
  EXPECT_EQ(room.value("nom").toString(), QString("Salon"));
  EXPECT_EQ(room.value("niveau").toString(), QString("RDC"));
  EXPECT_EQ(room.value("methode").toString(), QString("triangulation"));
  EXPECT_DOUBLE_EQ(room.value("surface_brute").toDouble(), 12.0);
  EXPECT_DOUBLE_EQ(room.value("surface_nette").toDouble(), 11.5);
  EXPECT_DOUBLE_EQ(room.value("hauteur_sous_plafond").toDouble(), 2.45);
  EXPECT_EQ(room.value("inclure_carrez").toInt(), 0);
  EXPECT_EQ(room.value("inclure_habitable").toInt(), 1);
  // One zone alone is held by points_triangulation, so no part is listed.
  EXPECT_EQ(room.value("parties_json").toString(), QString("[]"));
  // A successful save leaves the screen; navigation takes effect through the event loop, hence the
  // wait.
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);
}

TEST_F(TriangulationScreenTest, LeavingANewRoomAsksOnlyWhenSomethingWasEntered) {
  MesurageTriangulationScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  // leave() reports whether a confirmation appeared, so false means the page was left without a
  // question.
  EXPECT_FALSE(f.leave(screen, "Oui")) << "nothing entered: no question";
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);

  // A sketch point, then a measure being typed: "Non" stays with them.
  screen = open();
  QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, QPoint(60, 60));
  ASSERT_TRUE(f.leave(screen, "Non"));
  EXPECT_EQ(f.router->currentPage(), screen);
  EXPECT_EQ(screen->model().points().size(), 1);
  // The leftover point must go first, or the square would become a five-sided outline.
  screen->findChild<QToolButton*>("effacer")->click();
  drawSquare(screen);
  // The text is typed but not submitted: the model has no measure yet, and the field's content
  // alone must count as something to lose.
  typeText(screen->measureField(), "4,5");
  ASSERT_TRUE(f.leave(screen, "Non"));
  EXPECT_EQ(screen->measureField()->text(), QString("4,5"));
  EXPECT_EQ(screen->model().step(), TriangulationModel::Step::Mesures);

  // "Oui" leaves and stores nothing.
  ASSERT_TRUE(f.leave(screen, "Oui"));
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);
  EXPECT_TRUE(f.repo().pieces().empty());

  // A sketch wiped out leaves nothing to lose.
  screen = open();
  QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, QPoint(60, 60));
  screen->findChild<QToolButton*>("effacer")->click();
  EXPECT_FALSE(f.leave(screen, "Oui"));
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);
}

TEST_F(TriangulationScreenTest, CanvasZoomsAndPansWithoutPlacingPoints) {
  MesurageTriangulationScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  TriangulationCanvas* canvas = screen->canvas();
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(100, 100));
  ASSERT_EQ(screen->model().points().size(), 1);

  // 1.5 to the power 40 is far beyond the limit, so the scale must stop at exactly 8; repeated
  // halving must stop at 0.3.
  for (int i = 0; i < 40; ++i) canvas->zoomAt(QPointF(100, 100), 1.5);
  EXPECT_EQ(canvas->scale(), 8.0);
  for (int i = 0; i < 40; ++i) canvas->zoomAt(QPointF(100, 100), 0.5);
  EXPECT_EQ(canvas->scale(), 0.3);
  canvas->resetView();

  // The wheel zooms around the pointer: the point under it stays put.
  QWheelEvent wheel(QPointF(100, 100), canvas->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, 240), Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas, &wheel);
  EXPECT_GT(canvas->scale(), 1.0);
  // At scale 1 without offset, pixel 100 is drawing coordinate 100. It must still be so after
  // zooming, which means the offset was adjusted along with the scale.
  EXPECT_NEAR(canvas->toDrawing(QPointF(100, 100)).x(), 100, 1e-9);

  // A right-button drag pans and places nothing; a click then lands in drawing coordinates.
  canvas->resetView();
  QTest::mousePress(canvas, Qt::RightButton, {}, QPoint(100, 100));
  // The move event lists the right button as held, which is what marks it as part of a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(140, 130), canvas->mapToGlobal(QPointF(140, 130)), Qt::NoButton,
                   Qt::RightButton, {});
  QApplication::sendEvent(canvas, &move);
  QTest::mouseRelease(canvas, Qt::RightButton, {}, QPoint(140, 130));
  // The drag runs from (100, 100) to (140, 130), a shift of (40, 30).
  EXPECT_EQ(canvas->offset(), QPointF(40, 30));
  EXPECT_EQ(screen->model().points().size(), 1);
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(140, 130));
  ASSERT_EQ(screen->model().points().size(), 2);
  // Pixel (140, 130) less the offset (40, 30) is (100, 100): points are stored independently of
  // the view.
  EXPECT_EQ(screen->model().points()[1], QPointF(100, 100));

  // On a touch screen one finger places a point and two fingers zoom and pan.
  QPointingDevice* touch = QTest::createTouchDevice();
  // Each touchEvent chain is sent when its temporary object dies at the end of the statement, so
  // press, move and release arrive as separate events.
  QTest::touchEvent(canvas, touch).press(0, QPoint(200, 150));
  QTest::touchEvent(canvas, touch).release(0, QPoint(200, 150));
  EXPECT_EQ(screen->model().points().size(), 3);
  canvas->resetView();
  QTest::touchEvent(canvas, touch).press(0, QPoint(100, 100)).press(1, QPoint(200, 100));
  QTest::touchEvent(canvas, touch).move(0, QPoint(50, 100)).move(1, QPoint(250, 100));
  QTest::touchEvent(canvas, touch).release(0, QPoint(50, 100)).release(1, QPoint(250, 100));
  // The fingers go from 100 to 200 pixels apart, which doubles the scale. The point count, still
  // 3, shows that neither finger of the pinch placed a point.
  EXPECT_DOUBLE_EQ(canvas->scale(), 2.0);
  EXPECT_EQ(screen->model().points().size(), 3);
}

TEST_F(TriangulationScreenTest, SavedRoomReopensAndSavesUnchanged) {
  MesurageTriangulationScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  measureRectangle(screen, 4, 3.1);
  button(screen, "zoneSupplementaire")->click();
  EXPECT_EQ(label(screen, "nombrePoints"), QString("Dessin (0 pts)"));
  measureRectangle(screen, 2, 2.5);
  typeText(screen->findChild<QLineEdit*>("nom"), "Séjour");
  // 4 × 3.1 + 2 × 2.5 = 12.4 + 5 = 17.4.
  EXPECT_EQ(label(screen, "surfaceTotale"), QString("17,40 m²"));
  button(screen, "enregistrer")->click();
  saveWithDefaultHeight();
  const QString id = f.repo().pieces().front().value("id").toString();
  // A copy of the row taken before the second save, as the reference for the comparison below.
  const SqlRow saved = *f.repo().byId(id);

  screen = open(id);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Modifier Triangulation"));
  EXPECT_EQ(screen->model().step(), TriangulationModel::Step::Resultat);
  // The name is asked for a new room only; in editing there is no such field.
  EXPECT_EQ(screen->findChild<QLineEdit*>("nom"), nullptr);
  // Zones set aside come first and the current one last.
  EXPECT_EQ(MesurageFixture::texts(screen->findChildren<QLabel*>("zoneSurface")),
            QStringList({"12,40 m²", "5,00 m²"}));
  EXPECT_EQ(label(screen, "surfaceTotale"), QString("17,40 m²"));
  button(screen, "enregistrer")->click();
  saveWithDefaultHeight();
  const SqlRow again = *f.repo().byId(id);
  for (const char* column : {"surface_brute", "surface_nette", "parties_json", "points_triangulation"})
    EXPECT_EQ(again.value(column), saved.value(column)) << column;

  // Correcting the measures of the reopened zone rebuilds the same surface.
  screen = open(id);
  button(screen, "corriger")->click();
  EXPECT_EQ(label(screen, "enteteMesure"), QString("Mesure 5 / 5 — segment BD (diagonale)"));
  EXPECT_FALSE(screen->measureField()->text().isEmpty());
  // The last measure is filled in already, so pressing the button without typing must be enough to
  // rebuild the zone.
  button(screen, "suivant")->click();
  EXPECT_EQ(label(screen, "surfaceTotale"), QString("17,40 m²"));
}

// Two ways an update can fail after the user has entered everything: the database refuses it, or
// the row is gone. Both must show a message and leave the screen open, so the work isn't lost.
TEST_F(TriangulationScreenTest, VanishedRoomAndFailedWriteKeepTheScreen) {
  const QString id = f.room("Cuisine", "RDC");
  MesurageTriangulationScreen* screen = open(id);
  ASSERT_NE(screen, nullptr);
  measureRectangle(screen, 3, 3);

  // RAISE(ABORT) makes SQLite reject the UPDATE with the given text, which stands in for a real
  // disk error and must reach the message.
  f.scope.read(dossierDbProvider, f.missionId)
      ->db()
      .exec("CREATE TRIGGER plein BEFORE UPDATE ON pieces_mesures BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
  button(screen, "enregistrer")->click();
  saveWithDefaultHeight();
  EXPECT_EQ(f.snack(), QString("Enregistrement impossible : disque plein"));
  EXPECT_TRUE(f.snack().contains("disque plein"));
  EXPECT_EQ(f.router->currentPage(), screen);

  // The trigger goes first, so that the next attempt meets the missing row and nothing else.
  f.scope.read(dossierDbProvider, f.missionId)->db().exec("DROP TRIGGER plein;");
  f.repo().remove(id);
  f.repo().purge(id);
  button(screen, "enregistrer")->click();
  saveWithDefaultHeight();
  EXPECT_EQ(f.snack(), QString("Pièce introuvable"));
  EXPECT_EQ(f.router->currentPage(), screen);
  // Saving must not bring the deleted room back as a new row.
  EXPECT_FALSE(f.repo().byId(id));
}

}  // namespace

namespace {

// A part added to a triangulated room adds to its surface; the room's page then opens
// its triangulation again with the part and the zone, and a save keeps both.
TEST_F(TriangulationScreenTest, APartAddsToATriangulatedRoomThatReopensInItsEditor) {
  MesurageTriangulationScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  measureRectangle(screen, 5, 3.8);
  typeText(screen->findChild<QLineEdit*>("nom"), "Séjour");
  button(screen, "enregistrer")->click();
  saveWithDefaultHeight();
  const QString id = f.repo().pieces().front().value("id").toString();
  // Kept to show later that adding a part leaves the outline's stored points untouched.
  const SqlRow triangulated = *f.repo().byId(id);
  EXPECT_NEAR(triangulated.value("surface_brute").toDouble(), 19, 1e-9);

  auto* detail = f.open<MesuragePieceDetailScreen>("/missions/" + f.missionId + "/mesurage/piece/" + id);
  ASSERT_NE(detail, nullptr);
  detail->findChild<QPushButton*>("ajouterPartie")->click();
  ASSERT_TRUE(waitFor([&] { return qobject_cast<MesurageSimpleScreen*>(f.router->currentPage()) != nullptr; }));
  auto* simple = qobject_cast<MesurageSimpleScreen*>(f.router->currentPage());
  typeText(simple->findChild<QLineEdit*>("longueur"), "2");
  typeText(simple->findChild<QLineEdit*>("largeur"), "1");
  simple->saveButton()->click();
  // Saving the part returns to the very same detail page, so the pointer stays usable.
  ASSERT_TRUE(waitFor([&] { return f.router->currentPage() == detail; }));

  const SqlRow added = *f.repo().byId(id);
  // 5 × 3.8 = 19 from the triangulation plus 2 × 1 = 2 from the part.
  EXPECT_NEAR(added.value("surface_brute").toDouble(), 21, 1e-9);
  EXPECT_NEAR(added.value("surface_nette").toDouble(), 21, 1e-9);
  EXPECT_EQ(added.value("methode").toString(), QString("triangulation"));
  EXPECT_EQ(added.value("points_triangulation"), triangulated.value("points_triangulation"));
  EXPECT_EQ(MesurageRepository::partiesOf(added).size(), 1);
  // The lines are looked up again at every call, because the page may replace them when the room
  // changes; the expectation below polls until they match.
  auto surfaces = [&] {
    QStringList out;
    for (const MesurePartLine* line : detail->findChildren<MesurePartLine*>()) out << line->surface();
    return out;
  };
  // The added part is listed before the triangulated zone.
  EXPECT_EVENTUALLY_EQ(surfaces(), (QStringList{"2,00", "19,00"}));

  ASSERT_NE(detail->findChild<QPushButton*>("modifierTriangulation"), nullptr);
  detail->findChild<QPushButton*>("modifierTriangulation")->click();
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage/triangulation?piece=" + id);
  screen = qobject_cast<MesurageTriangulationScreen*>(f.router->currentPage());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->model().step(), TriangulationModel::Step::Resultat);
  // The editor treats the added part as a zone set aside, although it has no outline of its own;
  // the current zone keeps its 19.
  EXPECT_EQ(MesurageFixture::texts(screen->findChildren<QLabel*>("zoneSurface")),
            QStringList({"2,00 m²", "19,00 m²"}));
  EXPECT_EQ(label(screen, "surfaceTotale"), QString("21,00 m²"));
  button(screen, "enregistrer")->click();
  saveWithDefaultHeight();
  const SqlRow again = *f.repo().byId(id);
  // A part without points must survive loading and saving word for word.
  for (const char* column : {"surface_brute", "surface_nette", "parties_json", "points_triangulation"})
    EXPECT_EQ(again.value(column), added.value(column)) << column;
}

// Deleting the part again leaves the triangulated zone.
TEST_F(TriangulationScreenTest, DeletingAnAddedPartKeepsTheTriangulatedZone) {
  // The part accounts for 2 of the 21, so the triangulated zone is worth 19. Its Carrez flag is
  // off while the room's is on, which lets the last check tell the two apart.
  const QString id = f.room("Séjour", "RDC", 21, R"([{"surface":2,"inclure_habitable":true,"inclure_carrez":false,"inclure_reference":true,"inclure_au_sol":true}])",
                            "triangulation");
  f.repo().update(id, {{"mode_calcul", "retrancher"}, {"retranchement", 0.5}});
  auto* detail = f.open<MesuragePieceDetailScreen>("/missions/" + f.missionId + "/mesurage/piece/" + id);
  ASSERT_NE(detail, nullptr);
  // Index 0 is the part, which comes ahead of the zone.
  detail->findChildren<QToolButton*>("supprimerPartie").at(0)->click();
  MesurageFixture::press(f.dialog("confirmDialog"), "Oui, supprimer");
  const SqlRow row = *f.repo().byId(id);
  EXPECT_DOUBLE_EQ(row.value("surface_brute").toDouble(), 19);
  // The deduction belongs to the room and outlives the part: 19 - 0.5 = 18.5.
  EXPECT_DOUBLE_EQ(row.value("surface_nette").toDouble(), 18.5);
  EXPECT_EQ(row.value("parties_json").toString(), QString("[]"));
  EXPECT_EQ(row.value("inclure_carrez").toInt(), 1) << "the zone keeps the room's flags";
}

// The sketch's buttons keep their whole text beside the point count and the tools in a
// narrow window, the sketch open (three points) and closed, with the program's look.
TEST_F(TriangulationScreenTest, SketchButtonsKeepTheirTextInANarrowWindow) {
  ProgramFontScope font;
  const QString sheetBefore = qApp->styleSheet();
  const QPalette paletteBefore = QApplication::palette();
  AppThemeController::instance().apply(Brightness::Light);
  // A scope guard also runs when an ASSERT returns early, so a failure here can't leave the theme
  // on for later tests.
  const auto restoreLook = qScopeGuard([&] {
    qApp->setStyleSheet(sheetBefore);
    QApplication::setPalette(paletteBefore);
  });
  MesurageTriangulationScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  const auto checkNarrow = [&](const char* state) {
    for (const int width : {360, 420}) {
      SCOPED_TRACE(std::string(state) + " at " + std::to_string(width) + " px");
      f.window->resize(width, 800);
      QApplication::processEvents();
      // A layout whose minimum width is too large would refuse to shrink, and the two checks below
      // would then pass on a wider screen than intended.
      EXPECT_EQ(screen->width(), width);
      // Comparing the joined names with an empty string makes a failure print the buttons
      // concerned.
      EXPECT_EQ(buttonsWithTextCutInside(screen).join('\n').toStdString(), "");
      EXPECT_EQ(widgetsCutAtTheRight(screen).join('\n').toStdString(), "");
    }
    // Back to a wide window, so that the next state isn't set up in the narrow layout.
    f.window->resize(1000, 900);
    QApplication::processEvents();
  };
  // Three points are the fewest that can be closed, which makes the "fermer" button appear.
  for (QPoint p : {QPoint(60, 60), QPoint(260, 60), QPoint(260, 220)})
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, p);
  ASSERT_TRUE(button(screen, "fermer")->isVisible());
  checkNarrow("sketch open");
  button(screen, "fermer")->click();
  ASSERT_TRUE(button(screen, "valider")->isVisible());
  checkNarrow("sketch closed");
}

// The theme changes while the screen is open, so icons drawn in the light colours at creation have
// to be drawn again.
TEST_F(TriangulationScreenTest, SketchToolsFollowASwitchToDark) {
  const QString sheetBefore = qApp->styleSheet();
  const QPalette paletteBefore = QApplication::palette();
  AppThemeController::instance().apply(Brightness::Light);
  // The saved sheet and palette go back last, after the theme, so they are what the next test
  // finds.
  const auto restoreLook = qScopeGuard([&] {
    AppThemeController::instance().apply(Brightness::Light);
    qApp->setStyleSheet(sheetBefore);
    QApplication::setPalette(paletteBefore);
  });
  MesurageTriangulationScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  AppThemeController::instance().apply(Brightness::Dark);
  QApplication::processEvents();
  // Taken after the switch, since the expected colours below come from it.
  const AppTheme& dark = appTheme();
  ASSERT_TRUE(dark.isDark());
  struct Tool {
    const char* name;
    const char* icon;
    int size;
    QColor colour;
  };
  for (const Tool& tool : {Tool{"recentrer", "center_focus_strong", 22, dark.scheme.onSurface},
                           Tool{"annulerPoint", "undo", 22, dark.scheme.onSurface},
                           Tool{"effacer", "delete", 20, dark.semantic.danger}}) {
    SCOPED_TRACE(tool.name);
    auto* b = screen->findChild<QToolButton*>(tool.name);
    ASSERT_NE(b, nullptr);
    const QSize size(tool.size, tool.size);
    // QIcon has no equality operator, so both icons are rendered at the same size and compared
    // pixel by pixel; a stale light colour would show as a difference.
    EXPECT_EQ(b->icon().pixmap(size).toImage(), MaterialIcons::icon(tool.icon, tool.size, tool.colour).pixmap(size).toImage());
  }
}

}  // namespace
