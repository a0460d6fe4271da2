/*
 * Keeps the missions list as rows for a view, filtered and sorted by the current query, and
 * updates them with as few row signals as it can. Each mission has one entry in cache_, holding
 * its rows, search item, card shape, text and height; entries_ (stored order), rows_ (shown order)
 * and the rank, client and property indexes point into it. Data comes in whole through setSource,
 * prepared apart by prepareAll and then taken by adopt, or as single writes through applyWrites.
 * An entry must therefore leave rows_ and the indexes before it is erased from cache_.
 */
#include "features/missions/missions_list_model.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <functional>

#include "features/missions/mission_bien.h"
#include "shared/clock.h"

namespace {

// Rows are shared until written: another pointer may still hold the same values.
template <class Row>
bool sameRow(const std::shared_ptr<const Row>& a, const std::shared_ptr<const Row>& b) {
  // Two missing rows are the same, one missing row is a change; the values are compared only when
  // the pointers differ.
  return a == b || (a && b && *a == *b);
}

}  // namespace

const QStringList& MissionsListModel::clientColumns() {
  static const QStringList columns{"type_client", "nom", "prenom", "raison_sociale"};
  return columns;
}

const QStringList& MissionsListModel::bienColumns() {
  static const QStringList columns{"type_bien", "adresse_numero", "adresse_rue", "code_postal", "ville",
                                   "niveau",    "numero_porte",   "numero_lot",  "nom_residence"};
  return columns;
}

bool MissionsListModel::prepare(Entry& e, const std::shared_ptr<const Mission>& m, const RowMap<Client>& clients,
                                const RowMap<Bien>& biens) {
  if (!prepareEntry(e, m, clients, biens, appointmentDays_)) return false;
  ++prepared_;
  return true;
}

// Brings an entry up to its three rows and tells whether one of them changed in value. When none
// did, the new pointers are still kept, but item, shape, card and height stay as they were. It
// works on its arguments alone, so prepareAll can use it with a day cache of its own.
bool MissionsListModel::prepareEntry(Entry& e, const std::shared_ptr<const Mission>& m, const RowMap<Client>& clients,
                                     const RowMap<Bien>& biens, DayCache& days) {
  const bool missionChanged = !e.mission || !sameRow(e.mission, m);
  std::optional<MissionBiensSummary> parsed;
  if (missionChanged) {
    parsed = summarizeMissionBiens(m->biens);
    e.firstBienId = parsed->firstBienId;
  }
  e.mission = m;
  auto client = clients.ptr(m->clientId);
  auto bien = e.firstBienId.isEmpty() ? nullptr : biens.ptr(e.firstBienId);
  const bool clientChanged = !sameRow(client, e.client);
  const bool bienChanged = !sameRow(bien, e.bien);
  e.client = std::move(client);
  e.bien = std::move(bien);
  if (!missionChanged && !clientChanged && !bienChanged) return false;
  // The property list was not parsed above when only the client or the property changed, yet the
  // item and the shape need its summary.
  if (!parsed) parsed = summarizeMissionBiens(m->biens);
  e.item = makeMissionListItem(0, missionSearchFields(*m, e.client.get(), e.bien.get(), *parsed));
  // Reading a date goes through the time zone, and a firm books many missions on each day.
  auto readDate = [&days](const QString& text) {
    auto it = days.constFind(text);
    if (it == days.constEnd()) it = days.insert(text, timestamps::parseIsoDate(text));
    return it.value();
  };
  MissionCardShape shape = missionCardShape(*m, e.client.get(), e.bien.get(), *parsed, readDate);
  // The height depends on the shape, so it survives a change that leaves the shape equal; -1 asks
  // cardHeight to measure again.
  if (shape != e.shape) {
    e.shape = std::move(shape);
    e.height = -1;
  }
  // The texts are written again when card() next asks for this row.
  e.card.reset();
  return true;
}

