/*
 * Drives the tap-to-sketch room screen as a user does, with synthetic mouse, keypad, keyboard and
 * laser input, then checks labels, model and stored rooms. A full run opens the screen by its
 * route, places the corners, closes the outline, enters the wall lengths, then the diagonal, and
 * confirms a ceiling height; the room is stored only after that last step. Sketch points are given
 * in metres and turned into pixels with the canvas's current offset and scale, so the canvas must
 * be laid out before the first click.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/mesurage/mesurage_fixture.h"
#include "features/metre_laser/metre_laser_tap_canvas.h"
#include "features/metre_laser/metre_laser_tap_screen.h"
#include "features/metre_laser/metre_repository.h"
#include "shared/leica_disto.h"
#include "shared/random.h"
#include "support/wait_for.h"
#include "support/wheel.h"

namespace {

using ScreenTestPhase = MetreLaserTapModel::Phase;

class MetreLaserTapScreenTest : public ::testing::Test {
 protected:
  // The laser switch and the random generator are set through static calls, so they outlive a
  // test. Resetting them here also covers a test that stops at a failed ASSERT.
  ~MetreLaserTapScreenTest() override {
    LeicaDisto::setEnabled(false);
    Random::setGenerator({});
  }
  // Built anew at each call over the database of the fixture's scope, so the assertions read
  // stored rows and not what the screen holds in memory.
  MetreRepository repo() { return MetreRepository(*f.scope.read(driftDbProvider)); }

  // `count` is the number of rooms already locked: with 2, the room being sketched is number 3.
  // Returns null when the page does not open, which callers check before going on.
  MetreLaserTapScreen* open(int count = 2) {
    auto* screen = f.open<MetreLaserTapScreen>("/missions/" + f.missionId +
                                               QStringLiteral("/metre-laser/tap?niveauId=n1&count=%1").arg(count));
    // pixel() depends on the canvas offset, so a click sent before the offset is set would land on
    // another sketch point.
    if (screen) waitFor([&] { return screen->canvas()->isVisible() && screen->canvas()->offset() != QPointF(); });
    return screen;
  }
  static QPushButton* button(QWidget* screen, const QString& name) { return screen->findChild<QPushButton*>(name); }
  // The pixel of the canvas where a sketch point in metres lies.
  static QPoint pixel(MetreLaserTapScreen* s, QPointF world) { return s->canvas()->toScreen(world).toPoint(); }

  // `held` is the state after the event: the left button for a press or a move, none for a
  // release. sendEvent delivers at once, so the effect can be checked on the next line.
  static void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }
  // Presses, moves by `by` pixels and releases.
  static void drag(QWidget* w, QPoint from, QPoint by) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, from + by, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, from + by, Qt::NoButton);
  }
  static void click(MetreLaserTapScreen* s, QPointF world) {
    QTest::mouseClick(s->canvas(), Qt::LeftButton, {}, pixel(s, world));
  }
  void sketchRectangle(MetreLaserTapScreen* s) {
    // A rectangle of 4 by 3 m around the origin. At 50 pixels per metre the last corner lies 150
    // pixels from the first, too far to close the outline by itself.
    for (QPointF p : {QPointF(-2, -1.5), QPointF(2, -1.5), QPointF(2, 1.5), QPointF(-2, 1.5)}) click(s, p);
  }
  static void type(MetreLaserTapScreen* s, const QString& keys) {
    // A key's position here is the number in its button's name: "1" is touche_0, "." is touche_9,
    // "0" is touche_10 and "⌫" is touche_11. Any other character would look for touche_-1 and
    // dereference null.
    static const QString order = QStringLiteral("123456789.0⌫");
    for (QChar c : keys) button(s, QStringLiteral("touche_%1").arg(order.indexOf(c)))->click();
  }
  static void measure(MetreLaserTapScreen* s, const QStringList& values) {
    // Each value is typed after whatever the input already holds, so a refused length has to be
    // erased before the next call.
    for (const QString& v : values) {
      type(s, v);
      button(s, "valider")->click();
    }
  }
  // Returns the dialog's label texts joined by " | " and dismisses it with OK, so the screen can
  // be used again; empty when there is no alert.
  QString alertText() {
    QDialog* d = f.dialog("alertDialog");
    if (!d) return {};
    const QString text = MesurageFixture::texts(d->findChildren<QLabel*>()).join(" | ");
    MesurageFixture::press(d, "OK");
    return text;
  }

  MesurageFixture f;
};

TEST_F(MetreLaserTapScreenTest, ClicksPlaceCornersAndCloseNearTheFirst) {
  MetreLaserTapScreen* s = open();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->canvas()->scale(), 50);
  EXPECT_EQ(s->findChild<QLabel*>("statut")->text(),
            QString("2 pièce(s) verrouillée(s) — Tape pour poser le 1er coin de la pièce 3."));
  EXPECT_FALSE(button(s, "annuler")->isEnabled());
  EXPECT_FALSE(button(s, "fermer")->isEnabled());
  sketchRectangle(s);
  ASSERT_EQ(s->model().corners().size(), 4);
  // click() rounds to a whole pixel, which is 2 cm at this scale, so the corner cannot be compared
  // exactly.
  EXPECT_NEAR(s->model().corners()[1].x(), 2, 0.03);
  EXPECT_EQ(button(s, "fermer")->text(), QString("Fermer + Mesurer (4)"));
  EXPECT_TRUE(button(s, "fermer")->isEnabled());

  // A drag of 14 pixels pans and places nothing; one of 13 is still a click, where it began.
  const QPointF before = s->canvas()->offset();
  drag(s->canvas(), pixel(s, {0, 0}), QPoint(14, 0));
  EXPECT_EQ(s->model().corners().size(), 4);
  EXPECT_EQ(s->canvas()->offset(), before + QPointF(14, 0));
  const QPoint start = pixel(s, {0, 0.5});
  drag(s->canvas(), start, QPoint(0, 13));
  ASSERT_EQ(s->model().corners().size(), 5);
  EXPECT_NEAR(s->model().corners()[4].y(), 0.5, 1e-9 + 13.0 / 50);
  button(s, "annuler")->click();

  // Taken once, so both clicks are measured from the same pixel: 36 pixels away adds a fifth
  // corner, 34 pixels away closes the outline. The undo between them restores the four corners
  // that "Mur 1 / 4" counts.
  const QPoint first = pixel(s, s->model().corners()[0]);
  QTest::mouseClick(s->canvas(), Qt::LeftButton, {}, first + QPoint(36, 0));
  EXPECT_EQ(s->model().corners().size(), 5);
  button(s, "annuler")->click();
  QTest::mouseClick(s->canvas(), Qt::LeftButton, {}, first + QPoint(0, 34));
  EXPECT_EQ(s->model().phase(), ScreenTestPhase::MeasuringWalls);
  EXPECT_EQ(s->findChild<QLabel*>("titreMesure")->text(), QString("Mur 1 / 4"));
  EXPECT_EQ(s->findChild<QLabel*>("noteMesure")->text(), QString("Surligné en vert sur le croquis"));
  EXPECT_EQ(s->findChild<QLabel*>("saisie")->text(), QString("0.00"));
  EXPECT_FALSE(button(s, "valider")->isEnabled());
}

TEST_F(MetreLaserTapScreenTest, WheelZoomsWithinItsBounds) {
  MetreLaserTapScreen* s = open();
  ASSERT_NE(s, nullptr);
  // Far more turns than the range needs, so the scale must stop exactly on its bound and not one
  // step past it.
  for (int i = 0; i < 40; ++i) turnWheel(s->canvas(), 1);
  EXPECT_EQ(s->canvas()->scale(), 250);
  for (int i = 0; i < 40; ++i) turnWheel(s->canvas(), -1);
  EXPECT_EQ(s->canvas()->scale(), 15);
}

TEST_F(MetreLaserTapScreenTest, MeasuredRoomIsStoredWithItsCeilingHeightAndTheScreenCloses) {
  const QString older = repo().insertPiece("n1", "Pièce 1", {{0, 0}, {1, 0}, {1, 1}}, 2.5, 0.5, 3.4, 0);
  // A QPointer, because the screen may be destroyed when it closes at the end of the test.
  QPointer<MetreLaserTapScreen> s = open();
  ASSERT_NE(s, nullptr);
  sketchRectangle(s);
  button(s, "fermer")->click();
  // Three of the four walls; the fourth is typed but not validated, to see what going back does
  // with it.
  measure(s, {"4", "3", "4"});
  type(s, "3");
  button(s, "retour")->click();  // back to the third wall, its length kept
  EXPECT_EQ(s->model().index(), 2);
  EXPECT_EQ(s->model().lengths().value("2-3"), 4.0);
  // The abandoned "3" must be gone from the input, or the third wall would be read as 34. Four
  // walls then leave one diagonal, and 5 fits the 3-4-5 triangle.
  measure(s, {"4", "3"});
  EXPECT_EQ(s->findChild<QLabel*>("titreMesure")->text(), QString("Diagonale 1 / 1"));
  measure(s, {"5"});

  QDialog* height = f.dialog("hauteurDialog");
  ASSERT_NE(height, nullptr);
  // Still only the older room: nothing is written before the height is confirmed.
  EXPECT_TRUE(repo().pieces("n1").size() == 1);
  auto* field = height->findChild<QLineEdit*>("hauteur");
  EXPECT_EQ(field->text(), QString("2,50")) << "shown as French users write it";
  EXPECT_EQ(field->placeholderText(), QString("2,50"));
  // Above the highest ceiling accepted; the stored height is brought down to 5.
  field->setText("7");
  MesurageFixture::press(height, "Valider");

  const auto rooms = repo().pieces("n1");
  ASSERT_EQ(rooms.size(), 2);
  const QVariantMap room = rooms[1];
  EXPECT_EQ(rooms[0].value("id").toString(), older);
  // Both the name and the entry order come from the route's count of 2, not from the single room
  // stored on the level.
  EXPECT_EQ(room.value("nom").toString(), QString("Pièce 3"));
  EXPECT_EQ(room.value("ordre_saisie").toInt(), 2);
  EXPECT_EQ(room.value("hauteur_sous_plafond").toDouble(), 5.0);
  EXPECT_NEAR(room.value("surface_sol").toDouble(), 12, 1e-9);
  EXPECT_NEAR(room.value("perimetre").toDouble(), 14, 1e-9);
  const MetreVertices vertices = MetreRepository::decodeVertices(room.value("vertices_json").toString());
  ASSERT_EQ(vertices.size(), 4);
  double minX = 1e9, minZ = 1e9;
  for (const QPointF& p : vertices) {
    minX = std::min(minX, p.x());
    minZ = std::min(minZ, p.y());
  }
  // The outline is stored shifted so that its smallest x and z are exactly zero, wherever it was
  // sketched.
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(minZ, 0);
  // Closing may take a few turns of the event loop, and may or may not have deleted the screen by
  // then.
  EXPECT_EVENTUALLY_TRUE(s.isNull() || f.router->currentPage() != s);
}

TEST_F(MetreLaserTapScreenTest, RefusedLengthsAndAFailedRebuildOfferClearingOrCorrecting) {
  MetreLaserTapScreen* s = open();
  ASSERT_NE(s, nullptr);
  sketchRectangle(s);
  button(s, "fermer")->click();
  // One centimetre is refused and two are accepted. The refusal leaves both the wall and the typed
  // text in place, hence the four erasures below.
  measure(s, {"0.01"});
  EXPECT_EQ(alertText(), QString("Mesure invalide | Entre une longueur en mètres (ex: 3.42)."));
  EXPECT_EQ(s->model().index(), 0);
  type(s, QStringLiteral("⌫⌫⌫⌫"));
  measure(s, {"0.02"});
  EXPECT_EQ(s->model().index(), 1);
  button(s, "retour")->click();

  // Four sides of 1 m cannot have a diagonal of 5 m, since two sides reach 2 m at most, so the
  // outline cannot be rebuilt.
  measure(s, {"1", "1", "1", "1", "5"});
  QDialog* failed = f.dialog("reconstructionDialog");
  ASSERT_NE(failed, nullptr);
  MesurageFixture::press(failed, "Corriger");
  EXPECT_EQ(s->model().phase(), ScreenTestPhase::MeasuringWalls);
  EXPECT_EQ(s->model().index(), 0);

  // Correcting kept the four corners, so the same five values lead to the same dialog.
  measure(s, {"1", "1", "1", "1", "5"});
  MesurageFixture::press(f.dialog("reconstructionDialog"), QStringLiteral("Effacer la pièce"));
  EXPECT_EQ(s->model().phase(), ScreenTestPhase::PlacingCorners);
  EXPECT_TRUE(s->model().corners().isEmpty());
  EXPECT_TRUE(repo().pieces("n1").isEmpty());
}

TEST_F(MetreLaserTapScreenTest, LaserReadingsAndTheLaserButtonFillTheInput) {
  LeicaDisto::setEnabled(true);
  // A fixed generator makes the laser button's reading repeatable.
  Random::setGenerator([](int max) { return max / 2; });
  MetreLaserTapScreen* s = open();
  ASSERT_NE(s, nullptr);
  sketchRectangle(s);
  button(s, "fermer")->click();
  QLineEdit* laser = s->laserField();
  ASSERT_NE(laser, nullptr);
  EXPECT_EQ(laser->placeholderText(), QString("DISTO connecté · déclenche le laser, valeur auto-remplie"));

  laser->setFocus();
  QTest::keyClicks(laser, "3,42");
  // Characters alone record nothing, since the reading could still go on; Return ends it, and the
  // length is stored without the keypad.
  EXPECT_EQ(s->model().index(), 0);
  QTest::keyClick(laser, Qt::Key_Return);
  EXPECT_EQ(s->model().lengths().value("0-1"), 3.42);
  EXPECT_TRUE(laser->text().isEmpty());

  // The metre types "3.51" on an AZERTY layout, then its unit.
  QTest::keyClicks(laser, "\";(&m");
  // Unshifted, those AZERTY keys carry 3, the point, 5 and 1. The unit ends the reading as Return
  // did above.
  EXPECT_EQ(s->model().lengths().value("1-2"), 3.51);
  EXPECT_EQ(s->model().index(), 2);
  EXPECT_TRUE(laser->text().isEmpty());

  // Unlike a reading typed into the field, this one only fills the keypad's display and waits to
  // be validated.
  button(s, "laser")->click();
  EXPECT_EQ(s->findChild<QLabel*>("saisie")->text(), QString("4.51"));
  EXPECT_FALSE(s->model().lengths().contains("2-3"));
  button(s, "valider")->click();
  EXPECT_EQ(s->model().lengths().value("2-3"), 4.51);
}

TEST_F(MetreLaserTapScreenTest, ResetRemovesTheLevelsRoomsAfterConfirmation) {
  repo().insertPiece("n1", "Pièce 1", {{0, 0}, {1, 0}, {1, 1}}, 2.5, 0.5, 3.4, 0);
  repo().insertPiece("n2", "Ailleurs", {{0, 0}, {1, 0}, {1, 1}}, 2.5, 0.5, 3.4, 0);
  MetreLaserTapScreen* s = open(1);
  ASSERT_NE(s, nullptr);
  sketchRectangle(s);
  s->findChild<QToolButton*>("reinitialiser")->click();
  QDialog* confirm = f.dialog("confirmDialog");
  ASSERT_NE(confirm, nullptr);
  // Refusing must leave both the stored room and the unfinished sketch.
  MesurageFixture::press(confirm, "Annuler");
  EXPECT_EQ(repo().pieces("n1").size(), 1);
  EXPECT_EQ(s->model().corners().size(), 4);

  s->findChild<QToolButton*>("reinitialiser")->click();
  MesurageFixture::press(f.dialog("confirmDialog"), QStringLiteral("Réinitialiser"));
  EXPECT_TRUE(repo().pieces("n1").isEmpty());
  // The reset is limited to the level the screen was opened on.
  EXPECT_EQ(repo().pieces("n2").size(), 1);
  EXPECT_TRUE(s->model().corners().isEmpty());
}

}  // namespace

namespace {

// While measuring, the keyboard types as the keypad does: digits, "," or "." for the
// decimal point, Backspace, and Enter to record the length.
TEST_F(MetreLaserTapScreenTest, TheKeyboardTypesOnTheKeypad) {
  MetreLaserTapScreen* s = open();
  ASSERT_NE(s, nullptr);
  // Without an active window QApplication::focusWidget() is null.
  f.window->activateWindow();
  sketchRectangle(s);
  QTest::keyClicks(s, "12");  // no keypad before the room is closed
  EXPECT_EQ(s->model().input(), QString());
  button(s, "fermer")->click();
  // Keys go to whichever widget has the focus once the outline is closed, as real ones would.
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target == s || s->isAncestorOf(target));
  QTest::keyClicks(target, "4,25");
  EXPECT_EQ(s->model().input(), QString("4.25"));
  // "4.25" loses its 5, then gains a 0: the display keeps "4.20" as typed while the stored length
  // is 4.2.
  QTest::keyClick(target, Qt::Key_Backspace);
  QTest::keyClicks(target, "0");
  EXPECT_EQ(s->findChild<QLabel*>("saisie")->text(), QString("4.20"));
  QTest::keyClick(target, Qt::Key_Return);
  EXPECT_EQ(s->model().lengths().value("0-1"), 4.2);
  EXPECT_EQ(s->model().index(), 1);
  // Asked again, as recording a length may move the focus. Enter on the numeric pad is a different
  // key from Return, and both must record.
  QTest::keyClicks(QApplication::focusWidget(), "3.5");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
  EXPECT_EQ(s->model().lengths().value("1-2"), 3.5);
}

}  // namespace
