#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/row_map.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"

class DriftDb;

// What the home page shows of the main database, read with one pass over each
// table instead of whole lists: the counters, the month's revenue, today's
// missions and the last open one, with the few clients and properties their
// lines name. "now" is local time.
struct DashboardFigures {
  int clientCount = 0;  // live clients
  int activeClientCount = 0;  // live clients whose statut is "Actif"
  int bienCount = 0;  // live properties
  int missionCount = 0;  // live missions
  double monthlyRevenue = 0;  // missions with an appointment in the month of now, whatever their status
  std::vector<Mission> today;  // appointment text starting with today's date, untimed first, then by time
  std::optional<Mission> lastOpen;  // the most recently updated mission neither closed nor cancelled
  RowMap<Client> clients;  // the live clients of those missions
  RowMap<Bien> biens;  // the live properties their property lists name

  bool operator==(const DashboardFigures&) const = default;

  static DashboardFigures read(DriftDb& db, const QDateTime& now);

  // Reads them at start on the thread that prepares the database, while the
  // window is being made (AppDatabase::begin), for the first page to show.
  static void readAhead(const std::shared_ptr<DriftDb>& db);
  // What readAhead() read on this connection, taken once, when it is what read()
  // would give now: nothing written since, and `now` on the same day.
  static std::optional<DashboardFigures> takeReadAhead(const std::shared_ptr<DriftDb>& db, const QDateTime& now);
};
