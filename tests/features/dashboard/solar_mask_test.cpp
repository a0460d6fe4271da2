/*
 * Checks the solar mask tool from its arithmetic up to its screen: factor lookup, sector mapping,
 * angles from raw sensor vectors, the live sensor model, then the capture steps a user goes
 * through. Synthetic accelerometer and magnetometer readings are built by pose() for a chosen
 * direction and pushed through fake sensors, so that the filter, the angles and the captures run
 * on known values. A fake timer stands for the wait for the compass and fires when a test says so.
 * The screen tests install their fakes in the platform layer before opening the screen and remove
 * them after it is destroyed.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "features/dashboard/tools/solar_mask_screen.h"
#include "features/dashboard/tools/solar_mask_sensors.h"
#include "features/dashboard/tools/solar_mask_service.h"
#include "platform/motion_sensors.h"
#include "platform/platform.h"
#include "shared/info_banner.h"
#include "shared/progress_spinner.h"
#include "support/fake_save_timer.h"
#include "support/light_theme_scope.h"
#include "support/own_style_sheets.h"
#include "support/wait_for.h"

namespace {

using S = OrientationSecteur;

TEST(SolarMaskFe1, TableInterpolationAndBounds) {
  struct Case {
    S sector;
    double elevation;
    double fe1;
  };
  // Zero and below give 1.0, and 90 and above give 0.0. Between table points the value is linear:
  // east falls by 0.012 per degree near the top, so 85° gives 5 × 0.012 = 0.06 and 89.9° gives 0.1
  // × 0.012 = 0.0012.
  const QList<Case> cases = {
      {S::sud, 25, 0.68},  {S::nord, 30, 0.91}, {S::est, 85, 0.06},  {S::ouest, 40, 0.47},
      {S::nord, 75, 0.525}, {S::sud, 0, 1.0},   {S::est, -12, 1.0},  {S::nord, 0.0001, 1.0},
      {S::ouest, 90, 0.0}, {S::nord, 90, 0.0},  {S::sud, 135, 0.0},  {S::est, 89.9, 0.0012},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sectorName(c.sector).toStdString() + " " + std::to_string(c.elevation));
    EXPECT_NEAR(lookupFe1(c.sector, c.elevation), c.fe1, 1e-4);
  }
  // NaN fails every ordered comparison, so a plain range test would let it through to the
  // interpolation. It counts as no obstacle.
  EXPECT_EQ(lookupFe1(S::sud, std::nan("")), 1.0);
}

TEST(SolarMaskFe1, AzimuthsToSectorsAndCardinals) {
  struct Case {
    double azimuth;
    S sector;
    const char* cardinal;
  };
  // The two scales are independent. Sectors are 90° wide and own their lower bound: 44.9 is north,
  // 45 is east, 135 is south, 225 is west and 315 is north again. Cardinals are 45° wide and
  // centred on their direction, so the change from N to NE falls at 22.5. Angles are first brought
  // into one turn: -90 becomes 270, and -720 + 180 = -540 becomes 180.
  const QList<Case> cases = {
      {359, S::nord, "N"}, {22.4, S::nord, "N"},  {22.6, S::nord, "NE"}, {-90, S::ouest, "O"},
      {225, S::ouest, "SO"}, {135, S::sud, "SE"}, {360, S::nord, "N"},    {44.9, S::nord, "NE"},
      {45, S::est, "NE"},   {314.9, S::ouest, "NO"}, {315, S::nord, "NO"}, {337.6, S::nord, "N"},
      {-720 + 180, S::sud, "S"}, {90, S::est, "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.azimuth);
    EXPECT_EQ(azimuthToSector(c.azimuth), c.sector);
    EXPECT_EQ(azimuthToCardinal(c.azimuth), c.cardinal);
  }
}

TEST(SolarMaskFe1, HighestObstacleOfEachSectorGivesTheBaysFactor) {
  // Two captures share the south, where 30 beats 10, and one lies in the east. The facade does not
  // alter the sector values; it picks which of them becomes the result.
  const QList<MaskCapture> captures{{10, 180}, {30, 180}, {50, 90}};
  const SolarMaskResult r = computeFe1FromCaptures(captures, S::sud);
  EXPECT_EQ(r.captures, captures);
  EXPECT_EQ(r.facade, S::sud);
  // Sectors without a capture are present with 0 instead of being absent, and 0 leads to the
  // factor 1.0 below.
  const std::map<S, double> maxima{{S::sud, 30}, {S::est, 50}, {S::ouest, 0}, {S::nord, 0}};
  EXPECT_EQ(r.maxElevationBySector, maxima);
  ASSERT_EQ(r.fe1BySector.size(), 4u);
  EXPECT_NEAR(r.fe1BySector.at(S::sud), 0.60, 1e-9);
  EXPECT_NEAR(r.fe1BySector.at(S::est), 0.35, 1e-9);
  EXPECT_EQ(r.fe1BySector.at(S::ouest), 1.0);
  EXPECT_EQ(r.fe1BySector.at(S::nord), 1.0);
  // The final factor is rounded, so it can be compared exactly, unlike the sector values above,
  // which need a tolerance.
  EXPECT_EQ(r.fe1, 0.6);
  QList<S> order;
  for (const auto& [sector, fe1] : r.fe1BySector) order << sector;
  // std::map iterates by key, so this fixes the declaration order of the enum: south, east, west,
  // north. The manual sector steps through the same order.
  EXPECT_EQ(order, (QList<S>{S::sud, S::est, S::ouest, S::nord}));

  EXPECT_EQ(computeFe1FromCaptures(captures, S::est).fe1, 0.35);
  EXPECT_EQ(computeFe1FromCaptures({{25, 170}}, S::sud).fe1, 0.68);  // 0.6799999… rounded
  // With no captures there is no obstacle, whichever way the bay faces.
  EXPECT_EQ(computeFe1FromCaptures({}, S::nord).fe1, 1.0);
}

// The readings of a device whose camera points at an azimuth and an elevation, screen
// upright towards the user, in a field of 20 µT north and 40 µT down.
struct Pose {
  SensorVector g;
  SensorVector m;
};
Pose pose(double azimuth, double elevation) {
  const double a = azimuth * std::numbers::pi / 180, e = elevation * std::numbers::pi / 180;
  using V = SensorVector;
  const auto dot = [](V p, V q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
  // World axes are east, north and up, and the camera looks along the device's -z axis. Device y
  // is the camera direction turned 90° upwards, and x is the cross product y × z, which keeps the
  // frame right-handed. At azimuth 0 and elevation 0 this gives x = east, y = up and z = south.
  const V camera{std::cos(e) * std::sin(a), std::cos(e) * std::cos(a), std::sin(e)};  // east, north, up
  const V z{-camera.x, -camera.y, -camera.z};
  const V y{-std::sin(e) * std::sin(a), -std::sin(e) * std::cos(a), std::cos(e)};
  const V x{y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x};
  // An accelerometer at rest reports the reaction to gravity, so its vector points up. Projected
  // on the device axes for azimuth 0 and elevation 0, the readings are {0, 9.81, 0} and {0, -40,
  // -20}; the hand-written vectors in the tests use the same layout.
  const V up{0, 0, 9.81}, field{0, 20, -40};
  return {{dot(up, x), dot(up, y), dot(up, z)}, {dot(field, x), dot(field, y), dot(field, z)}};
}

TEST(SolarMaskSensorModel, LowPassElevationAndHeadingOnSyntheticVectors) {
  // With no previous value the sample passes unchanged, so the display does not creep up from
  // zero.
  const SensorVector first = lowPass(std::nullopt, {1, 2, 3});
  EXPECT_EQ(first.x, 1);
  EXPECT_EQ(first.z, 3);
  // The filter moves a fifth of the way to the sample: 1 + 0.2 × (6 - 1) = 2, 2 stays 2, and 3 +
  // 0.2 × (-2 - 3) = 2.
  const SensorVector second = lowPass(first, {6, 2, -2});
  EXPECT_DOUBLE_EQ(second.x, 2);
  EXPECT_DOUBLE_EQ(second.y, 2);
  EXPECT_DOUBLE_EQ(second.z, 2);

  struct Case {
    double azimuth;
    double elevation;
  };
  for (const Case& c : QList<Case>{{0, 0}, {90, 0}, {180, 0}, {270, 0}, {0, 30}, {135, 12.5}, {300, -20}, {45, 80}}) {
    SCOPED_TRACE(std::to_string(c.azimuth) + " " + std::to_string(c.elevation));
    const Pose p = pose(c.azimuth, c.elevation);
    ASSERT_TRUE(elevationFromGravity(p.g));
    EXPECT_NEAR(*elevationFromGravity(p.g), c.elevation, 1e-9);
    ASSERT_TRUE(headingFrom(p.g, p.m));
    // A heading just below 360 is as good as 0. Adding 0.5 before the modulo and taking it off
    // after turns 359.9999 into -0.0001, so the case at azimuth 0 does not fail on a rounding
    // error.
    EXPECT_NEAR(std::fmod(*headingFrom(p.g, p.m) + 0.5, 360) - 0.5, c.azimuth, 1e-9);
  }
  // Lying flat, screen up: the camera looks straight down, level 90° below, no heading.
  const SensorVector flat{0, 0, 9.81};
  // All of gravity lies on +z, the side facing away from the camera. The view then has no
  // horizontal part, which is why a heading cannot be given even though the field is a usable one.
  EXPECT_NEAR(*elevationFromGravity(flat), -90, 1e-9);
  EXPECT_FALSE(headingFrom(flat, {0, 20, -40}));
  // Shaken or falling: less than 5 m/s² is no gravity to read.
  EXPECT_FALSE(elevationFromGravity({0, 4.9, 0}));
  EXPECT_FALSE(headingFrom({0, 4.9, 0}, {0, -40, -20}));
  // A field along the vertical has no north.
  EXPECT_FALSE(headingFrom({0, 9.81, 0}, {0, -40, 0}));
}

class SolarMaskModelTest : public ::testing::Test {
 protected:
  // The fakes are declared before the model so that they outlive it: the model drops its listeners
  // on them when it is destroyed.
  FakeMotionSensors fake;
  FakeDeviceFeedback feedback;
  // Points into the timer that the model owns, so it must not be used after model.reset().
  FakeSaveTimer* wait = nullptr;
  std::unique_ptr<SolarMaskSensors> model;

  void SetUp() override {
    auto timer = std::make_unique<FakeSaveTimer>();
    wait = timer.get();
    model = std::make_unique<SolarMaskSensors>(fake, feedback, std::move(timer));
  }
  // Sends one reading per sensor, which is a single filter step. Gravity goes first because a
  // heading is computed from both vectors and the magnetometer alone gives none.
  void aim(double azimuth, double elevation) {
    const Pose p = pose(azimuth, elevation);
    fake.sendAccelerometer(p.g);
    fake.sendMagnetometer(p.m);
  }
};

TEST_F(SolarMaskModelTest, ReadingsMoveTheLiveAnglesThroughTheFilter) {
  fake.available = {true, true};
  model->detect();
  EXPECT_TRUE(model->isDecided());
  model->resume();
  model->resume();  // once listening, streams are not opened again
  EXPECT_EQ(fake.accelerometerStarts, 1);
  EXPECT_EQ(fake.magnetometerStarts, 1);
  EXPECT_TRUE(wait->active);
  // The compass has three seconds to speak before the sector is left to the user.
  EXPECT_EQ(wait->lastMs, 3000);

  aim(90, 20);  // first readings are taken as they are
  EXPECT_NEAR(model->elevation(), 20, 1e-9);
  EXPECT_NEAR(model->azimuth(), 90, 1e-9);
  EXPECT_EQ(model->liveSector(), S::est);
  aim(90, 40);  // then a fifth of the way
  // The fifth is taken on the gravity vector, not on the angle; the result is close to 24°, well
  // short of 40°.
  EXPECT_GT(model->elevation(), 20);
  EXPECT_LT(model->elevation(), 30);

  // Compass data came: the wait ends without effect.
  wait->fire();
  EXPECT_TRUE(model->compassAvailable());
  EXPECT_FALSE(model->manualSector());

  model->pause();
  const double azimuth = model->azimuth();
  // Twenty readings would cover about 99% of the way to the new direction if they were taken, so
  // an unchanged azimuth shows that a paused model ignores them.
  for (int i = 0; i < 20; ++i) aim(270, -10);
  EXPECT_EQ(model->azimuth(), azimuth);
  EXPECT_TRUE(model->isPaused());
  EXPECT_FALSE(wait->active) << "no new wait once the compass spoke";
  model->resume();
  EXPECT_FALSE(wait->active);
  // Pausing leaves the streams open and drops their readings, so resuming has nothing to start
  // again.
  EXPECT_EQ(fake.accelerometerStarts, 1);
}

TEST_F(SolarMaskModelTest, GravityUnderFiveIsIgnored) {
  int changes = 0;
  QObject::connect(model.get(), &SolarMaskSensors::changed, [&] { ++changes; });
  model->detect();
  model->resume();
  // Cleared here because detecting and resuming may emit the signal themselves; only the weak
  // readings are to be counted.
  changes = 0;
  fake.sendAccelerometer({0, 0, -4.9});  // would read as 90° up
  EXPECT_EQ(model->elevation(), 0);
  EXPECT_EQ(changes, 0);
  fake.sendMagnetometer({0, -40, -20});  // no heading without gravity
  EXPECT_EQ(model->azimuth(), 0);
  // Strong readings then pull the filtered vector past 5 m/s².
  const Pose p = pose(45, 60);
  // The weak sample was kept in the filter although it gave no angle. The new reading is about {0,
  // 4.9, -8.5}, so the filtered vector becomes about {0, 0.98, -5.62}: its length of 5.7 passes
  // the limit and it reads as roughly 80° up, still far from the 60° aimed at.
  fake.sendAccelerometer(p.g);
  EXPECT_GT(model->elevation(), 45);
  // After 80 steps the remainder of the old value is 0.8^80, about 2e-8, which is far inside the
  // tolerance.
  for (int i = 0; i < 80; ++i) aim(45, 60);
  EXPECT_NEAR(model->elevation(), 60, 1e-4);
  EXPECT_NEAR(model->azimuth(), 45, 1e-4);
}

TEST_F(SolarMaskModelTest, ASilentCompassLeavesTheSectorToTheUser) {
  model->detect();
  model->resume();
  fake.sendAccelerometer(pose(0, 15).g);
  // No magnetometer reading has been sent, so this time the end of the wait does take effect.
  wait->fire();
  EXPECT_FALSE(model->compassAvailable());
  EXPECT_EQ(model->manualSector(), S::sud);
  // Without a compass a capture takes the centre azimuth of the chosen sector, 180 for the south.
  EXPECT_EQ(model->captureNow(), (MaskCapture{15, 180}));
  QList<S> cycle;
  // Four steps from the south visit the other sectors and come back, which shows that the cycle
  // wraps round.
  for (int i = 0; i < 4; ++i) {
    model->nextManualSector();
    cycle << *model->manualSector();
  }
  EXPECT_EQ(cycle, (QList<S>{S::est, S::ouest, S::nord, S::sud}));

  // This model is neither detected nor resumed, so it has no chosen sector. The first step lands
  // on east, as if the south had been chosen before.
  SolarMaskSensors other(fake, feedback, std::make_unique<FakeSaveTimer>());
  other.nextManualSector();
  EXPECT_EQ(other.manualSector(), S::est) << "none chosen: east comes first";
}

TEST_F(SolarMaskModelTest, StreamErrorsAndLeaving) {
  QStringList failures;
  QObject::connect(model.get(), &SolarMaskSensors::sensorFailed, [&](const QString& m) { failures << m; });
  model->detect();
  model->resume();
  aim(200, 5);
  fake.failMagnetometer("erreur du capteur (3)");
  EXPECT_FALSE(model->compassAvailable()) << "a failed compass leaves the sector to the user";
  EXPECT_EQ(model->liveSector(), S::sud);
  fake.failAccelerometer("erreur du capteur (1)");
  // A single message is expected although both streams failed: losing the compass has a fallback
  // and is not reported, while losing the accelerometer is.
  EXPECT_EQ(failures, QStringList{"Accéléromètre indisponible : erreur du capteur (1)"});

  // Turned on right before the destruction, so that the last check proves the destructor releases
  // it.
  model->setKeepScreenAwake(true);
  model.reset();
  EXPECT_EQ(fake.accelerometerListeners(), 0);
  EXPECT_EQ(fake.magnetometerListeners(), 0);
  EXPECT_FALSE(feedback.keepAwake);
}

TEST(SolarMaskPlatform, ThisComputerHasNeitherSensor) {
  // Qt's made-up "dummy" accelerometer is installed here and must not count.
  const MotionSensors::Availability found = QtMotionSensors::availability();
  EXPECT_FALSE(found.accelerometer);
  EXPECT_FALSE(found.compass);
}

// ---- the screen ----

template <class T = QWidget>
T* shown(QWidget* root, const QString& name) {
  // The steps of the screen share one widget tree, so the first match by name may sit on a hidden
  // page. Visibility is taken relative to root, not to the desktop. With {} as the name, the first
  // visible widget of type T is returned.
  for (T* w : root->findChildren<T*>(name))
    if (w->isVisibleTo(root)) return w;
  return nullptr;
}

QString hudValue(QWidget* root, const QString& column) {
  QWidget* c = shown(root, column);
  // A hidden column gives an empty text, which makes a comparison fail cleanly instead of
  // crashing.
  return c ? c->findChild<QLabel*>("hudValeur")->text() : QString();
}
QString hudTitle(QWidget* root, const QString& column) {
  QWidget* c = shown(root, column);
  return c ? c->findChild<QLabel*>("hudTitre")->text() : QString();
}

QStringList chipTexts(QWidget* root) {
  QStringList out;
  // The row is used without a null check, so the capture step must be showing. The "+n" button is
  // a push button in the same row and comes back with the chips.
  QWidget* row = shown(root, "pastillesCaptures");
  for (QPushButton* b : row->findChildren<QPushButton*>())
    if (b->isVisibleTo(root)) out << b->text();
  return out;
}

void settleSolarMask() {
  QApplication::processEvents();
  // processEvents does not by itself deliver deletions posted with deleteLater from this level.
  // Sending them here removes replaced widgets, which findChildren would otherwise still return.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tap(QWidget* w) {
  // Sends a press and a release straight to the middle of the widget, so that widgets without a
  // click() method can be tapped. sendEvent returns after delivery, so the effect can be read on
  // the next line.
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

class SolarMaskScreenTest : public ::testing::Test {
 protected:
  LightThemeScope light;
  std::shared_ptr<FakeMotionSensors> fake = std::make_shared<FakeMotionSensors>();
  std::shared_ptr<FakeDeviceFeedback> feedback = std::make_shared<FakeDeviceFeedback>();
  FakeSaveTimer* wait = nullptr;
  std::unique_ptr<SolarMaskScreen> screen;

  void SetUp() override {
    Platform::setMotionSensors(fake);
    Platform::setDeviceFeedback(feedback);
  }
  void TearDown() override {
    // The order matters: the screen lets go of the sensors while the fakes are still installed,
    // its pending deletions run, and then nullptr puts the real platform layer back for later
    // tests.
    screen.reset();
    settleSolarMask();
    Platform::setMotionSensors(nullptr);
    Platform::setDeviceFeedback(nullptr);
  }
  // Not part of SetUp, because a test may first need to change what the fake sensors report or
  // hold back their detection.
  void open() {
    auto timer = std::make_unique<FakeSaveTimer>();
    wait = timer.get();
    screen = std::make_unique<SolarMaskScreen>(std::move(timer));
    screen->resize(600, 800);
    screen->show();
    settleSolarMask();
  }
  void aim(double azimuth, double elevation) {
    const Pose p = pose(azimuth, elevation);
    // After 60 steps about 0.8^60, or one millionth, of the previous direction is left.
    for (int i = 0; i < 60; ++i) {  // long enough for the filter to settle
      fake->sendAccelerometer(p.g);
      fake->sendMagnetometer(p.m);
    }
  }
  QAbstractButton* button(const QString& name) { return shown<QAbstractButton>(screen.get(), name); }
  // Requires the intro step with a detected accelerometer; without one there is no start button.
  // The default fake provides it.
  void startCapture() {
    ASSERT_NE(button("demarrer"), nullptr);
    button("demarrer")->click();
    settleSolarMask();
    ASSERT_EQ(screen->step(), SolarMaskScreen::Step::camera);
  }
};

TEST_F(SolarMaskScreenTest, OnThisComputerOnlyTheWarningShows) {
  Platform::setMotionSensors(nullptr);  // the real layer
  screen = std::make_unique<SolarMaskScreen>();
  screen->show();
  // The real detection may answer later, so the test waits for its decision before it looks for
  // the banner.
  EXPECT_EVENTUALLY_TRUE(screen->sensors().isDecided());
  settleSolarMask();
  EXPECT_EQ(screen->title(), "Masques solaires");
  QList<InfoBanner*> banners;
  // Hidden banners exist in the tree as well, so the visible ones are filtered out before they are
  // counted.
  for (InfoBanner* b : screen->findChildren<InfoBanner*>())
    if (b->isVisibleTo(screen.get())) banners << b;
  ASSERT_EQ(banners.size(), 1);
  EXPECT_EQ(banners[0]->text(),
            "Outil disponible uniquement sur Android et iOS équipés des capteurs (accéléromètre + boussole).");
  EXPECT_EQ(banners[0]->kind(), BannerKind::warning);
  EXPECT_EQ(button("demarrer"), nullptr);
  EXPECT_EQ(shown<ProgressSpinner>(screen.get(), {}), nullptr);
  EXPECT_EQ(screen->step(), SolarMaskScreen::Step::intro);
}

TEST_F(SolarMaskScreenTest, SpinnerUntilDecidedAndNoStartWithoutAccelerometer) {
  // Keeps the detection unanswered until answerDetection, which makes the undecided state
  // observable. The compass is reported present and the accelerometer absent, to show that a
  // compass alone is not enough to start.
  fake->holdDetection = true;
  fake->available = {false, true};
  open();
  EXPECT_NE(shown<ProgressSpinner>(screen.get(), {}), nullptr);
  fake->answerDetection();
  settleSolarMask();
  EXPECT_EQ(shown<ProgressSpinner>(screen.get(), {}), nullptr);
  EXPECT_EQ(button("demarrer"), nullptr);
  ASSERT_NE(shown<InfoBanner>(screen.get(), {}), nullptr);
  EXPECT_EQ(shown<InfoBanner>(screen.get(), {})->kind(), BannerKind::warning);
}

TEST_F(SolarMaskScreenTest, CaptureSeriesGivesTheFactorOfTheBay) {
  open();
  startCapture();
  EXPECT_TRUE(feedback->keepAwake);
  EXPECT_EQ(fake->accelerometerListeners(), 1);
  EXPECT_EQ(shown<QLabel>(screen.get(), "qualite")->text(), "0 point — Aucune mesure");
  EXPECT_FALSE(button("terminerMesure")->isEnabled());
  EXPECT_FALSE(button("effacerCaptures")->isEnabled());
  EXPECT_EQ(shown(screen.get(), "noteBoussole"), nullptr);

  aim(180, 10);
  EXPECT_EQ(hudValue(screen.get(), "hudElevation"), "10,0°");
  EXPECT_EQ(shown<QLabel>(screen.get(), "elevationVisee")->text(), "10,0°");
  // White on the night-dark view, whatever the theme.
  EXPECT_EQ(shown<QLabel>(screen.get(), "elevationVisee")->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(hudValue(screen.get(), "hudAzimut"), "180° S");
  EXPECT_EQ(hudValue(screen.get(), "hudSecteur"), "SUD");
  button("capturer")->click();
  // Read before events are processed, because the flash starts at full strength and fades out
  // through the event loop.
  EXPECT_EQ(screen->flash(), 1.0);
  EXPECT_EQ(feedback->impacts, 1);
  EXPECT_EVENTUALLY_EQ(screen->flash(), 0.0);

  aim(180, 30);
  button("capturer")->click();
  aim(90, 50);
  button("capturer")->click();
  settleSolarMask();
  // Captures stay in the order they were taken. The two southern ones are both kept here; the
  // highest of a sector is chosen when the factor is computed.
  EXPECT_EQ(screen->captures(), (QList<MaskCapture>{{10, 180}, {30, 180}, {50, 90}}));
  EXPECT_EQ(chipTexts(screen.get()), (QStringList{"10° S", "30° S", "50° E"}));
  EXPECT_EQ(shown<QLabel>(screen.get(), "qualite")->text(), "3 points — Minimum");
  EXPECT_EQ(shown<QLabel>(screen.get(), "qualite")->palette().color(QPalette::WindowText), QColor("#ef4444"));
  EXPECT_EQ(ownStyleSheets(screen.get()).join('\n').toStdString(), "");
  EXPECT_TRUE(button("terminerMesure")->isEnabled());

  // The bay's orientation is read from the live sector at the moment of finishing, not from the
  // captures. 185° is still south, whereas the last capture looked east. The elevation of 0 here
  // is not recorded, so the south keeps its maximum of 30° and its factor of 0.60.
  aim(185, 0);  // pointing out of the south bay
  button("terminerMesure")->click();
  settleSolarMask();
  ASSERT_EQ(screen->step(), SolarMaskScreen::Step::result);
  EXPECT_TRUE(screen->sensors().isPaused());
  EXPECT_FALSE(feedback->keepAwake);
  EXPECT_EQ(screen->result()->fe1, 0.6);
  EXPECT_EQ(shown<QLabel>(screen.get(), "valeurFe1")->text(), "0,60");
  EXPECT_EQ(shown<QLabel>(screen.get(), "valeurFe1")->palette().color(QPalette::WindowText), QColor("#f59e0b"));
  EXPECT_EQ(shown<QLabel>(screen.get(), "baieOrientee")->text(), "Baie orientée Sud");
  EXPECT_EQ(shown<QLabel>(screen.get(), "verdictFe1")->text(), "Obstruction significative.");
  EXPECT_EQ(shown<QLabel>(screen.get(), "elevation_est")->text(), "50°");
  EXPECT_EQ(shown<QLabel>(screen.get(), "fe1_est")->text(), "0,35");
  // Nothing was captured to the west, so its factor is the unobstructed one.
  EXPECT_EQ(shown<QLabel>(screen.get(), "fe1_ouest")->text(), "1,00");
  EXPECT_EQ(shown<QLabel>(screen.get(), "secteur_sud")->font().weight(), QFont::ExtraBold) << "the bay's sector";
  EXPECT_EQ(shown<QLabel>(screen.get(), "secteur_est")->font().weight(), QFont::Normal);
  EXPECT_EQ(ownStyleSheets(screen.get()).join('\n').toStdString(), "");
  EXPECT_EQ(shown<QLabel>(screen.get(), "nombrePoints")->text(), "3 point(s) d'obstruction mesuré(s).");

  button("recommencer")->click();
  settleSolarMask();
  EXPECT_EQ(screen->step(), SolarMaskScreen::Step::camera);
  EXPECT_TRUE(screen->captures().isEmpty());
  // Starting over empties the captures and resumes the paused model instead of building a new one.
  EXPECT_FALSE(screen->sensors().isPaused());
  EXPECT_TRUE(feedback->keepAwake);
  EXPECT_EQ(fake->accelerometerStarts, 1) << "the streams kept running";

  button("fermerCapture")->click();
  settleSolarMask();
  EXPECT_EQ(screen->step(), SolarMaskScreen::Step::intro);
  EXPECT_TRUE(screen->sensors().isPaused());
  EXPECT_FALSE(feedback->keepAwake);
}

TEST_F(SolarMaskScreenTest, ChipsShowTheLastFourAndRemoveTheirCapture) {
  open();
  startCapture();
  // The button is disabled without captures, and click() on a disabled button does nothing.
  button("terminerMesure")->click();  // nothing to finish yet
  EXPECT_EQ(screen->step(), SolarMaskScreen::Step::camera);
  for (int e = 1; e <= 9; ++e) {
    aim(0, e * 5);
    button("capturer")->click();
  }
  settleSolarMask();
  // The nine captures run from 5° to 45°. The last four are shown, oldest first, and "+5" counts
  // the 9 - 4 hidden ones.
  EXPECT_EQ(chipTexts(screen.get()), (QStringList{"30° N", "35° N", "40° N", "45° N", "+5"}));
  EXPECT_EQ(shown<QLabel>(screen.get(), "qualite")->text(), "9 points — Excellent");
  // The first chip shown stands for the sixth capture, so this checks that a chip maps to its own
  // capture and not to its place in the row. Once 30° is gone, 25° moves into view and the hidden
  // count drops to 4.
  shown<QPushButton>(screen.get(), "pastilleCapture")->click();  // the 30° one
  settleSolarMask();
  EXPECT_EQ(screen->captures().size(), 8);
  for (const MaskCapture& c : screen->captures()) EXPECT_NE(c.elevation, 30);
  EXPECT_EQ(chipTexts(screen.get()), (QStringList{"25° N", "35° N", "40° N", "45° N", "+4"}));
  EXPECT_EQ(shown<QLabel>(screen.get(), "qualite")->text(), "8 points — Excellent");
  // The first chip is removed four times: 25°, 20°, 15° and 10°, as each removal brings an older
  // capture into view. This leaves 5°, 35°, 40° and 45°. Settling inside the loop makes the next
  // lookup find the rebuilt row and not a chip about to be deleted.
  for (int i = 0; i < 4; ++i) {
    shown<QPushButton>(screen.get(), "pastilleCapture")->click();
    settleSolarMask();
  }
  EXPECT_EQ(shown<QLabel>(screen.get(), "qualite")->text(), "4 points — Bon");
  EXPECT_EQ(shown<QLabel>(screen.get(), "qualite")->palette().color(QPalette::WindowText), QColor("#f59e0b"));
  button("effacerCaptures")->click();
  settleSolarMask();
  EXPECT_TRUE(screen->captures().isEmpty());
  EXPECT_TRUE(chipTexts(screen.get()).isEmpty());
}

TEST_F(SolarMaskScreenTest, WithoutCompassTheSectorIsTappedAndEveryPointTakesIt) {
  open();
  startCapture();
  const Pose p = pose(0, 25);
  // Only the accelerometer is fed. aim() would send magnetometer readings too, and the compass
  // would then count as present.
  for (int i = 0; i < 60; ++i) fake->sendAccelerometer(p.g);  // the compass stays silent
  // Until the wait has ended the title does not offer the tap, since the compass may still answer.
  EXPECT_EQ(hudTitle(screen.get(), "hudSecteur"), "SECTEUR");
  wait->fire();
  settleSolarMask();
  EXPECT_EQ(hudTitle(screen.get(), "hudSecteur"), "SECTEUR (TAP)");
  EXPECT_EQ(hudValue(screen.get(), "hudSecteur"), "SUD");
  EXPECT_EQ(hudValue(screen.get(), "hudAzimut"), "—");
  EXPECT_NE(shown(screen.get(), "noteBoussole"), nullptr);

  tap(shown(screen.get(), "hudSecteur"));
  EXPECT_EQ(hudValue(screen.get(), "hudSecteur"), "EST");
  button("capturer")->click();
  button("capturer")->click();
  // Two captures in the same direction are both kept; equal points are not merged.
  EXPECT_EQ(screen->captures(), (QList<MaskCapture>{{25, 90}, {25, 90}}));
  button("terminerMesure")->click();
  settleSolarMask();
  ASSERT_EQ(screen->step(), SolarMaskScreen::Step::result);
  // With no compass to read, the bay takes the sector tapped by the user, as the captures do.
  EXPECT_EQ(screen->result()->facade, S::est);
  EXPECT_EQ(shown<QLabel>(screen.get(), "baieOrientee")->text(), "Baie orientée Est");
  EXPECT_EQ(screen->result()->fe1, 0.67);  // east at 25°: halfway between 0.74 and 0.60
  EXPECT_EQ(shown<QLabel>(screen.get(), "valeurFe1")->text(), "0,67");

  int closed = 0;
  // Replaces the way back with a counter, so that leaving through the result page can be seen
  // without a parent window.
  screen->setBackHandler([&] { ++closed; });
  button("terminerResultat")->click();
  EXPECT_EQ(closed, 1);
}

TEST_F(SolarMaskScreenTest, LeavingTheScreenStopsEverything) {
  open();
  startCapture();
  // The wait is still running, so the screen is destroyed in the middle of listening. The timer
  // goes with it, which is why wait is not read again below.
  EXPECT_TRUE(wait->active);
  screen.reset();
  EXPECT_EQ(fake->accelerometerListeners(), 0);
  EXPECT_EQ(fake->magnetometerListeners(), 0);
  EXPECT_FALSE(feedback->keepAwake);
}

}  // namespace
