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
// data, and only for the missions that changed. A write moves, inserts, removes or
// updates the rows of the missions it touched, found by their rowids, without
// walking or sorting the others; the model is reset only by a new query or when
// many rows change at once.
class MissionsListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  // Every mission looked at again (the first load, or after writes not all known);
  // those unchanged since keep what was prepared. `clients` and `biens` need only
  // the fields of clientColumns() and bienColumns(). `rowids`, the missions'
  // rowids in the list's order, let later writes be followed by applyWrites; without
  // them the places in the list stand for them.
  void setSource(const RowList<Mission>& missions, const RowMap<Client>& clients, const RowMap<Bien>& biens,
                 const std::vector<int64_t>& rowids = {});
  // What was written since the model last saw the lists.
  struct Writes {
    QSet<int64_t> missions;  // rowids, of rows inserted, updated or deleted
    QSet<QString> clients;  // ids
    QSet<QString> biens;  // ids
    qsizetype size() const { return missions.size() + clients.size() + biens.size(); }
  };
  // The live list's row of a rowid, or none when the row is not in the list.
  using RowOfRowid = std::function<const std::shared_ptr<const Mission>*(int64_t rowid)>;
  // Follows writes: the missions written, found through `rowOf`, and those whose
  // client or first property was, found through an index by client and property,
  // are prepared again and put in their places; no other row is read or moved. The
  // lists are as they are now.
  void applyWrites(const RowOfRowid& rowOf, const RowMap<Client>& clients, const RowMap<Bien>& biens,
                   const Writes& writes);
  // The first rows of the stored order, shown before the whole list is known (the
  // query must be the default one): the closed and transferred counts come with them.
  void showFirstRows(const RowList<Mission>& missions, const std::vector<int64_t>& rowids,
                     const RowMap<Client>& clients, const RowMap<Bien>& biens, int closedCount, int transferredCount);
  // Every mission of the lists made ready to show, on any thread: the whole of what the
  // model keeps, the rows `query` shows in order and the counts included.
  class Prepared;
  static std::shared_ptr<Prepared> prepareAll(const RowList<Mission>& missions, const RowMap<Client>& clients,
                                              const RowMap<Bien>& biens, const std::vector<int64_t>& rowids,
                                              const MissionsListQuery& query = {});
  // Shows the whole list prepared elsewhere, taken over as it is: the rows already
  // shown stay, with their texts and heights, the others come in after them when the
  // query puts them there (else the list is laid out anew). Nothing is walked or
  // sorted here unless the query changed since the list was prepared.
  void adopt(Prepared&& prepared);
  // The columns of clients and biens that the cards and the search read.
  static const QStringList& clientColumns();
  static const QStringList& bienColumns();
  void setQuery(const MissionsListQuery& query);
  const MissionsListQuery& query() const { return query_; }
  // Every live mission in "Terminée", transferred ones included.
  int closedCount() const { return closedCount_; }
  int transferredCount() const { return transferredCount_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The card's texts, written when first asked for: only cards that are shown pay for them.
  const MissionCardContent& card(int row) const;
  // How many cards had their texts written so far.
  int cardsWritten() const { return cardsWritten_; }
  // How many times a mission's search texts and card shape were prepared, for tests.
  int prepared() const { return prepared_; }
  // More rows changed than this at once reset the model rather than patch it.
  static constexpr int kMostRowsPatched = 64;
  // How many times the model was reset, for tests.
  int resets() const { return resets_; }
  // How many rows the writes followed and the lists taken over so far compared or
  // looked through here, for tests.
  int rowsLookedAt() const { return rowsLookedAt_; }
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
    int64_t rank = 0;  // the rowid: the stored order among equal update stamps
    unsigned generation = 0;  // the setSource that last saw this mission
  };
  using DayCache = QHash<QString, QDate>;  // stored appointment date -> its day
  // Brings an entry to the mission, its client and first property; true when
  // what it shows changed.
  bool prepare(Entry& e, const std::shared_ptr<const Mission>& m, const RowMap<Client>& clients,
               const RowMap<Bien>& biens);
  static bool prepareEntry(Entry& e, const std::shared_ptr<const Mission>& m, const RowMap<Client>& clients,
                           const RowMap<Bien>& biens, DayCache& days);
  void count(const Entry& e, int sign);
  // In the stored order: most recently updated first, then by rowid.
  static bool storedBefore(const Entry* a, const Entry* b);
  // The rows the query shows, in order, every mission looked at.
  QList<Entry*> ordered() const { return orderedFor(entries_, query_); }
  static QList<Entry*> orderedFor(const QList<Entry*>& entries, const MissionsListQuery& query);
  // Shows `after`, the rows of the entries in `changed` patched and the others
  // left where they are; reset when other rows would move or too many change.
  void applyPatched(const QSet<const void*>& changed, QList<Entry*> after);
  // The index of the entries by client and first property follows each entry.
  void indexEntry(Entry* e);
  void unindexEntry(Entry* e);
  void indexAll();
  // The ids of the entries the last read did not see again, their rows marked changed.
  QList<QString> notSeenAgain(QSet<const void*>& changed);
  // Takes an entry out of the stored order.
  void removeStored(Entry* e);
  // Today's local date, read from the time zone once per day rather than once per card.
  QDate today() const;

  std::unordered_map<QString, Entry> cache_;  // by mission id; entries never move
  std::unordered_map<int64_t, Entry*> byRank_;
  QHash<QString, QSet<Entry*>> byClient_;  // by the mission's client id
  QHash<QString, QSet<Entry*>> byBien_;  // by the mission's first property id
  QList<Entry*> entries_;  // in the stored order
  QList<Entry*> rows_;  // the rows shown, in display order
  unsigned generation_ = 0;
  DayCache appointmentDays_;
  MissionsListQuery query_;
  int closedCount_ = 0;
  int transferredCount_ = 0;
  mutable int cardsWritten_ = 0;
  int prepared_ = 0;
  int resets_ = 0;
  int rowsLookedAt_ = 0;
  mutable QDate today_;
  mutable int64_t todayFrom_ = 0;
  mutable int64_t todayUntil_ = 0;
};

class MissionsListModel::Prepared {
 private:
  friend class MissionsListModel;
  // As the model's own.
  std::unordered_map<QString, Entry> entries;  // by mission id
  std::unordered_map<int64_t, Entry*> byRank;
  QHash<QString, QSet<Entry*>> byClient, byBien;
  QList<Entry*> order;  // the stored order
  DayCache days;
  int closedCount = 0;
  int transferredCount = 0;
  // The rows `query` shows, in order.
  MissionsListQuery query;
  QList<Entry*> rows;
};
