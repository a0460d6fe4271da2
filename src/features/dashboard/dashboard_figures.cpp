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
  return finish(db, now, tally(db, now));
}

namespace {

// What one live mission's row gives the figures, read from a statement selecting rowid,
// date_rdv, prix_ht_total, statut, updated_at.
DashboardFigures::MissionLine lineOf(SqliteStatement& st, int year, int month, QByteArrayView today) {
  static const QByteArray closed = mission_labels::kTerminee.toUtf8(), cancelled = mission_labels::kAnnulee.toUtf8();
  DashboardFigures::MissionLine line;
  // An empty text is no date, as none.
  if (const QByteArrayView date = st.textBytes(1); !date.isEmpty()) {
    if (inMonth(date, year, month)) line.monthPrice = st.isNull(2) ? 0.0 : st.getDouble(2);
    line.today = date.startsWith(today);
  }
  const QByteArrayView statut = st.textBytes(3);
  line.open = !(statut == closed || statut == cancelled);
  if (line.open && !st.isNull(4)) line.updated = st.textBytes(4).toByteArray();
  return line;
}

// The live clients (and the active ones) and properties, counted.
void countClientsAndBiens(DriftDb& db, DashboardFigures& f) {
  SqliteDb& sql = db.db();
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
}

QString lineColumns() { return QStringLiteral("SELECT rowid, date_rdv, prix_ht_total, statut, updated_at FROM missions WHERE "); }

}  // namespace

DashboardFigures::MissionTally DashboardFigures::tally(DriftDb& db, const QDateTime& now) {
  // One pass over the live missions, which their index idx_missions_vivantes
  // answers without reading the table.
  MissionTally out;
  out.day = now.date();
  const Query liveMissions = MissionsRepository::listQuery();
  SqliteStatement st(db.db(), lineColumns() + liveMissions.where);
  st.bindAll(liveMissions.params);
  // Ten thousand rows and more: each column is read only when it counts.
  const QByteArray today = out.day.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
  while (st.step()) out.lines.emplace_hint(out.lines.end(), st.getInt(0), lineOf(st, out.day.year(), out.day.month(), today));
  return out;
}

void DashboardFigures::retally(DriftDb& db, MissionTally& tally, const QList<qint64>& rowids) {
  const Query liveMissions = MissionsRepository::listQuery();
  SqliteStatement st(db.db(), lineColumns() + "(" + liveMissions.where + ") AND rowid = ?");
  const QByteArray today = tally.day.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
  for (const qint64 rowid : rowids) {
    st.reset();
    st.bindAll(QVariantList(liveMissions.params) << rowid);
    if (st.step())
      tally.lines[rowid] = lineOf(st, tally.day.year(), tally.day.month(), today);
    else
      tally.lines.erase(rowid);
  }
}

DashboardFigures DashboardFigures::finish(DriftDb& db, const QDateTime& now, const MissionTally& tally,
                                          const DashboardFigures* countsFrom) {
  DashboardFigures f;
  SqliteDb& sql = db.db();
  const QByteArray today = now.date().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
  const Query liveMissions = MissionsRepository::listQuery();
  // The last open one is the first of the missions list: most recently updated (none
  // counts as oldest), then the lowest rowid. The month's prices are added up in rowid
  // order.
  QSet<qint64> wantedRows;  // today's and the last open one
  std::optional<qint64> lastRow;
  const QByteArray* lastUpdated = nullptr;  // of the last open one; none: NULL
  f.missionCount = int(tally.lines.size());
  for (const auto& [rowid, line] : tally.lines) {
    if (line.monthPrice) f.monthlyRevenue += *line.monthPrice;
    if (line.today) wantedRows.insert(rowid);
    if (!line.open) continue;
    const QByteArray* updated = line.updated ? &*line.updated : nullptr;
    int order = 0;  // above 0: this one comes first in the list
    if (!lastRow || (updated && !lastUpdated))
      order = 1;
    else if (updated && lastUpdated)
      order = updated->compare(*lastUpdated);
    else if (!updated && lastUpdated)
      order = -1;
    // Rows come in rowid order: an equal one is never first.
    if (order > 0) {
      lastRow = rowid;
      lastUpdated = updated;
    }
  }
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

  if (countsFrom) {
    f.clientCount = countsFrom->clientCount;
    f.activeClientCount = countsFrom->activeClientCount;
    f.bienCount = countsFrom->bienCount;
  } else {
    countClientsAndBiens(db, f);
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

DashboardFiguresQuery::DashboardFiguresQuery(DriftDb& db, std::function<QDateTime()> now,
                                             std::optional<DashboardFigures> readAhead)
    : LiveQuery<DashboardFigures>(db.db(), {"missions", "clients", "biens"}, nullptr), db_(db), now_(std::move(now)) {
  if (readAhead)
    value_ = std::move(*readAhead);
  else
    runOnce();
}

void DashboardFiguresQuery::compute(const TableChanges* changes) {
  const QDateTime now = now_();
  const QHash<qint64, RowEvent>* written = changes ? changes->rowidsOf(QStringLiteral("missions")) : nullptr;
  // A write that names its missions reads those rows only; any other (the first run, a
  // write of unknown rows, another day) reads every live mission.
  if (tally_ && tally_->day == now.date() && (written || (changes && !changes->touches(QStringLiteral("missions"))))) {
    if (written) DashboardFigures::retally(db_, *tally_, QList<qint64>(written->keyBegin(), written->keyEnd()));
  } else {
    tally_ = DashboardFigures::tally(db_, now);
    ++fullReads_;
  }
  // Counted again only when clients or properties were written.
  const bool counted = changes && !changes->touches(QStringLiteral("clients")) && !changes->touches(QStringLiteral("biens"));
  value_ = DashboardFigures::finish(db_, now, *tally_, counted ? &value_ : nullptr);
}
