#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "features/dashboard/tools/solar_mask_service.h"
#include "platform/motion_sensors.h"

class SaveTimer;

// Low-pass filter of the readings: the first is taken as is, then each moves a fifth
// of the way to the new reading.
SensorVector lowPass(const std::optional<SensorVector>& previous, const SensorVector& reading);
// Degrees the camera (out of the back of the device) points above the horizontal, from
// the filtered gravity; nothing when |g| < 5 (the device is being shaken).
std::optional<double> elevationFromGravity(const SensorVector& g);
// Degrees from magnetic north, clockwise, of the camera's horizontal direction; nothing
// when |g| < 5 or when the camera or the field points straight up or down.
std::optional<double> headingFrom(const SensorVector& g, const SensorVector& m);

// The live elevation and azimuth of the far-mask tool, from the accelerometer and the
// compass. A compass that sends nothing within the wait after listening starts counts
// as missing: the bay's sector is then chosen by hand (south until chosen).
class SolarMaskSensors : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCompassWaitMs = 3000;

  // Without a timer a one-shot QTimer waits for the compass.
  SolarMaskSensors(MotionSensors& sensors, DeviceFeedback& feedback, std::unique_ptr<SaveTimer> compassWait = {},
                   QObject* parent = nullptr);
  // Ends the wait and both streams, and lets the screen sleep again.
  ~SolarMaskSensors() override;

  // Asks which sensors the device has; detected() follows.
  void detect();
  bool isDecided() const { return accelerometer_.has_value() && compass_.has_value(); }
  bool accelerometerAvailable() const { return accelerometer_.value_or(false); }
  bool compassAvailable() const { return compass_.value_or(false); }

  void resume();
  void pause();
  bool isPaused() const { return paused_; }
  bool isListening() const { return listening_; }
  bool compassDataArrived() const { return compassData_; }
  void setKeepScreenAwake(bool on);
  void mediumImpact();

  double elevation() const { return elevation_; }
  double azimuth() const { return azimuth_; }
  // The sector the camera points to, by the compass or, without it, as chosen by hand.
  OrientationSecteur liveSector() const;
  std::optional<OrientationSecteur> manualSector() const { return manualSector_; }
  // sud → est → ouest → nord → sud; none chosen → est.
  void nextManualSector();
  // The bay's sector by hand, south until chosen.
  OrientationSecteur manualSectorOrSouth() const { return manualSector_.value_or(OrientationSecteur::sud); }
  // Captures elevation and azimuth, both rounded to 0.1; without compass, the fixed
  // azimuth of the chosen sector.
  MaskCapture captureNow() const;

  void onAccelerometer(const SensorVector& reading);
  void onMagnetometer(const SensorVector& reading);

 Q_SIGNALS:
  void detected();
  void changed();
  void sensorFailed(const QString& message);

 private:
  void listen();
  void updateHeading();
  void compassMissing();

  MotionSensors& sensors_;
  DeviceFeedback& feedback_;
  std::unique_ptr<SaveTimer> compassWait_;
  std::optional<bool> accelerometer_;
  std::optional<bool> compass_;
  std::optional<SensorVector> g_;
  std::optional<SensorVector> m_;
  std::unique_ptr<SensorStream> accelerometerStream_;
  std::unique_ptr<SensorStream> magnetometerStream_;
  double elevation_ = 0;
  double azimuth_ = 0;
  bool listening_ = false;
  bool paused_ = false;
  bool compassData_ = false;
  std::optional<OrientationSecteur> manualSector_;
};
