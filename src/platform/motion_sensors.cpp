/*
 * Gives sensor readings through a library loaded on demand, and a test double driven by hand. The
 * real service works out availability at once but answers from the event loop, and both its listen
 * methods share one helper that turns a failed load into a stream with a delayed error. In the
 * fake, each stream shares a Listener record with a list; sends and failures walk that list, and
 * destroying the stream removes the record. A fake's streams must therefore be destroyed before
 * the fake itself.
 */
#include "platform/motion_sensors.h"

#include <QTimer>

#include <algorithm>
#include <exception>

#include "platform/on_demand_library.h"
#include "platform/error_text.h"

extern "C" {
using SensorsAvailability = void(MotionSensors::Availability* found);
using SensorsListen = SensorStream*(bool magnetometer, const MotionSensors::OnReading& onReading,
                                    const MotionSensors::OnError& onError);
}

namespace {

template <typename Fn>
Fn* sensorsFunction(const char* name) {
  return onDemandFunction<Fn>("tarvelinko_sensors", name);
}

// A stream whose failure, on the event loop, is dropped with it.
class FailedSensorStream : public SensorStream {
 public:
  QObject context;
};

// Without the sensors' library the stream fails on the event loop, as a sensor that cannot start.
std::unique_ptr<SensorStream> listen(bool magnetometer, const MotionSensors::OnReading& onReading,
                                     const MotionSensors::OnError& onError) {
  try {
    return std::unique_ptr<SensorStream>(
        sensorsFunction<SensorsListen>("tarvelinko_sensors_listen")(magnetometer, onReading, onError));
  } catch (const std::exception& error) {
    const QString cause = userErrorText(error);
    auto stream = std::make_unique<FailedSensorStream>();
    // The stream's own QObject is the timer's context, so destroying the stream first cancels the
    // error. A direct call would reach onError before the caller holds the stream.
    QTimer::singleShot(0, &stream->context, [onError, cause] {
      if (onError) onError(cause);
    });
    return stream;
  }
}

}  // namespace

MotionSensors::Availability QtMotionSensors::availability() {
  Availability found;
  try {
    sensorsFunction<SensorsAvailability>("tarvelinko_sensors_availability")(&found);
  } catch (const std::exception&) {
    // Without the library, no sensor can be read.
  }
  return found;
}

void QtMotionSensors::detect(const QObject* context, std::function<void(Availability)> done) {
  const Availability found = availability();
  QPointer<const QObject> guard(context);
  // A null guard alone is ambiguous: either no context was given, and done still runs, or the
  // context has been destroyed, and it must not.
  const bool hasContext = context != nullptr;
  QTimer::singleShot(0, [guard, hasContext, done, found] {
    if (hasContext && !guard) return;
    done(found);
  });
}

std::unique_ptr<SensorStream> QtMotionSensors::listenAccelerometer(OnReading onReading, OnError onError) {
  return listen(false, onReading, onError);
}

std::unique_ptr<SensorStream> QtMotionSensors::listenMagnetometer(OnReading onReading, OnError onError) {
  return listen(true, onReading, onError);
}

// ---- fake ----

namespace {

class FakeSensorStream : public SensorStream {
 public:
  explicit FakeSensorStream(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
  // onEnd_ must hold a function: calling an empty one throws, and a throw leaving a destructor
  // ends the process.
  ~FakeSensorStream() override { onEnd_(); }

 private:
  std::function<void()> onEnd_;
};

}  // namespace

void FakeMotionSensors::detect(const QObject* context, std::function<void(Availability)> done) {
  pending_.push_back({context, context != nullptr, std::move(done)});
  // Answers earlier requests still held back as well as this one.
  if (!holdDetection) answerDetection();
}

void FakeMotionSensors::answerDetection() {
  // Emptied before the callbacks run, so a done that calls detect() again adds to a fresh list and
  // not to the one being walked.
  auto pending = std::move(pending_);
  pending_.clear();
  for (Pending& p : pending)
    if (!p.hasContext || p.context) p.done(available);
}

std::unique_ptr<SensorStream> FakeMotionSensors::add(Listeners& list, OnReading onReading, OnError onError) {
  auto listener = std::make_shared<Listener>(Listener{std::move(onReading), std::move(onError)});
  list.push_back(listener);
  return std::make_unique<FakeSensorStream>([&list, listener] {
    // Cleared as well as erased: a send() under way walks its own copy and skips this listener by
    // the flag alone.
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
  // The copied shared_ptrs also keep a callback alive while it destroys its own stream.
  for (const auto& l : copy)
    if (l->alive && l->onReading) l->onReading(v);
}

void FakeMotionSensors::fail(const Listeners& list, const QString& cause) {
  const Listeners copy = list;
  for (const auto& l : copy) {
    if (!l->alive) continue;
    // Marked before the callback, so a count taken inside onError already leaves it out. The
    // record stays listed until its stream is destroyed, but gets no further readings or errors.
    l->alive = false;
    if (l->onError) l->onError(cause);
  }
}

int FakeMotionSensors::count(const Listeners& list) {
  // Failed listeners may still be listed, so the list's size could be too high.
  return int(std::count_if(list.begin(), list.end(), [](const auto& l) { return l->alive; }));
}

void FakeMotionSensors::sendAccelerometer(const SensorVector& v) { send(accelerometer_, v); }
void FakeMotionSensors::sendMagnetometer(const SensorVector& v) { send(magnetometer_, v); }
void FakeMotionSensors::failAccelerometer(const QString& cause) { fail(accelerometer_, cause); }
void FakeMotionSensors::failMagnetometer(const QString& cause) { fail(magnetometer_, cause); }
int FakeMotionSensors::accelerometerListeners() const { return count(accelerometer_); }
int FakeMotionSensors::magnetometerListeners() const { return count(magnetometer_); }
