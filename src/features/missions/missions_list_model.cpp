#include "features/missions/missions_list_model.h"

#include "features/missions/mission_bien.h"
#include "shared/clock.h"

void MissionsListModel::setSource(const RowList<Mission>& missions, const QHash<QString, Client>& clients,
                                  const QHash<QString, Bien>& biens) {
  clients_ = clients;
  biens_ = biens;
  ++generation_;
  entries_.clear();
  items_.clear();
  items_.reserve(int(missions.size()));
  for (const Mission& m : missions) {
    Entry& e = cache_[m.id];
    e.generation = generation_;
    const bool missionChanged = !(e.mission == m) || e.mission.id.isEmpty();
    if (missionChanged) {
      const QList<MissionBien> list = parseMissionBiens(m.biens);
      e.firstBienId = list.isEmpty() ? QString() : list.first().bienId;
    }
    auto c = clients_.constFind(m.clientId);
    auto b = e.firstBienId.isEmpty() ? biens_.constEnd() : biens_.constFind(e.firstBienId);
    e.client = c == clients_.constEnd() ? nullptr : &c.value();
    e.bien = b == biens_.constEnd() ? nullptr : &b.value();
    const QString clientStamp = e.client ? e.client->updatedAt : QString();
    const QString bienStamp = e.bien ? e.bien->updatedAt : QString();
    if (missionChanged || e.clientKnown != bool(e.client) || e.clientStamp != clientStamp ||
        e.bienKnown != bool(e.bien) || e.bienStamp != bienStamp) {
      e.mission = m;
      e.clientKnown = e.client;
      e.clientStamp = clientStamp;
      e.bienKnown = e.bien;
      e.bienStamp = bienStamp;
      e.item = makeMissionListItem(0, missionSearchFields(m, e.client, e.bien));
      e.card.reset();
    }
    entries_ << &e;
    items_ << e.item;
    items_.last().index = int(entries_.size()) - 1;
  }
  for (auto it = cache_.begin(); it != cache_.end();)
    it = it->second.generation == generation_ ? std::next(it) : cache_.erase(it);
  apply();
}

void MissionsListModel::setQuery(const MissionsListQuery& query) {
  query_ = query;
  apply();
}

void MissionsListModel::apply() {
  beginResetModel();
  result_ = applyMissionsListQuery(items_, query_);
  endResetModel();
}

int MissionsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(result_.shown.size());
}

const Mission& MissionsListModel::mission(int row) const { return entries_[result_.shown[row]]->mission; }

const MissionCardContent& MissionsListModel::card(int row) const {
  Entry& e = *entries_[result_.shown[row]];
  const QDate today = Clock::nowDateTime().date();
  if (!e.card || e.cardDay != today) {
    e.card = missionCardContent(e.mission, e.client, e.bien, today);
    e.cardDay = today;
  }
  return *e.card;
}

QVariant MissionsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return card(index.row()).title;
  return {};
}
