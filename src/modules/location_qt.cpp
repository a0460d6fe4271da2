// The system's location service through Qt Positioning, in a library of its own:
// it is loaded the first time a position is asked for.
#include <QGeoPositionInfoSource>
#include <QPointer>

#include <memory>

#include "platform/location_service.h"

// Asks the system's default position source for one update and hands a single reading, good or
// failed, to done. Without a source, done runs before the function returns; otherwise the position
// and error signals both lead to finish, which lets the first through, stops and deletes the
// source, then calls done. A context that was given and has since been destroyed silences done,
// while a null context never does.
extern "C" Q_DECL_EXPORT void tarvelinko_read_position(int timeoutMs, const QObject* context,
                                                       const LocationService::Done& done) {
  QGeoPositionInfoSource* source = QGeoPositionInfoSource::createDefaultSource(nullptr);
  if (!source) return done(PositionReading::unavailable(QStringLiteral("aucun service de localisation sur cet appareil")));
  QPointer<const QObject> guard(context);
  const bool hasContext = context != nullptr;
  // Each connection holds its own copy of finish, so the flag sits on the heap where the copies
  // share it.
  auto finished = std::make_shared<bool>(false);
  auto finish = [source, guard, hasContext, done, finished](const PositionReading& reading) {
    if (*finished) return;
    *finished = true;
    source->stopUpdates();
    // finish runs inside one of the source's own signals, hence the deferred deletion.
    source->deleteLater();
    if (hasContext && !guard) return;
    done(reading);
  };
  QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source, [finish](const QGeoPositionInfo& info) {
    const QGeoCoordinate c = info.coordinate();
    if (!c.isValid()) return finish(PositionReading::unavailable(QStringLiteral("position invalide")));
    finish(PositionReading::at({c.latitude(), c.longitude()}));
  });
  QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                   [finish](QGeoPositionInfoSource::Error error) {
                     switch (error) {
                       case QGeoPositionInfoSource::AccessError:
                         return finish(PositionReading::denied());
                       case QGeoPositionInfoSource::UpdateTimeoutError:
                         return finish(PositionReading::unavailable(QStringLiteral("délai dépassé")));
                       case QGeoPositionInfoSource::ClosedError:
                         return finish(PositionReading::unavailable(QStringLiteral("service de localisation fermé")));
                       default:
                         return finish(PositionReading::unavailable(QStringLiteral("position indisponible")));
                     }
                   });
  // Requested last, with both connections in place, so an error raised during the call still
  // reaches finish.
  source->requestUpdate(timeoutMs);
}
