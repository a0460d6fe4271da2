/*
 * Reads a month's revenue in three steps: appointment texts grouped with their sums, then the
 * missions whose text falls in the month, then the names of their clients. SQL only narrows the
 * candidates; the day is decided by the same parser that the summary uses. The live query runs
 * this read on a worker and hands over the result through an object that is adopted as the new
 * value.
 */
#include "features/revenue/revenue_repository.h"

#include <QStringList>
#include <QVariantList>

#include "data/db/drift_db.h"
#include "features/clients/client_display_name.h"

RevenueMonth RevenueRepository::month(const QDate& anyDayOfMonth) const {
  return readMonth(db_.db(), anyDayOfMonth, &missionsRead_);
}

RevenueMonth RevenueRepository::readMonth(SqliteDb& db, const QDate& anyDayOfMonth, int* missionsRead) {
  const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
  // Every appointment text that can fall in the year holds its number, or the next
  // or previous one (a time with a zone counts on its UTC day).
  QVariantList years;
  // For 2026 this gives 2025, 2026 and 2027. "2025-12-31T23:30:00-02:00" is 01:30 UTC on 1 January
  // 2026, so it belongs to 2026 although it holds only 2025.
  for (int y = first.year() - 1; y <= first.year() + 1; ++y) years << QString::number(y);
  const QString candidates = QStringLiteral(
      "deleted_at IS NULL AND date_rdv IS NOT NULL AND "
      "(instr(date_rdv, ?) > 0 OR instr(date_rdv, ?) > 0 OR instr(date_rdv, ?) > 0)");

  // The year's total, summed by appointment text: each distinct text is read once.
  double yearTotal = 0;
  QVariantList monthTexts;
  {
    // SQLite's total() gives 0.0 for a group whose prices are all NULL, where sum() would give
    // NULL.
    SqliteStatement st(db, "SELECT date_rdv, total(prix_ht_total) FROM missions WHERE " + candidates +
                               " GROUP BY date_rdv");
    st.bindAll(years);
    while (st.step()) {
      const std::optional<QDate> day = RevenueMission::parseRdv(st.getText(0));
      // The SQL filter also lets through texts of the neighbouring years and texts that are no
      // date; they are dropped here.
      if (!day || day->year() != first.year()) continue;
      yearTotal += st.getDouble(1);
      // The text is kept as stored, since the next query looks for exactly the same text.
      if (day->month() == first.month()) monthTexts << st.getText(0);
    }
  }

  // The month's missions, in the order of the missions list.
  QList<RevenueMission> missions;
  int read = 0;
  if (!monthTexts.isEmpty()) {
    QStringList marks;
    // One placeholder for each text, so the values are bound and never become part of the SQL.
    for (qsizetype i = 0; i < monthTexts.size(); ++i) marks << QStringLiteral("?");
    SqliteStatement st(db,
                       "SELECT id, client_id, reference, statut, date_rdv, prix_ht_total, tva FROM missions "
                       "WHERE deleted_at IS NULL AND date_rdv IN (" + marks.join(", ") +
                           ") ORDER BY updated_at DESC, rowid");
    st.bindAll(monthTexts);
    while (st.step()) {
      ++read;
      RevenueMission m;
      m.id = st.getText(0);
      m.clientId = st.getText(1);
      m.reference = st.getText(2);
      m.statut = st.getText(3);
      m.dateRdv = st.optText(4);
      m.prixHtTotal = st.optDouble(5);
      // A NULL rate keeps the struct's default of 20.
      if (!st.isNull(6)) m.tva = st.getDouble(6);
      missions << m;
    }
  }
  if (missionsRead) *missionsRead = read;
  RevenueMonth out;
  out.summary = RevenueSummary::compute(missions, first);
  // compute() was given the month's missions only, so its own year total covers just that month
  // and is replaced.
  out.summary.yearTotal = yearTotal;

  // The names of the month's clients, as the client list shows them.
  QStringList marks;
  QVariantList ids;
  for (const RevenueSummary::ClientTotal& c : out.summary.byClient) {
    marks << QStringLiteral("?");
    ids << c.clientId;
  }
  // A deleted client gets no entry, so the screen treats it as unknown.
  if (!ids.isEmpty())
    for (const Client& c : TypedTable<ClientsTable>([&db]() -> SqliteDb& { return db; }).get({.where = "deleted_at IS NULL AND id IN (" + marks.join(", ") + ")", .params = ids}))
      out.clientNames.insert(c.id, clientDisplayName(c));
  return out;
}

std::unique_ptr<RevenueMonthQuery> RevenueRepository::watchMonth(const QDate& anyDayOfMonth) const {
  return std::make_unique<RevenueMonthQuery>(db_.db(), anyDayOfMonth);
}

struct RevenueMonthQuery::MonthRead : AsideRead {
  RevenueMonth month;
};

RevenueMonthQuery::RevenueMonthQuery(SqliteDb& db, const QDate& anyDayOfMonth)
    : LiveQuery<RevenueMonth>(db, {"missions", "clients"}, nullptr),
      db_(db),
      month_(anyDayOfMonth.year(), anyDayOfMonth.month(), 1) {
  setReadsAlwaysAside();
  // The reader copies month_, which the initializer list has already set.
  readAgainAside();
}

void RevenueMonthQuery::setMonth(const QDate& anyDayOfMonth) {
  // Kept as the first of the month, the form compute() gives summary.month, so that hasMonth() can
  // compare the two.
  month_ = QDate(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
  readAgainAside();
}

LiveQueryBase::AsideReader RevenueMonthQuery::asideReader() const {
  // The month is captured by value: the reader doesn't touch this object, whose month_ may change
  // while a read is under way.
  return [month = month_](SqliteDb& db) -> std::unique_ptr<AsideRead> {
    auto read = std::make_unique<MonthRead>();
    read->month = RevenueRepository::readMonth(db, month);
    return read;
  };
}

// The cast holds because asideReader() makes no other type of read. The month is moved out, so the
// read is spent afterwards.
void RevenueMonthQuery::adopt(AsideRead& read) { value_ = std::move(static_cast<MonthRead&>(read).month); }
