/*
 * Plays the assembly editor as a user would, in a window with a router and a database. The fixture
 * finds a level to work on, fills it with rectangular rooms, opens the editor and sends mouse
 * events to its canvas; results are read from the model, the labels, and the saved row. The tests
 * go from too few usable rooms, through dragging, saving and reopening, to the question asked when
 * leaving with unsaved changes. Positions count on the default layout: a room 4 m wide from 0,
 * then the next from 5.
 */
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/mesurage/mesurage_fixture.h"
#include "features/metre_laser/metre_laser_assembly_canvas.h"
#include "features/metre_laser/metre_laser_assembly_screen.h"
#include "features/metre_laser/metre_repository.h"
#include "shared/edit_session.h"
#include "support/wait_for.h"

namespace {

class MetreLaserAssemblyScreenTest : public ::testing::Test {
 protected:
  // Takes the first property of the mission and has the repository provide its level, so that the
  // rooms inserted and the address opened speak of the same two ids.
  MetreLaserAssemblyScreenTest() {
    bienId = parseMissionBiens(f.scope.read(missionsRepositoryProvider)->byId(f.missionId)->biens).first().bienId;
    niveauId = repo().ensureNiveau(bienId).value("id").toString();
  }
  // A fresh repository on the shared database at each call. What a test reads back through it
  // comes from storage and not from the editor under test.
  MetreRepository repo() { return MetreRepository(*f.scope.read(driftDbProvider)); }
  // The area and the perimeter are worked out from the sides, so a room of 4 by 3 is stored with
  // 12 and 14. Returns the new id.
  QString room(const QString& nom, double w, double h, int order) {
    return repo().insertPiece(niveauId, nom, {{0, 0}, {w, 0}, {w, h}, {0, h}}, 2.5, w * h, 2 * (w + h), order);
  }
  MetreLaserAssemblyScreen* open() {
    // Another page first, so that the editor can be left.
    f.router->go("/missions/" + f.missionId + "/metre-laser");
    QApplication::processEvents();
    // Pushed on top of the page above, so that goBack has somewhere to return to. If another page
    // ends up in front, the cast gives null, which the tests check before using it.
    f.router->push("/missions/" + f.missionId + "/metre-laser/assembly?niveauId=" + niveauId + "&bienId=" + bienId);
    QApplication::processEvents();
    return qobject_cast<MetreLaserAssemblyScreen*>(f.router->currentPage());
  }
  // Counts the rows of the whole table, which shows whether a second save replaced the first or
  // added to it.
  int assemblyRows() {
    return f.scope.read(driftDbProvider)->db().scalar("SELECT COUNT(*) FROM plan_assemblies").toInt();
  }
  // A press, two moves and a release of the mouse on the canvas, at world points.
  static void mouseDrag(MetreLaserAssemblyScreen* s, QPointF from, QPointF to) {
    AssemblyCanvas* canvas = s->canvas();
    // Both ends are converted before the press, because a pan changes the mapping while it goes
    // on. Rounding to whole pixels costs up to 1 cm per end at 50 pixels a metre, hence the loose
    // tolerances of the tests.
    const QPoint a = s->model().toScreen(from).toPoint(), b = s->model().toScreen(to).toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, a);
    // Built by hand so that the left button counts as held during the move while no button is
    // named as the cause, the way Qt reports a drag.
    QMouseEvent move(QEvent::MouseMove, (a + b) / 2, canvas->mapToGlobal((a + b) / 2), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(canvas, &move);
    QMouseEvent last(QEvent::MouseMove, b, canvas->mapToGlobal(b), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &last);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, b);
  }
  static QToolButton* tool(MetreLaserAssemblyScreen* s, const char* name) { return s->findChild<QToolButton*>(name); }

  MesurageFixture f;
  QString bienId;
  QString niveauId;
};

TEST_F(MetreLaserAssemblyScreenTest, OneRoomIsNotEnough) {
  room("Séjour", 4, 3, 0);
  repo().insertPiece(niveauId, "Ouverte", {{0, 0}, {1, 0}, {1, 1}}, 2.5, 0.5, 3, 1);
  // The outline has three good corners. It is the closed flag alone that keeps this room from
  // counting.
  f.scope.read(driftDbProvider)->db().execute("UPDATE metre_pieces SET closed = 0 WHERE nom = 'Ouverte'");
  MetreLaserAssemblyScreen* s = open();
  ASSERT_NE(s, nullptr);
  auto* message = s->findChild<QLabel*>("pasAssez");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), QString("Pas assez de pièces\nIl faut au moins 2 pièces relevées pour les assembler."));
  // With fewer than two usable rooms the message stands in place of the editor, so callers must
  // check the canvas before they use it.
  EXPECT_EQ(s->canvas(), nullptr);
}

