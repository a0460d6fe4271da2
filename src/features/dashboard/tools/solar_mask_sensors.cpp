/*
 * Turns raw accelerometer and compass readings into the camera's elevation and azimuth, and into
 * captures. resume() opens both streams once. Each reading is then smoothed into g_ or m_, and the
 * angles are recomputed from these before changed() goes out. A compass that fails or stays silent
 * through the wait switches the sector to a choice by hand. The motion sensors and the feedback
 * object are held by reference and must outlive this object, whose destructor still uses the
 * feedback.
 */
#include "features/dashboard/tools/solar_mask_sensors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "shared/save_timer.h"

namespace {

constexpr double kMinGravity = 5.0;
constexpr double kDegrees = 180.0 / std::numbers::pi;

double dot(const SensorVector& a, const SensorVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const SensorVector& v) { return std::sqrt(dot(v, v)); }
SensorVector scaled(const SensorVector& v, double k) { return {v.x * k, v.y * k, v.z * k}; }
SensorVector minus(const SensorVector& a, const SensorVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SensorVector cross(const SensorVector& a, const SensorVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double roundTenth(double v) { return std::round(v * 10) / 10; }

// The middle of each sector as azimuthToSector() cuts them, so a capture made without compass
// falls back into the sector chosen by hand.
double fixedAzimuth(OrientationSecteur sector) {
  switch (sector) {
    case OrientationSecteur::sud:
      return 180;
    case OrientationSecteur::est:
      return 90;
    case OrientationSecteur::ouest:
      return 270;
    case OrientationSecteur::nord:
      break;
  }
  return 0;
}

}  // namespace

// The step is per reading, not per second: from 0, two readings of 10 give 2, then 3.6.
SensorVector lowPass(const std::optional<SensorVector>& previous, const SensorVector& reading) {
  if (!previous) return reading;
  constexpr double k = 0.2;
  return {previous->x + k * (reading.x - previous->x), previous->y + k * (reading.y - previous->y),
          previous->z + k * (reading.z - previous->z)};
}

std::optional<double> elevationFromGravity(const SensorVector& g) {
  const double n = norm(g);
  // Written as a negated comparison so that a NaN norm is refused too.
  if (!(n >= kMinGravity)) return std::nullopt;
  // At rest the reading points up, and the camera looks along -z, so -g.z / n is the sine of its
  // elevation: 0 with the device upright, 1 with the screen facing down. The clamp keeps rounding
  // from pushing asin out of its domain.
  const double degrees = std::asin(std::clamp(-g.z / n, -1.0, 1.0)) * kDegrees;
  return std::clamp(degrees, -90.0, 90.0);
}

std::optional<double> headingFrom(const SensorVector& g, const SensorVector& m) {
  const double gn = norm(g);
  if (!(gn >= kMinGravity)) return std::nullopt;
  const SensorVector up = scaled(g, 1.0 / gn);
  // Removing the part along up leaves the horizontal components of the field and, below, of the
  // camera.
  const SensorVector mH = minus(m, scaled(up, dot(m, up)));
  const SensorVector camera{0, 0, -1};
  const SensorVector dH = minus(camera, scaled(up, dot(camera, up)));
  const double mn = norm(mH);
  const double dn = norm(dH);
  if (mn < 1e-6 || dn < 1e-6) return std::nullopt;
  const double cosA = dot(mH, dH) / (mn * dn);
  // Signed angle from the camera to north, counter-clockwise seen from above, which equals the
  // camera's clockwise azimuth: facing east, north lies 90° to the left, giving 90. A result of
  // -90 becomes 270 below.
  const double sinA = dot(cross(dH, mH), up) / (mn * dn);
  const double degrees = std::atan2(sinA, cosA) * kDegrees;
  return std::fmod(degrees + 360.0, 360.0);
}

SolarMaskSensors::SolarMaskSensors(MotionSensors& sensors, DeviceFeedback& feedback,
                                   std::unique_ptr<SaveTimer> compassWait, QObject* parent)
    : QObject(parent),
      sensors_(sensors),
      feedback_(feedback),
      compassWait_(compassWait ? std::move(compassWait) : std::make_unique<QtSaveTimer>()) {
  compassWait_->onTimeout = [this] {
    if (!compassData_) compassMissing();
  };
}

SolarMaskSensors::~SolarMaskSensors() {
  // The callback and both streams capture this, so they are cut off before the members go.
  compassWait_->onTimeout = nullptr;
  compassWait_->stop();
  accelerometerStream_.reset();
  magnetometerStream_.reset();
  feedback_.setKeepScreenAwake(false);
}

void SolarMaskSensors::detect() {
  sensors_.detect(this, [this](MotionSensors::Availability found) {
    accelerometer_ = found.accelerometer;
    compass_ = found.compass;
    Q_EMIT detected();
    Q_EMIT changed();
  });
}

void SolarMaskSensors::resume() {
  paused_ = false;
  // Streams stay open through a pause, where readings are dropped, so they are opened once.
  if (!listening_) listen();
  if (!compassData_) compassWait_->start(kCompassWaitMs);
}

void SolarMaskSensors::pause() {
  paused_ = true;
  feedback_.setKeepScreenAwake(false);
}

void SolarMaskSensors::setKeepScreenAwake(bool on) { feedback_.setKeepScreenAwake(on); }

void SolarMaskSensors::mediumImpact() { feedback_.mediumImpact(); }

void SolarMaskSensors::listen() {
  listening_ = true;
  accelerometerStream_ = sensors_.listenAccelerometer(
      [this](const SensorVector& v) { onAccelerometer(v); },
      [this](const QString& cause) { Q_EMIT sensorFailed(QStringLiteral("Accéléromètre indisponible : ") + cause); });
  // Without compass readings the bay's sector is chosen by hand.
  magnetometerStream_ = sensors_.listenMagnetometer([this](const SensorVector& v) { onMagnetometer(v); },
                                                    [this](const QString&) { compassMissing(); });
}

void SolarMaskSensors::compassMissing() {
  compass_ = false;
  if (!manualSector_) manualSector_ = OrientationSecteur::sud;
  Q_EMIT changed();
}

void SolarMaskSensors::onAccelerometer(const SensorVector& reading) {
  if (paused_) return;
  g_ = lowPass(g_, reading);
  const std::optional<double> elevation = elevationFromGravity(*g_);
  // While shaken, the last elevation and azimuth stand, though g_ keeps filtering.
  if (!elevation) return;
  elevation_ = *elevation;
  updateHeading();
  Q_EMIT changed();
}

void SolarMaskSensors::onMagnetometer(const SensorVector& reading) {
  if (paused_) return;
  compassData_ = true;
  m_ = lowPass(m_, reading);
  updateHeading();
  Q_EMIT changed();
}

void SolarMaskSensors::updateHeading() {
  if (!g_ || !m_) return;
  if (const std::optional<double> heading = headingFrom(*g_, *m_)) azimuth_ = *heading;
}

OrientationSecteur SolarMaskSensors::liveSector() const {
  return compassAvailable() ? azimuthToSector(azimuth_) : manualSectorOrSouth();
}

void SolarMaskSensors::nextManualSector() {
  if (!manualSector_) {
    manualSector_ = OrientationSecteur::est;
  } else {
    const auto& order = allSectors();
    manualSector_ = order[(order.indexOf(*manualSector_) + 1) % order.size()];
  }
  Q_EMIT changed();
}

MaskCapture SolarMaskSensors::captureNow() const {
  const double azimuth = compassAvailable() ? roundTenth(azimuth_) : fixedAzimuth(manualSectorOrSouth());
  return {roundTenth(elevation_), azimuth};
}