// Call it with -1 before the item changes and with 1 after, or the totals drift.
void MissionsListModel::count(const Entry& e, int sign) {
  if (e.item.closed) closedCount_ += sign;
  if (e.item.transferred) transferredCount_ += sign;
}

// Latest updatedAt first, compared as text, so an empty stamp comes last; equal stamps go by the
// lower rank.
bool MissionsListModel::storedBefore(const Entry* a, const Entry* b) {
  const int c = QString::compare(a->item.updatedAt, b->item.updatedAt);
  return c != 0 ? c > 0 : a->rank < b->rank;
}

void MissionsListModel::indexEntry(Entry* e) {
  byClient_[e->mission->clientId].insert(e);
  if (!e->firstBienId.isEmpty()) byBien_[e->firstBienId].insert(e);
}

// The keys are read from the entry itself, so this must run before prepare gives it another
// mission row; otherwise the old sets would keep the pointer. An empty property id is simply not
// found.
void MissionsListModel::unindexEntry(Entry* e) {
  auto drop = [e](QHash<QString, QSet<Entry*>>& index, const QString& key) {
    auto it = index.find(key);
    if (it == index.end()) return;
    it->remove(e);
    if (it->isEmpty()) index.erase(it);
  };
  drop(byClient_, e->mission->clientId);
  drop(byBien_, e->firstBienId);
}

// Entries that setSource did not stamp with the current generation are the missions no longer in
// the list. Their ids are returned rather than erased at once, because rows_ still points to them.
QList<QString> MissionsListModel::notSeenAgain(QSet<const void*>& changed) {
  QList<QString> gone;
  for (const auto& [id, e] : cache_)
    if (e.generation != generation_) {
      changed.insert(&e);
      gone << id;
    }
  return gone;
}

// Built again from entries_, so no set keeps a pointer to an entry about to be erased.
void MissionsListModel::indexAll() {
  byClient_.clear();
  byBien_.clear();
  for (Entry* e : std::as_const(entries_)) indexEntry(e);
}

void MissionsListModel::removeStored(Entry* e) {
  // The stored order finds it by halving; an order that a damaged stamp upset is looked through.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), e, storedBefore);
  if (it != entries_.end() && *it == e)
    entries_.erase(it);
  else
    entries_.removeOne(e);
}

// Takes a whole list, reusing the entry of each id already known so that unchanged missions keep
// their texts and heights. The missions should come in the order of storedBefore: later searches
// by halving and the order of equal rows rest on it.
void MissionsListModel::setSource(const RowList<Mission>& missions, const RowMap<Client>& clients,
                                  const RowMap<Bien>& biens, const std::vector<int64_t>& rowids) {
  QSet<const void*> changed;  // entries whose row changes
  ++generation_;
  // Without one rowid per mission, the position in the list serves as rank.
  const bool ranked = rowids.size() == missions.size();
  entries_.clear();
  entries_.reserve(qsizetype(missions.size()));
  byRank_.clear();
  byRank_.reserve(missions.size());
  cache_.reserve(missions.size());
  closedCount_ = transferredCount_ = 0;
  for (size_t i = 0; i < missions.size(); ++i) {
    const auto& m = missions.ptrs()[i];
    Entry& e = cache_[m->id];
    e.generation = generation_;
    e.rank = ranked ? rowids[i] : int64_t(i);
    byRank_[e.rank] = &e;
    if (prepare(e, m, clients, biens)) changed.insert(&e);
    count(e, 1);
    entries_ << &e;
  }
  indexAll();
  // Missions gone leave their rows before their entries go.
  const QList<QString> gone = notSeenAgain(changed);
  applyPatched(changed, ordered());
  for (const QString& id : gone) cache_.erase(id);
}

// The rows given are only the start of the list, so the totals counted from them are replaced by
// the caller's. applyWrites then adjusts these totals until a whole list is taken in.
void MissionsListModel::showFirstRows(const RowList<Mission>& missions, const std::vector<int64_t>& rowids,
                                      const RowMap<Client>& clients, const RowMap<Bien>& biens, int closedCount,
                                      int transferredCount) {
  setSource(missions, clients, biens, rowids);
  closedCount_ = closedCount;
  transferredCount_ = transferredCount;
}

