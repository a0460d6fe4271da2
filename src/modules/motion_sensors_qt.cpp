// Qt Sensors, in a library of its own: loaded the first time the device's motion
// sensors are looked for or read.
#include <QAccelerometer>
#include <QMagnetometer>
#include <QTimer>

#include "platform/motion_sensors.h"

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

extern "C" Q_DECL_EXPORT void tarvelinko_sensors_availability(MotionSensors::Availability* found) {
  *found = {!realBackend(QAccelerometer::sensorType).isEmpty(), !realBackend(QMagnetometer::sensorType).isEmpty()};
}

extern "C" Q_DECL_EXPORT SensorStream* tarvelinko_sensors_listen(bool magnetometer,
                                                                 const MotionSensors::OnReading& onReading,
                                                                 const MotionSensors::OnError& onError) {
  // Qt reads teslas; the heading's thresholds are written for microteslas.
  if (magnetometer) return startStream(new QMagnetometer, QMagnetometer::sensorType, 1e6, onReading, onError).release();
  auto* sensor = new QAccelerometer;
  sensor->setAccelerationMode(QAccelerometer::Combined);
  return startStream(sensor, QAccelerometer::sensorType, 1.0, onReading, onError).release();
}
