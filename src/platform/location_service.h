#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "platform/geo_point.h"

// One reading of the device's position: a point, or why there is none.
struct PositionReading {
  enum class Failure { None, AccessDenied, Unavailable };
  std::optional<GeoPoint> position;
  Failure failure = Failure::None;
  QString error;  // French cause of an Unavailable reading

  static PositionReading at(GeoPoint p) { return {p, Failure::None, {}}; }
  static PositionReading denied() { return {std::nullopt, Failure::AccessDenied, {}}; }
  static PositionReading unavailable(const QString& cause) { return {std::nullopt, Failure::Unavailable, cause}; }
};

// The device's position, read once on demand. The system's location service decides
// about access: a refusal comes back as AccessDenied.
class LocationService {
 public:
  virtual ~LocationService() = default;
  using Done = std::function<void(const PositionReading&)>;
  // done runs once, unless context is destroyed first.
  virtual void readPosition(int timeoutMs, const QObject* context, Done done) = 0;
};

// Qt Positioning's default source (GeoClue on Linux when a location service runs), in the
// library "tarvelinko_location", loaded at the first reading.
class SystemLocationService : public LocationService {
 public:
  void readPosition(int timeoutMs, const QObject* context, Done done) override;
};

// Answers what the test prepares.
class FakeLocationService : public LocationService {
 public:
  PositionReading next = PositionReading::unavailable(QStringLiteral("aucune position"));
  int reads = 0;
  void readPosition(int, const QObject*, Done done) override {
    ++reads;
    done(next);
  }
};