// Does the work of a first load without touching the model: entries, indexes, totals and ordered
// rows go into the returned object, and the rows shown stay as they are until adopt takes it.
std::shared_ptr<MissionsListModel::Prepared> MissionsListModel::prepareAll(const RowList<Mission>& missions,
                                                                          const RowMap<Client>& clients,
                                                                          const RowMap<Bien>& biens,
                                                                          const std::vector<int64_t>& rowids,
                                                                          const MissionsListQuery& query) {
  auto out = std::make_shared<Prepared>();
  const bool ranked = rowids.size() == missions.size();
  out->entries.reserve(missions.size());
  out->byRank.reserve(missions.size());
  out->order.reserve(qsizetype(missions.size()));
  for (size_t i = 0; i < missions.size(); ++i) {
    const auto& m = missions.ptrs()[i];
    Entry& e = out->entries[m->id];
    if (e.mission) continue;  // an id twice: the first one stands, as setSource keeps one entry
    prepareEntry(e, m, clients, biens, out->days);
    e.rank = ranked ? rowids[i] : int64_t(i);
    out->byRank[e.rank] = &e;
    out->order << &e;
    out->byClient[m->clientId].insert(&e);
    if (!e.firstBienId.isEmpty()) out->byBien[e.firstBienId].insert(&e);
    if (e.item.closed) ++out->closedCount;
    if (e.item.transferred) ++out->transferredCount;
  }
  out->query = query;
  out->rows = orderedFor(out->order, query);
  return out;
}

// Swaps in a prepared list. If the rows shown are its first rows, unchanged and in the same order,
// nothing already shown is reset.
void MissionsListModel::adopt(Prepared&& prepared) {
  // A row shown already keeps its texts and height when the whole read found it unchanged.
  bool prefix = prepared.query == query_ && prepared.rows.size() >= rows_.size();
  for (qsizetype row = 0; row < rows_.size(); ++row) {
    ++rowsLookedAt_;
    Entry* shown = rows_[row];
    const auto made = prepared.entries.find(shown->mission->id);
    const bool same = made != prepared.entries.end() && sameRow(shown->mission, made->second.mission) &&
                      sameRow(shown->client, made->second.client) && sameRow(shown->bien, made->second.bien);
    if (same) {
      Entry& e = made->second;
      e.card = std::move(shown->card);
      e.cardDay = shown->cardDay;
      e.height = shown->height;
      e.heightWidth = shown->heightWidth;
    }
    // The order of the tests matters: prefix is true only if the prepared rows are at least as
    // many as those shown, which keeps the index in range.
    prefix = prefix && same && prepared.rows[row] == &made->second;
  }
  // Taken over whole: the entries keep their addresses.
  const auto takeOver = [this, &prepared] {
    // This frees the old entries that rows_ still points to, so rows_ must be replaced within the
    // same call.
    cache_ = std::move(prepared.entries);
    byRank_ = std::move(prepared.byRank);
    byClient_ = std::move(prepared.byClient);
    byBien_ = std::move(prepared.byBien);
    entries_ = std::move(prepared.order);
    appointmentDays_ = std::move(prepared.days);
    closedCount_ = prepared.closedCount;
    transferredCount_ = prepared.transferredCount;
    ++generation_;
    // Rows prepared for another query are of no use; ordered() then works from entries_, which
    // must already be the new list.
    rows_ = prepared.query == query_ ? std::move(prepared.rows) : ordered();
  };
  // With 30 rows shown and 500 prepared, rows 30 to 499 are announced as inserted. With equal
  // counts, no signal is needed.
  if (prefix && prepared.rows.size() > rows_.size()) {
    // The usual case: the rows shown first stay, the rest comes after them in one go.
    beginInsertRows({}, int(rows_.size()), int(prepared.rows.size()) - 1);
    takeOver();
    endInsertRows();
  } else if (prefix) {
    takeOver();
  } else {
    beginResetModel();
    takeOver();
    ++resets_;
    endResetModel();
  }
}

