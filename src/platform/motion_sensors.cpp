#include "platform/motion_sensors.h"

#include <QAccelerometer>
#include <QMagnetometer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// The first backend of a type that reads a real sensor.
QByteArray realBackend(const QByteArray& type) {
  for (const QByteArray& id : QSensor::sensorsForType(type))
    if (!id.startsWith("dummy.")) return id;
  return {};
}

class QtSensorStream : public SensorStream {
 public:
  explicit QtSensorStream(QSensor* sensor) : sensor_(sensor) {}
  ~QtSensorStream() override {
    sensor_->stop();
    delete sensor_;
  }

 private:
  QSensor* sensor_;
};

// Starts the sensor with its readings scaled into the layer's units; a sensor that
// cannot start reports it as an error on the event loop.
std::unique_ptr<SensorStream> startStream(QSensor* sensor, const QByteArray& type, double scale,
                                          MotionSensors::OnReading onReading, MotionSensors::OnError onError) {
  auto stream = std::make_unique<QtSensorStream>(sensor);
  auto failed = std::make_shared<bool>(false);
  const auto fail = [onError, failed](const QString& cause) {
    if (*failed) return;
    *failed = true;
    if (onError) onError(cause);
  };
  QObject::connect(sensor, &QSensor::readingChanged, sensor, [sensor, scale, onReading, failed] {
    if (*failed || !onReading) return;
    // Both sensor types keep x, y and z as the first three values of their reading.
    const QSensorReading* r = sensor->reading();
    if (!r || r->valueCount() < 3) return;
    onReading({r->value(0).toDouble() * scale, r->value(1).toDouble() * scale, r->value(2).toDouble() * scale});
  });
  QObject::connect(sensor, &QSensor::sensorError, sensor, [sensor, fail](int code) {
    sensor->stop();
    fail(QStringLiteral("erreur du capteur (%1)").arg(code));
  });
  const QByteArray id = realBackend(type);
  if (!id.isEmpty()) sensor->setIdentifier(id);
  if (id.isEmpty() || !sensor->start())
    QTimer::singleShot(0, sensor, [fail] { fail(QStringLiteral("capteur indisponible")); });
  return stream;
}

}  // namespace

MotionSensors::Availability QtMotionSensors::availability() {
  return {!realBackend(QAccelerometer::sensorType).isEmpty(), !realBackend(QMagnetometer::sensorType).isEmpty()};
}

void QtMotionSensors::detect(const QObject* context, std::function<void(Availability)> done) {
  const Availability found = availability();
  QPointer<const QObject> guard(context);
  const bool hasContext = context != nullptr;
  QTimer::singleShot(0, [guard, hasContext, done, found] {
    if (hasContext && !guard) return;
    done(found);
  });
}

std::unique_ptr<SensorStream> QtMotionSensors::listenAccelerometer(OnReading onReading, OnError onError) {
  auto* sensor = new QAccelerometer;
  sensor->setAccelerationMode(QAccelerometer::Combined);
  return startStream(sensor, QAccelerometer::sensorType, 1.0, std::move(onReading), std::move(onError));
}

std::unique_ptr<SensorStream> QtMotionSensors::listenMagnetometer(OnReading onReading, OnError onError) {
  // Qt reads teslas; the heading's thresholds are written for microteslas.
  return startStream(new QMagnetometer, QMagnetometer::sensorType, 1e6, std::move(onReading), std::move(onError));
}

// ---- fake ----

namespace {

class FakeSensorStream : public SensorStream {
 public:
  explicit FakeSensorStream(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
  ~FakeSensorStream() override { onEnd_(); }

 private:
  std::function<void()> onEnd_;
};

}  // namespace

void FakeMotionSensors::detect(const QObject* context, std::function<void(Availability)> done) {
  pending_.push_back({context, context != nullptr, std::move(done)});
  if (!holdDetection) answerDetection();
}

void FakeMotionSensors::answerDetection() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (Pending& p : pending)
    if (!p.hasContext || p.context) p.done(available);
}

std::unique_ptr<SensorStream> FakeMotionSensors::add(Listeners& list, OnReading onReading, OnError onError) {
  auto listener = std::make_shared<Listener>(Listener{std::move(onReading), std::move(onError)});
  list.push_back(listener);
  return std::make_unique<FakeSensorStream>([&list, listener] {
    listener->alive = false;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
  });
}

std::unique_ptr<SensorStream> FakeMotionSensors::listenAccelerometer(OnReading onReading, OnError onError) {
  ++accelerometerStarts;
  return add(accelerometer_, std::move(onReading), std::move(onError));
}

std::unique_ptr<SensorStream> FakeMotionSensors::listenMagnetometer(OnReading onReading, OnError onError) {
  ++magnetometerStarts;
  return add(magnetometer_, std::move(onReading), std::move(onError));
}

void FakeMotionSensors::send(const Listeners& list, const SensorVector& v) {
  const Listeners copy = list;  // a listener may end its stream while reading
  for (const auto& l : copy)
    if (l->alive && l->onReading) l->onReading(v);
}

void FakeMotionSensors::fail(const Listeners& list, const QString& cause) {
  const Listeners copy = list;
  for (const auto& l : copy) {
    if (!l->alive) continue;
    l->alive = false;
    if (l->onError) l->onError(cause);
  }
}

int FakeMotionSensors::count(const Listeners& list) {
  return int(std::count_if(list.begin(), list.end(), [](const auto& l) { return l->alive; }));
}

void FakeMotionSensors::sendAccelerometer(const SensorVector& v) { send(accelerometer_, v); }
void FakeMotionSensors::sendMagnetometer(const SensorVector& v) { send(magnetometer_, v); }
void FakeMotionSensors::failAccelerometer(const QString& cause) { fail(accelerometer_, cause); }
void FakeMotionSensors::failMagnetometer(const QString& cause) { fail(magnetometer_, cause); }
int FakeMotionSensors::accelerometerListeners() const { return count(accelerometer_); }
int FakeMotionSensors::magnetometerListeners() const { return count(magnetometer_); }
