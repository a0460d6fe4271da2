#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One reading of a three-axis sensor in the device's axes: x to the right of the
// screen, y to its top, z out of the screen towards the user.
struct SensorVector {
  double x = 0;
  double y = 0;
  double z = 0;
};

// A running sensor stream: its readings arrive until it is destroyed.
class SensorStream {
 public:
  virtual ~SensorStream() = default;
};

// The device's accelerometer (m/s², gravity included: about +9.8 on z lying screen up)
// and magnetometer (µT, raw field).
class MotionSensors {
 public:
  struct Availability {
    bool accelerometer = false;
    bool compass = false;
  };
  using OnReading = std::function<void(const SensorVector&)>;
  using OnError = std::function<void(const QString& cause)>;

  virtual ~MotionSensors() = default;
  // done runs once on the event loop, unless context is destroyed first.
  virtual void detect(const QObject* context, std::function<void(Availability)> done) = 0;
  // Readings and errors arrive on the event loop; an error ends the stream's readings.
  virtual std::unique_ptr<SensorStream> listenAccelerometer(OnReading onReading, OnError onError) = 0;
  virtual std::unique_ptr<SensorStream> listenMagnetometer(OnReading onReading, OnError onError) = 0;
};

// Qt Sensors. Its "dummy" backends only make readings up, so they do not count as
// sensors: a desktop computer ends up with neither. Qt Sensors lives in the library
// "tarvelinko_sensors", loaded at the first detection or reading.
class QtMotionSensors : public MotionSensors {
 public:
  void detect(const QObject* context, std::function<void(Availability)> done) override;
  std::unique_ptr<SensorStream> listenAccelerometer(OnReading onReading, OnError onError) override;
  std::unique_ptr<SensorStream> listenMagnetometer(OnReading onReading, OnError onError) override;
  // What detect() answers, at once.
  static Availability availability();
};

// Readings sent by the test. detect() answers at once unless holdDetection is set;
// then answerDetection() does.
class FakeMotionSensors : public MotionSensors {
 public:
  Availability available{true, true};
  bool holdDetection = false;

  void detect(const QObject* context, std::function<void(Availability)> done) override;
  std::unique_ptr<SensorStream> listenAccelerometer(OnReading onReading, OnError onError) override;
  std::unique_ptr<SensorStream> listenMagnetometer(OnReading onReading, OnError onError) override;

  void answerDetection();
  void sendAccelerometer(const SensorVector& v);
  void sendMagnetometer(const SensorVector& v);
  void failAccelerometer(const QString& cause);
  void failMagnetometer(const QString& cause);
  int accelerometerListeners() const;
  int magnetometerListeners() const;
  int accelerometerStarts = 0;
  int magnetometerStarts = 0;

 private:
  struct Listener {
    OnReading onReading;
    OnError onError;
    bool alive = true;
  };
  using Listeners = std::vector<std::shared_ptr<Listener>>;
  std::unique_ptr<SensorStream> add(Listeners& list, OnReading onReading, OnError onError);
  static void send(const Listeners& list, const SensorVector& v);
  static void fail(const Listeners& list, const QString& cause);
  static int count(const Listeners& list);
  Listeners accelerometer_;
  Listeners magnetometer_;
  struct Pending {
    QPointer<const QObject> context;
    bool hasContext;
    std::function<void(Availability)> done;
  };
  std::vector<Pending> pending_;
};

// The device's haptic pulse and its keep-screen-awake switch. A desktop computer has
// neither: both do nothing.
class DeviceFeedback {
 public:
  virtual ~DeviceFeedback() = default;
  virtual void mediumImpact() {}
  virtual void setKeepScreenAwake(bool) {}
};

// Records what was asked (tests).
class FakeDeviceFeedback : public DeviceFeedback {
 public:
  void mediumImpact() override { ++impacts; }
  void setKeepScreenAwake(bool on) override { keepAwake = on; }
  int impacts = 0;
  bool keepAwake = false;
};
