#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "data/db/row_map.h"
#include "data/db/row_list.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/mission_card_content.h"
#include "features/missions/missions_list_query.h"

// The cards of the missions list: the live missions filtered and sorted by the
// screen's query. What a keystroke needs is prepared once per change of the
// data, and only for the missions that changed. A change of the data moves,
// inserts, removes or updates the rows of the missions that changed; the model is
// reset only by a new query or when other rows would move.
class MissionsListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  // `clients` and `biens` need only the fields of clientColumns() and bienColumns().
  void setSource(const RowList<Mission>& missions, const RowMap<Client>& clients,
                 const RowMap<Bien>& biens);
  // The columns of clients and biens that the cards and the search read.
  static const QStringList& clientColumns();
  static const QStringList& bienColumns();
  void setQuery(const MissionsListQuery& query);
  const MissionsListQuery& query() const { return query_; }
  const MissionsListResult& result() const { return result_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The card's texts, written when first asked for: only cards that are shown pay for them.
  const MissionCardContent& card(int row) const;
  // How many cards had their texts written so far.
  int cardsWritten() const { return cardsWritten_; }
  // More rows changed than this at once reset the model rather than patch it.
  static constexpr int kMostRowsPatched = 64;
  // How many times the model was reset, for tests.
  int resets() const { return resets_; }
  // What the card's height depends on, kept from the last change of its data.
  const MissionCardShape& shape(int row) const;
  const Mission& mission(int row) const;
  // The height of a card laid out `width` wide: `measure` runs once per change of
  // the card's shape or of the width, the height is kept otherwise.
  int cardHeight(int row, int width, const std::function<int(const MissionCardShape&)>& measure) const;

 private:
  struct Entry {
    std::shared_ptr<const Mission> mission;
    std::shared_ptr<const Client> client;  // none when unknown
    std::shared_ptr<const Bien> bien;  // the first property, none when unknown
    QString firstBienId;
    MissionListItem item;
    MissionCardShape shape;
    std::unique_ptr<MissionCardContent> card;  // written when first shown
    QDate cardDay;
    int height = -1;
    int heightWidth = -1;
    unsigned generation = 0;  // the setSource that last saw this mission
  };
  void apply();
  // The query applied again after a change of the data: the rows of the missions in
  // changed patched, the others left where they are.
  void applyPatched(const QSet<const void*>& changed);
  // Today's local date, read from the time zone once per day rather than once per card.
  QDate today() const;

  std::unordered_map<QString, Entry> cache_;  // by mission id; entries never move
  QList<Entry*> entries_;  // source order
  QList<Entry*> rows_;  // the rows shown, in display order
  unsigned generation_ = 0;
  QList<MissionListItem> items_;
  QHash<QString, QDate> appointmentDays_;  // stored appointment date -> its day
  MissionsListQuery query_;
  MissionsListResult result_;
  mutable int cardsWritten_ = 0;
  int resets_ = 0;
  mutable QDate today_;
  mutable int64_t todayFrom_ = 0;
  mutable int64_t todayUntil_ = 0;
};