TEST_F(MetreLaserAssemblyScreenTest, RoomsThatCannotBeDrawnAreNamed) {
  room("Séjour", 4, 3, 0);
  const QString cuisine = room("Cuisine", 3, 2, 1);
  // Cuisine remains in the table but cannot be decoded, which leaves one usable room out of two.
  // The message then adds the reason to the usual text.
  f.scope.read(driftDbProvider)->db().execute("UPDATE metre_pieces SET vertices_json = 'pas du JSON' WHERE id = ?",
                                              {cuisine});
  MetreLaserAssemblyScreen* s = open();
  ASSERT_NE(s, nullptr);
  auto* message = s->findChild<QLabel*>("pasAssez");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), QString("Pas assez de pièces\nIl faut au moins 2 pièces relevées pour les assembler.\n"
                                     "« Cuisine » non dessinée — Contour illisible : données altérées."));

  // A third room brings the usable ones to two. The editor opens, and the reason moves from the
  // message to a label of its own.
  room("Chambre", 3, 3, 2);
  f.router->pop();
  QApplication::processEvents();
  s = open();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->canvas(), nullptr);
  EXPECT_EQ(s->model().rooms().size(), 2);
  auto* unreadable = s->findChild<QLabel*>("piecesIllisibles");
  ASSERT_NE(unreadable, nullptr);
  EXPECT_EQ(unreadable->text(), QString("« Cuisine » non dessinée — Contour illisible : données altérées."));
}

TEST_F(MetreLaserAssemblyScreenTest, DragsWithTheMouseSavesOneRowAndReopensWhereItWas) {
  const QString a = room("Séjour", 4, 3, 0), b = room("Chambre", 3, 2, 1);
  MetreLaserAssemblyScreen* s = open();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->canvas(), nullptr);
  EXPECT_EQ(s->subtitle(), QString("2 pièces · tape sur un mur de 2 pièces pour les coller"));
  QStringList legend;
  for (QLabel* l : s->findChildren<QLabel*>("legendePiece")) legend << l->text();
  // Areas are shown with one decimal and a comma, in the order given when the rooms were inserted.
  EXPECT_EQ(legend, (QStringList{"Séjour 12,0 m²", "Chambre 6,0 m²"}));
  EXPECT_EQ(s->findChild<QLabel*>("astuce")->text(), QString("Glissez une pièce · 2 doigts pour zoomer"));
  // Turning needs a selected room and undoing needs a change, and there is neither yet.
  EXPECT_FALSE(tool(s, "tourner")->isEnabled());
  EXPECT_FALSE(tool(s, "defaire")->isEnabled());
  EXPECT_TRUE(tool(s, "deplacer")->isChecked());

  // The press is on the centre of the second room, laid from (5, 0) to (8, 2). It ends with its
  // top at 2, far enough from the first room's corners not to snap.
  mouseDrag(s, {6.5, 1}, {6.5, 3});
  EXPECT_EQ(s->model().selected(), b);
  EXPECT_NEAR(s->model().placement(b)->translateZ, 2, 0.03);
  EXPECT_TRUE(tool(s, "tourner")->isEnabled());
  EXPECT_TRUE(tool(s, "defaire")->isEnabled());
  tool(s, "quartDeTour")->click();
  EXPECT_EQ(s->model().placement(b)->rotation, 90);
  tool(s, "aimant")->click();
  EXPECT_EQ(s->findChild<QLabel*>("astuce")->text(), QString("Tapez un mur de la 1ère pièce"));
  tool(s, "deplacer")->click();

  // The wheel zooms; a press beside the rooms pans.
  QWheelEvent wheel(QPointF(10, 10), s->canvas()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 240), Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(s->canvas(), &wheel);
  // An angle delta of 240 is two notches of 120, and each multiplies the zoom by 1.15.
  EXPECT_NEAR(s->model().zoom(), 1.15 * 1.15, 1e-9);
  const QPointF zoomed = s->model().offset();
  mouseDrag(s, {-5, -5}, {-4, -5});
  const QPointF offset = s->model().offset();
  // The pointer goes 1 m to the right and the offset 1 m the other way, which keeps the touched
  // point under it.
  EXPECT_NEAR(offset.x(), zoomed.x() - 1, 0.02);
  EXPECT_NEAR(offset.y(), zoomed.y(), 0.02);

  s->findChild<QToolButton*>("sauver")->click();
  EXPECT_EQ(f.snack(), QString("Sauvegardé — le plan assemblé a été enregistré."));
  EXPECT_FALSE(s->model().dirty());
  mouseDrag(s, {6.5, 3}, {9, 3});
  s->findChild<QToolButton*>("sauver")->click();
  // The second save has to rewrite the row of the first.
  EXPECT_EQ(assemblyRows(), 1);
  // Copied, since the screen that owns the model is about to be left.
  const RoomPlacement placedA = *s->model().placement(a), placedB = *s->model().placement(b);

  // Leaving without changes asks nothing.
  s->goBack();
  QApplication::processEvents();
  EXPECT_EQ(f.router->currentPage()->objectName(), QString("metreLaserPlanScreen"));
  MetreLaserAssemblyScreen* again = open();
  ASSERT_NE(again, nullptr);
  // Exact equality: position, turn and mirror must come through the JSON without loss.
  EXPECT_EQ(*again->model().placement(a), placedA);
  EXPECT_EQ(*again->model().placement(b), placedB);
  EXPECT_NEAR(again->model().zoom(), 1.15 * 1.15, 1e-9);
  EXPECT_EQ(again->model().offset(), offset);

  // Written behind the editor's back with a scale it would not produce itself. Reading brings 12
  // down to the upper bound of 5 and takes the offset as it is. The page still open has no
  // changes, so leaving it raises no question.
  repo().saveAssembly(f.missionId, bienId, "[]", R"({"offsetX":1,"offsetZ":2,"scale":12})");
  again->goBack();
  MetreLaserAssemblyScreen* clamped = open();
  EXPECT_EQ(clamped->model().zoom(), 5.0);
  EXPECT_EQ(clamped->model().offset(), QPointF(1, 2));
}

