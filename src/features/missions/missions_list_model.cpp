#include "features/missions/missions_list_model.h"

#include <QDateTime>
#include <QTime>

#include "features/missions/mission_bien.h"
#include "shared/clock.h"

namespace {

// Rows are shared until written: another pointer may still hold the same values.
template <class Row>
bool sameRow(const std::shared_ptr<const Row>& a, const std::shared_ptr<const Row>& b) {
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

void MissionsListModel::setSource(const RowList<Mission>& missions, const RowMap<Client>& clients,
                                  const RowMap<Bien>& biens) {
  QSet<const void*> changed;  // entries whose row changes
  ++generation_;
  // Reading a date goes through the time zone, and a firm books many missions on each day.
  auto readDate = [this](const QString& text) {
    auto it = appointmentDays_.constFind(text);
    if (it == appointmentDays_.constEnd()) it = appointmentDays_.insert(text, timestamps::parseIsoDate(text));
    return it.value();
  };
  entries_.clear();
  items_.clear();
  items_.reserve(int(missions.size()));
  cache_.reserve(missions.size());
  for (const auto& m : missions.ptrs()) {
    Entry& e = cache_[m->id];
    e.generation = generation_;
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
    if (missionChanged || clientChanged || bienChanged) {
      changed.insert(&e);
      if (!parsed) parsed = summarizeMissionBiens(m->biens);
      e.item = makeMissionListItem(0, missionSearchFields(*m, e.client.get(), e.bien.get(), *parsed));
      MissionCardShape shape = missionCardShape(*m, e.client.get(), e.bien.get(), *parsed, readDate);
      if (shape != e.shape) {
        e.shape = std::move(shape);
        e.height = -1;
      }
      e.card.reset();
    }
    entries_ << &e;
    items_ << e.item;
    items_.last().index = int(entries_.size()) - 1;
  }
  // Missions gone leave their rows before their entries go.
  QList<QString> gone;
  for (const auto& [id, e] : cache_)
    if (e.generation != generation_) {
      changed.insert(&e);
      gone << id;
    }
  applyPatched(changed);
  for (const QString& id : gone) cache_.erase(id);
}

void MissionsListModel::applyPatched(const QSet<const void*>& changed) {
  MissionsListResult next = applyMissionsListQuery(items_, query_);
  QList<Entry*> after;
  after.reserve(next.shown.size());
  for (int i : next.shown) after << entries_[i];
  QList<Entry*> keptBefore, keptAfter;
  for (Entry* e : rows_)
    if (!changed.contains(e)) keptBefore << e;
  for (Entry* e : after)
    if (!changed.contains(e)) keptAfter << e;
  const qsizetype moving = rows_.size() - keptBefore.size() + after.size() - keptAfter.size();
  if (keptBefore != keptAfter || moving > kMostRowsPatched) {
    // Rows that did not change would move, or most rows change (the first load): the
    // list is laid out anew.
    beginResetModel();
    result_ = std::move(next);
    rows_ = std::move(after);
    ++resets_;
    endResetModel();
    return;
  }
  result_ = std::move(next);
  if (rows_ == after) {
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
  for (int row = 0; row < after.size(); ++row) {
    if (!changed.contains(after[row])) continue;
    beginInsertRows({}, row, row);
    rows_.insert(row, after[row]);
    endInsertRows();
  }
}

void MissionsListModel::setQuery(const MissionsListQuery& query) {
  query_ = query;
  apply();
}

void MissionsListModel::apply() {
  beginResetModel();
  result_ = applyMissionsListQuery(items_, query_);
  rows_.clear();
  rows_.reserve(result_.shown.size());
  for (int i : result_.shown) rows_ << entries_[i];
  ++resets_;
  endResetModel();
}

int MissionsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

const Mission& MissionsListModel::mission(int row) const { return *rows_[row]->mission; }

QDate MissionsListModel::today() const {
  const int64_t now = Clock::nowMillis();
  if (now < todayFrom_ || now >= todayUntil_) {
    today_ = Clock::nowDateTime().date();
    todayFrom_ = QDateTime(today_, QTime(0, 0)).toMSecsSinceEpoch();
    todayUntil_ = QDateTime(today_.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
  }
  return today_;
}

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
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return card(index.row()).title;
  return {};
}
