#include "features/dashboard/dashboard_figures.h"

#include <QSet>

#include <mutex>

#include <algorithm>
#include <utility>
#include <vector>

#include "data/db/drift_db.h"
#include "features/clients/clients_repository.h"
#include "features/biens/biens_repository.h"
#include "features/dashboard/dashboard_values.h"
#include "features/missions/mission_bien.h"
#include "features/missions/mission_labels.h"
#include "features/missions/missions_repository.h"
#include "shared/clock.h"

namespace {

// Whether an appointment text falls in a month; the plain "yyyy-MM-dd" most
// texts hold is read directly, any other form as the page always reads it.
bool inMonth(QByteArrayView text, int year, int month) {
  auto digits = [&](int from, int count) {
    int n = 0;
    for (int i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (y >= 0 && m >= 0 && d >= 0) return y == year && m == month && QDate::isValid(y, m, d);
  }
  const std::optional<QDate> date = dashboard::rdvDate(QString::fromUtf8(text));
  return date && date->year() == year && date->month() == month;
}

QVariantList idsOf(const QSet<QString>& ids) {
  QVariantList out;
  for (const QString& id : ids) out << id;
  return out;
}

QString placeholders(qsizetype n) {
  QStringList marks;
  for (qsizetype i = 0; i < n; ++i) marks << QStringLiteral("?");
  return marks.join(", ");
}

// The live rows of a table among some ids, by id.
template <class Table>
QHash<QString, typename Table::Row> liveByIds(TypedTable<Table>& table, const Query& live, const QSet<QString>& ids) {
  QHash<QString, typename Table::Row> out;
  if (ids.isEmpty()) return out;
  Query q = live;
  q.where += " AND id IN (" + placeholders(ids.size()) + ")";
  q.params += idsOf(ids);
  for (auto& row : table.get(q)) out.insert(row.id, row);
  return out;
}

// What a start read ahead, with what tells whether it still holds.
struct ReadAhead {
  std::weak_ptr<DriftDb> db;
  QDate day;
  int64_t ownWrites = 0;  // the connection's own
  QVariant dataVersion;   // moves with the writes of other connections
  DashboardFigures figures;
};

std::mutex readAheadLock;
std::optional<ReadAhead> readAheadSlot;

QVariant dataVersionOf(DriftDb& db) { return db.db().scalar("PRAGMA data_version"); }

}  // namespace

void DashboardFigures::readAhead(const std::shared_ptr<DriftDb>& db) {
  const QDateTime now = Clock::nowDateTime();
  ReadAhead ahead{db, now.date(), db->db().totalChanges(), dataVersionOf(*db), read(*db, now)};
  const std::lock_guard lock(readAheadLock);
  readAheadSlot = std::move(ahead);
}

std::optional<DashboardFigures> DashboardFigures::takeReadAhead(const std::shared_ptr<DriftDb>& db,
                                                                const QDateTime& now) {
  std::optional<ReadAhead> ahead;
  {
    const std::lock_guard lock(readAheadLock);
    ahead.swap(readAheadSlot);
  }
  if (!ahead || ahead->db.lock() != db || ahead->day != now.date() ||
      ahead->ownWrites != db->db().totalChanges() || ahead->dataVersion != dataVersionOf(*db))
    return std::nullopt;
  return std::move(ahead->figures);
}

DashboardFigures DashboardFigures::read(DriftDb& db, const QDateTime& now) {
  DashboardFigures f;
  SqliteDb& sql = db.db();
  const QDate month = now.date();
  const QByteArray today = month.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();

  // One pass over the live missions, which their index idx_missions_vivantes
  // answers without reading the table. The last open one is the first of the
  // missions list: most recently updated (none counts as oldest), then the
  // lowest rowid. The month's prices are added up in rowid order.
  const Query liveMissions = MissionsRepository::listQuery();
  const QByteArray closed = mission_labels::kTerminee.toUtf8(), cancelled = mission_labels::kAnnulee.toUtf8();
  QSet<qint64> wantedRows;  // today's and the last open one
  std::vector<std::pair<qint64, double>> monthPrices;
  std::optional<qint64> lastRow;
  std::optional<QByteArray> lastUpdated;  // of the last open one; none: NULL
  {
    SqliteStatement st(sql, "SELECT rowid, date_rdv, prix_ht_total, statut, updated_at FROM missions WHERE " +
                                liveMissions.where);
    st.bindAll(liveMissions.params);
    // Ten thousand rows and more: each column is read only when it counts.
    const int year = month.year(), monthNumber = month.month();
    while (st.step()) {
      ++f.missionCount;
      // An empty text is no date, as none.
      if (const QByteArrayView date = st.textBytes(1); !date.isEmpty()) {
        if (inMonth(date, year, monthNumber))
          monthPrices.emplace_back(st.getInt(0), st.isNull(2) ? 0.0 : st.getDouble(2));
        if (date.startsWith(today)) wantedRows.insert(st.getInt(0));
      }
      const QByteArrayView statut = st.textBytes(3);
      if (statut == closed || statut == cancelled) continue;
      const std::optional<QByteArrayView> updated =
          st.isNull(4) ? std::nullopt : std::optional<QByteArrayView>(st.textBytes(4));
      int order = 0;  // above 0: this one comes first in the list
      if (!lastRow || (updated && !lastUpdated))
        order = 1;
      else if (updated && lastUpdated)
        order = updated->compare(*lastUpdated);
      else if (!updated && lastUpdated)
        order = -1;
      if (order > 0 || (order == 0 && st.getInt(0) < *lastRow)) {
        lastRow = st.getInt(0);
        lastUpdated = updated ? std::optional(updated->toByteArray()) : std::nullopt;
      }
    }
  }
  std::sort(monthPrices.begin(), monthPrices.end());
  for (const auto& [row, price] : monthPrices) f.monthlyRevenue += price;
  if (lastRow) wantedRows.insert(*lastRow);
  // Today's missions in rowid order, so that those at the same time keep it.
  QList<qint64> rows(wantedRows.begin(), wantedRows.end());
  std::sort(rows.begin(), rows.end());
  QStringList rowIds;
  QString lastId;
  {
    SqliteStatement st(sql, "SELECT id FROM missions WHERE rowid = ?");
    for (const qint64 row : rows) {
      st.reset();
      st.bind(1, row);
      if (!st.step()) continue;
      rowIds << st.getText(0);
      if (row == lastRow) lastId = st.getText(0);
    }
  }
  const QSet<QString> wanted(rowIds.begin(), rowIds.end());
  const QHash<QString, Mission> missions = liveByIds(db.missions(), liveMissions, wanted);
  if (missions.contains(lastId)) f.lastOpen = missions.value(lastId);
  std::vector<Mission> todays;
  for (const QString& id : rowIds) {
    const auto m = missions.constFind(id);
    if (m != missions.cend() && m->dateRdv && m->dateRdv->toUtf8().startsWith(today)) todays.push_back(*m);
  }
  f.today = dashboard::todayMissions(todays, now);

  {
    const Query live = ClientsRepository::listQuery();
    SqliteStatement st(sql, "SELECT count(*), count(CASE WHEN statut = 'Actif' THEN 1 END) FROM clients WHERE " +
                                live.where);
    st.bindAll(live.params);
    if (st.step()) {
      f.clientCount = int(st.getInt(0));
      f.activeClientCount = int(st.getInt(1));
    }
  }
  {
    const Query live = BiensRepository::listQuery();
    SqliteStatement st(sql, "SELECT count(*) FROM biens WHERE " + live.where);
    st.bindAll(live.params);
    if (st.step()) f.bienCount = int(st.getInt(0));
  }

  QSet<QString> clientIds, bienIds;
  for (const Mission& m : missions) {
    clientIds.insert(m.clientId);
    for (const MissionBien& b : parseMissionBiens(m.biens)) bienIds.insert(b.bienId);
  }
  f.clients = liveByIds(db.clients(), ClientsRepository::listQuery(), clientIds);
  f.biens = liveByIds(db.biens(), BiensRepository::listQuery(), bienIds);
  return f;
}
