/*
 * Fetches the position reader from its on-demand library and passes the request on; when the
 * lookup fails, done receives an Unavailable reading before readPosition() returns.
 */
#include "platform/location_service.h"

#include <exception>

#include "platform/on_demand_library.h"
#include "platform/error_text.h"

extern "C" {
using ReadPosition = void(int timeoutMs, const QObject* context, const LocationService::Done& done);
}

void SystemLocationService::readPosition(int timeoutMs, const QObject* context, Done done) {
  ReadPosition* read = nullptr;
  try {
    read = onDemandFunction<ReadPosition>("tarvelinko_location", "tarvelinko_read_position");
  } catch (const std::exception& error) {
    return done(PositionReading::unavailable(userErrorText(error)));
  }
  read(timeoutMs, context, done);
}