// Follows single writes without going through the whole list. Each touched entry has its old row
// noted, leaves the indexes if its mission was written, is prepared again and put back; only then
// are rows_ and the view changed. Old places must be noted first, since they are found through the
// old values.
void MissionsListModel::applyWrites(const RowOfRowid& rowOf, const RowMap<Client>& clients, const RowMap<Bien>& biens,
                                    const Writes& writes) {
  const QString needle = missionsListNeedle(query_);
  const MissionsListSort sort(query_);
  auto before = [this, &sort](const Entry* a, const Entry* b) {
    ++rowsLookedAt_;
    const int c = sort.compare(a->item, b->item);
    return c != 0 ? c < 0 : storedBefore(a, b);
  };
  // The rows shown are in that order: an entry's row is found by halving, before it changes.
  QHash<const Entry*, int> wasAt;  // -1: not shown
  auto noteRow = [&](Entry* e) {
    if (wasAt.contains(e)) return;
    int row = -1;
    if (missionsListShows(e->item, query_, needle)) {
      // An entry prepared earlier in this call may already hold new values at its old row and
      // mislead the halving, so the result is checked and the plain search covers a miss.
      const auto it = std::lower_bound(rows_.begin(), rows_.end(), e, before);
      if (it != rows_.end() && *it == e) {
        row = int(it - rows_.begin());
      } else {
        // An order that a damaged stamp upset is looked through.
        rowsLookedAt_ += int(rows_.size());
        row = int(rows_.indexOf(e));
      }
    }
    wasAt.insert(e, row);
  };

  QSet<const void*> changed;
  QList<Entry*> gone;
  // Uses the entry's old stamp, rank and client to find its places, so it must run before prepare.
  auto leave = [this](Entry* e) {
    count(*e, -1);
    removeStored(e);
    unindexEntry(e);
    auto at = byRank_.find(e->rank);
    // Another entry may have taken this rank already in the same call; its place is left alone.
    if (at != byRank_.end() && at->second == e) byRank_.erase(at);
  };
  // The missions written: found in the list by rowid, or gone from it.
  QHash<QString, std::pair<std::shared_ptr<const Mission>, int64_t>> found;
  QList<Entry*> maybeGone;
  for (int64_t rowid : writes.missions) {
    if (const std::shared_ptr<const Mission>* m = rowOf(rowid)) found.insert((*m)->id, {*m, rowid});
    if (auto had = byRank_.find(rowid); had != byRank_.end()) maybeGone << had->second;
  }
  for (Entry* e : maybeGone) {
    // A mission written again under another rowid is still found by its id, so it is not gone. One
    // whose rowid now belongs to another id is.
    if (found.contains(e->mission->id) || changed.contains(e)) continue;
    noteRow(e);
    leave(e);
    changed.insert(e);
    gone << e;
  }
  for (auto it = found.cbegin(); it != found.cend(); ++it) {
    // Creates the entry when the mission is new; a null mission tells that case apart, and there
    // is no old row to look for.
    Entry& e = cache_[it.key()];
    if (e.mission) {
      noteRow(&e);
      leave(&e);
    } else {
      wasAt.insert(&e, -1);
    }
    e.generation = generation_;
    e.rank = it.value().second;
    byRank_[e.rank] = &e;
    // The result is not needed: the entry was taken out and its rank may differ, so it counts as
    // changed either way.
    prepare(e, it.value().first, clients, biens);
    indexEntry(&e);
    changed.insert(&e);
    count(e, 1);
    entries_.insert(std::lower_bound(entries_.begin(), entries_.end(), &e, storedBefore), &e);
  }
  // The missions of the clients and properties written: their place in the stored order stays.
  QSet<Entry*> touched;
  // Collected into a set first, so a mission whose client and property were both written is
  // handled once. byBien_ knows just the first property of a mission; the others do not show in
  // its row.
  for (const QString& id : writes.clients) touched.unite(byClient_.value(id));
  for (const QString& id : writes.biens) touched.unite(byBien_.value(id));
  for (Entry* e : std::as_const(touched)) {
    if (changed.contains(e)) continue;
    noteRow(e);
    count(*e, -1);
    if (prepare(*e, e->mission, clients, biens)) changed.insert(e);
    count(*e, 1);
  }
  if (changed.isEmpty()) return;

  if (changed.size() > kMostRowsPatched) {
    beginResetModel();
    rows_ = ordered();
    ++resets_;
    endResetModel();
  } else {
    // A row whose neighbours did not change and still come before and after it keeps
    // its place; the others leave theirs and come in at their new places. No other
    // row is looked at.
    QList<int> leaving;
    QList<Entry*> coming;
    // Every decision is made against the old rows_, before a row is removed, because the noted
    // rows and their neighbours refer to that state.
    for (const void* p : std::as_const(changed)) {
      auto* e = static_cast<Entry*>(const_cast<void*>(p));
      const int row = wasAt.value(e, -1);
      const bool shown = !gone.contains(e) && missionsListShows(e->item, query_, needle);
      // A changed neighbour proves nothing about the order, so the row then leaves and comes back
      // even if it ends up in the same place.
      const bool keepsPlace =
          row >= 0 && shown &&
          (row == 0 || (!changed.contains(rows_[row - 1]) && before(rows_[row - 1], e))) &&
          (row + 1 == rows_.size() || (!changed.contains(rows_[row + 1]) && before(e, rows_[row + 1])));
      if (keepsPlace) {
        Q_EMIT dataChanged(index(row), index(row));
        continue;
      }
      if (row >= 0) leaving << row;
      if (shown) coming << e;
    }
    // From the bottom up: removing row 7 before row 3 leaves the number 3 right, while the reverse
    // would shift 7 to 6.
    std::sort(leaving.begin(), leaving.end(), std::greater<>());
    for (int row : std::as_const(leaving)) {
      beginRemoveRows({}, row, row);
      rows_.removeAt(row);
      endRemoveRows();
    }
    std::sort(coming.begin(), coming.end(), before);
    for (Entry* e : std::as_const(coming)) {
      // The rows that could be out of order have left, so halving is reliable again.
      const int row = int(std::lower_bound(rows_.begin(), rows_.end(), e, before) - rows_.begin());
      beginInsertRows({}, row, row);
      rows_.insert(row, e);
      endInsertRows();
    }
  }
  // Last, because rows_ held these entries until the removals or the reset above.
  for (Entry* e : gone) {
    const QString id = e->mission->id;  // the key must outlive the entry it erases
    cache_.erase(id);
  }
}

