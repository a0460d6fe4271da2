#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "data/db/live_query.h"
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

  // What one live mission gives the figures.
  struct MissionLine {
    std::optional<double> monthPrice;  // its appointment is in the month: its price (none: 0)
    bool today = false;
    bool open = false;  // neither closed nor cancelled
    std::optional<QByteArray> updated;  // of an open one
  };
  // Every live mission's line, by rowid, for one day.
  struct MissionTally {
    QDate day;
    std::map<qint64, MissionLine> lines;
  };
  static MissionTally tally(DriftDb& db, const QDateTime& now);
  // The lines of these missions read again (gone when the mission is).
  static void retally(DriftDb& db, MissionTally& tally, const QList<qint64>& rowids);
  // The figures of a tally, with the few rows they show, and the counts of clients and
  // properties (those of countsFrom when given).
  static DashboardFigures finish(DriftDb& db, const QDateTime& now, const MissionTally& tally,
                                 const DashboardFigures* countsFrom = nullptr);

  // Reads them at start on the thread that prepares the database, while the
  // window is being made (AppDatabase::begin), for the first page to show.
  static void readAhead(const std::shared_ptr<DriftDb>& db);
  // What readAhead() read on this connection, taken once, when it is what read()
  // would give now: nothing written since, and `now` on the same day.
  static std::optional<DashboardFigures> takeReadAhead(const std::shared_ptr<DriftDb>& db, const QDateTime& now);
};

// The figures kept current: a write that names its missions reads only those rows (one
// mission written among ten thousand reads one line, not every mission).
class DashboardFiguresQuery : public LiveQuery<DashboardFigures> {
 public:
  // Starting from figures read ahead when given (the first write then reads in full).
  DashboardFiguresQuery(DriftDb& db, std::function<QDateTime()> now, std::optional<DashboardFigures> readAhead = {});
  // How many times every live mission was read.
  int fullReads() const { return fullReads_; }

 protected:
  void compute(const TableChanges* changes) override;

 private:
  DriftDb& db_;
  std::function<QDateTime()> now_;
  std::optional<DashboardFigures::MissionTally> tally_;
  int fullReads_ = 0;
};