TEST_F(MetreLaserAssemblyScreenTest, LeavingWithChangesAsksFirstTheWindowsCloseIncluded) {
  room("Séjour", 4, 3, 0);
  const QString b = room("Chambre", 3, 2, 1);
  MetreLaserAssemblyScreen* s = open();
  ASSERT_NE(s, nullptr);
  // Moves the second room from x = 5 to x = 6, the value looked for in the saved row further down.
  mouseDrag(s, {6.5, 1}, {7.5, 1});
  ASSERT_TRUE(s->model().dirty());

  // "Annuler" stays. In a narrow window the answers stand one under the other, within it.
  f.window->resize(420, 900);
  s->goBack();
  QDialog* ask = f.dialog("leaveDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(ask->findChildren<QLabel*>().size() >= 2);
  EXPECT_LE(ask->sizeHint().width(), 420);
  f.press(ask, "Annuler");
  EXPECT_EQ(f.router->currentPage(), s);
  f.window->resize(1000, 900);

  // The window's close cannot store it unasked, and asks the same; "Annuler" stays.
  EXPECT_FALSE(EditSession::flushAll(f.window.get()));
  EXPECT_TRUE(EditSession::holdsNewElementUnder(f.window.get()));
  bool closed = false;
  // The callback stands for the actual closing. It must not run when the answer is to stay, and
  // nothing may be written either.
  EditSession::leaveAll({f.window.get()}, [&] { closed = true; });
  ask = f.dialog("leaveDialog");
  ASSERT_NE(ask, nullptr);
  f.press(ask, "Annuler");
  EXPECT_FALSE(closed);
  EXPECT_EQ(assemblyRows(), 0);

  // "Sauvegarder et quitter" writes, then leaves.
  s->goBack();
  f.press(f.dialog("leaveDialog"), "Sauvegarder et quitter");
  // Waited for, as the page may change only after the answer has been handled.
  EXPECT_EVENTUALLY_EQ(f.router->currentPage()->objectName(), QString("metreLaserPlanScreen"));
  EXPECT_EQ(assemblyRows(), 1);
  // Element 1 is the second room, the one that was dragged.
  const double savedX = RoomPlacement::fromJson(
                            Json::parse(repo().loadAssembly(f.missionId, bienId)->value("placements_json").toString().toStdString())[1])
                            .translateX;
  EXPECT_NEAR(savedX, 6, 0.03);

  // "Quitter sans sauvegarder" leaves what was saved as it was.
  MetreLaserAssemblyScreen* again = open();
  // The room reopens from 6 to 9, so (7.5, 1) is its centre. This move must leave no trace in the
  // row.
  mouseDrag(again, {7.5, 1}, {10, 4});
  again->goBack();
  f.press(f.dialog("leaveDialog"), "Quitter sans sauvegarder");
  EXPECT_EVENTUALLY_EQ(f.router->currentPage()->objectName(), QString("metreLaserPlanScreen"));
  // The id appears once in the stored text, so the room has one placement and no duplicate was
  // added.
  EXPECT_EQ(repo().loadAssembly(f.missionId, bienId)->value("placements_json").toString().count(b), 1);
  EXPECT_NEAR(RoomPlacement::fromJson(Json::parse(
                  repo().loadAssembly(f.missionId, bienId)->value("placements_json").toString().toStdString())[1])
                  .translateX,
              savedX, 1e-12);

  // Leaving through the window's close without saving closes the window.
  MetreLaserAssemblyScreen* last = open();
  // The press still falls inside the room, which now starts at x = 6.
  mouseDrag(last, {6.5, 1}, {6.5, 6});
  EditSession::leaveAll({f.window.get()}, [&] { closed = true; });
  f.press(f.dialog("leaveDialog"), "Quitter sans sauvegarder");
  EXPECT_TRUE(closed);
  // Once the changes are given up, nothing remains to store, and the same call that returned false
  // earlier returns true.
  EXPECT_TRUE(EditSession::flushAll(f.window.get()));
}

}  // namespace
