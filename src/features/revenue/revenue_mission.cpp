/*
 * Turns a mission's free-form appointment text into a calendar day, and copies from a full mission
 * the few fields that the revenue figures need.
 */
#include "features/revenue/revenue_mission.h"

#include <QRegularExpression>

#include "data/db/tables/missions_table.h"
#include "shared/clock.h"

std::optional<QDate> RevenueMission::rdvDay() const { return parseRdv(dateRdv); }

std::optional<QDate> RevenueMission::parseRdv(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  // Anchored at the start only: "05/03/2026 14:30" gives 5 March 2026.
  static const QRegularExpression french(R"(^(\d{2})/(\d{2})/(\d{4}))");
  const auto m = french.match(*text);
  if (m.hasMatch()) {
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    // A text of this shape with an impossible day, such as 31/02/2026, yields nothing and is not
    // tried as ISO.
    if (!d.isValid()) return std::nullopt;
    return d;
  }
  const QDateTime dt = timestamps::parseIso(*text);
  if (!dt.isValid()) return std::nullopt;
  // A time with a zone counts on its UTC day, as the stored instants do.
  return dt.timeSpec() == Qt::LocalTime ? dt.date() : dt.toUTC().date();
}

RevenueMission RevenueMission::fromMission(const Mission& m) {
  return {m.id, m.clientId, m.reference, m.statut, m.dateRdv, m.prixHtTotal, m.tva};
}
