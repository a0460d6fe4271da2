#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QList>

#include <optional>
#include <unordered_map>
#include <vector>

#include "data/db/row_list.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/mission_card_content.h"
#include "features/missions/missions_list_query.h"

// The cards of the missions list: the live missions filtered and sorted by the
// screen's query. What a keystroke needs is prepared once per change of the
// data, and only for the missions that changed.
class MissionsListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void setSource(const RowList<Mission>& missions, const QHash<QString, Client>& clients,
                 const QHash<QString, Bien>& biens);
  void setQuery(const MissionsListQuery& query);
  const MissionsListQuery& query() const { return query_; }
  const MissionsListResult& result() const { return result_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const MissionCardContent& card(int row) const;
  const Mission& mission(int row) const;

 private:
  struct Entry {
    Mission mission;
    bool clientKnown = false;
    QString clientStamp;
    QString firstBienId;
    bool bienKnown = false;
    QString bienStamp;
    MissionListItem item;
    std::optional<MissionCardContent> card;
    QDate cardDay;
    const Client* client = nullptr;
    const Bien* bien = nullptr;
    unsigned generation = 0;  // the setSource that last saw this mission
  };
  void apply();

  QHash<QString, Client> clients_;
  QHash<QString, Bien> biens_;
  std::unordered_map<QString, Entry> cache_;  // by mission id; entries never move
  QList<Entry*> entries_;  // source order
  unsigned generation_ = 0;
  QList<MissionListItem> items_;
  MissionsListQuery query_;
  MissionsListResult result_;
};