QList<MissionsListModel::Entry*> MissionsListModel::orderedFor(const QList<Entry*>& entries,
                                                               const MissionsListQuery& query) {
  const QString needle = missionsListNeedle(query);
  const MissionsListSort sort(query);
  QList<Entry*> kept;
  kept.reserve(entries.size());
  for (Entry* e : entries)
    if (missionsListShows(e->item, query, needle)) kept << e;
  // The stable sort leaves rows the query finds equal in their stored order, the same tie rule
  // applyWrites applies through storedBefore. The two must agree, or patched rows would land
  // elsewhere than a full sort puts them.
  std::stable_sort(kept.begin(), kept.end(),
                   [&sort](const Entry* a, const Entry* b) { return sort.compare(a->item, b->item) < 0; });
  return kept;
}

namespace {

// QList's own comparison hands an empty list's null data to memcmp.
template <class Entry>
bool sameEntries(const QList<Entry*>& a, const QList<Entry*>& b) {
  // Compares pointers, so an entry whose content changed still counts as the same.
  return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

}  // namespace

// Goes from rows_ to the new order by the lightest means: a reset, data signals alone, or removals
// and insertions. For A B C becoming C A B with C changed, A B keeps its order, so C leaves row 2
// and enters at row 0.
void MissionsListModel::applyPatched(const QSet<const void*>& changed, QList<Entry*> after) {
  QList<Entry*> keptBefore, keptAfter;
  for (Entry* e : rows_)
    if (!changed.contains(e)) keptBefore << e;
  for (Entry* e : after)
    if (!changed.contains(e)) keptAfter << e;
  // Counts rows leaving plus rows coming, so a changed row shown before and after counts twice.
  const qsizetype moving = rows_.size() - keptBefore.size() + after.size() - keptAfter.size();
  if (!sameEntries(keptBefore, keptAfter) || moving > kMostRowsPatched) {
    // Rows that did not change would move, or most rows change (the first load): the
    // list is laid out anew.
    beginResetModel();
    rows_ = std::move(after);
    ++resets_;
    endResetModel();
    return;
  }
  if (sameEntries(rows_, after)) {
    for (int row = 0; row < rows_.size(); ++row)
      if (changed.contains(rows_[row])) Q_EMIT dataChanged(index(row), index(row));
    return;
  }
  // The changed rows leave their places, then come in at theirs; the rows between
  // them stay as they are.
  for (int row = int(rows_.size()) - 1; row >= 0; --row) {
    if (!changed.contains(rows_[row])) continue;
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
  }
  // Going down, the rows above already match the new order, so each insertion goes in at its final
  // number.
  for (int row = 0; row < after.size(); ++row) {
    if (!changed.contains(after[row])) continue;
    beginInsertRows({}, row, row);
    rows_.insert(row, after[row]);
    endInsertRows();
  }
}

// Always resets, but the entries stay, so texts and heights already made serve the new rows.
void MissionsListModel::setQuery(const MissionsListQuery& query) {
  query_ = query;
  beginResetModel();
  rows_ = ordered();
  ++resets_;
  endResetModel();
}

int MissionsListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: rows have no children.
  return parent.isValid() ? 0 : int(rows_.size());
}

