/*
 * Reads fields of received rows as text and decides from two stamps which record wins, keeping the
 * local one when the incoming stamp is missing or unreadable.
 */
#include "features/sync/register_rows.h"

#include <QDateTime>

#include "shared/clock.h"

QString rowText(const Json& row, const char* key) {
  if (!row.is_object() || !row.contains(key)) return {};
  const Json& v = row.at(key);
  if (v.is_null()) return {};
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

bool incomingIsNewer(const QString& incoming, const QString& local) {
  if (incoming.isEmpty()) return false;
  if (local.isEmpty()) return true;
  const QDateTime inAt = timestamps::parseIso(incoming);
  if (!inAt.isValid()) return false;
  const QDateTime hereAt = timestamps::parseIso(local);
  if (!hereAt.isValid()) return true;
  // Strict, so equal instants leave the local record in place.
  return inAt > hereAt;
}