const Mission& MissionsListModel::mission(int row) const { return *rows_[row]->mission; }

// Keeps the day with its bounds in milliseconds, so most calls just compare numbers. It is worked
// out again past midnight or when the clock is set back before the day's start.
QDate MissionsListModel::today() const {
  const int64_t now = Clock::nowMillis();
  if (now < todayFrom_ || now >= todayUntil_) {
    today_ = Clock::nowDateTime().date();
    todayFrom_ = QDateTime(today_, QTime(0, 0)).toMSecsSinceEpoch();
    // The next midnight is asked of the calendar, since a day with a clock change lasts 23 or 25
    // hours.
    todayUntil_ = QDateTime(today_.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
  }
  return today_;
}

// Writes the texts at the first request and again once the day changes, as they are made relative
// to today. The row must exist, and the reference lasts until the card is made again.
const MissionCardContent& MissionsListModel::card(int row) const {
  Entry& e = *rows_[row];
  const QDate day = today();
  if (!e.card || e.cardDay != day) {
    e.card = std::make_unique<MissionCardContent>(missionCardContent(*e.mission, e.client.get(), e.bien.get(), day));
    e.cardDay = day;
    ++cardsWritten_;
  }
  return *e.card;
}

const MissionCardShape& MissionsListModel::shape(int row) const { return rows_[row]->shape; }

// Measures once per shape and width. The width is only the key of the kept height: measure
// receives the shape alone, so the caller must make it measure for that same width.
int MissionsListModel::cardHeight(int row, int width, const std::function<int(const MissionCardShape&)>& measure) const {
  Entry& e = *rows_[row];
  if (e.height < 0 || e.heightWidth != width) {
    e.height = measure(e.shape);
    e.heightWidth = width;
  }
  return e.height;
}

QVariant MissionsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // A view asking for plain or accessible text gets the card's title; other roles get nothing, and
  // the rest of a row is read through mission, card and shape.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return card(index.row()).title;
  return {};
}
