#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "data/db/sqlite_db.h"
#include "shared/action_card_list.h"

// What the card of a measured room shows, taken from its stored row.
struct MesurageRoomCard {
  enum class Statut { NonVisitee, Mesuree, AMesurer };
  QString id;
  qint64 rowid = 0;  // the rooms of a level are listed in the order they were stored
  QString niveau;
  QString nom;
  Statut statut = Statut::AMesurer;
  double surface = 0;  // net, shown once measured
  QStringList flags;   // "H", "C", "R", "S": the totals it is counted in
  bool sousHauteur = false;
  QString motif;
  std::optional<QString> summary;
  bool descrit = false;

  // The row needs its "rowid".
  static MesurageRoomCard of(const SqlRow& row);
  QColor color() const;
  // The badges under its name, each with its colour, in the current theme.
  QList<std::pair<QString, QColor>> badges() const;
  // "12,50 m²" once measured, else empty.
  QString surfaceText() const;
  bool operator==(const MesurageRoomCard&) const = default;
};

// The hub's list: a heading for each level, then its rooms, levels in the order of their
// names. It follows the rooms one by one: a room written changes its own line (or moves
// it), a room added or gone inserts or removes its line and its level's heading when
// the level comes or goes.
class MesurageRoomsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  struct Line {
    bool heading = false;
    QString niveau;
    MesurageRoomCard card;  // a room's line only
  };
  using QAbstractListModel::QAbstractListModel;

  void setRooms(std::vector<MesurageRoomCard> rooms);
  // Shows a room as given: in its line, moved when its level changed, added when new.
  void put(const MesurageRoomCard& room);
  // Takes the room's line away, if listed.
  void drop(const QString& pieceId);

  const Line& line(int row) const { return lines_[row]; }
  int rowOf(const QString& pieceId) const;
  int roomCount() const { return rooms_; }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(lines_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // Where a room of that level and rowid goes among the lines, headings included.
  int placeOf(const QString& niveau, qint64 rowid) const;
  QList<Line> lines_;
  int rooms_ = 0;
};

// The cards of the model, drawn by one delegate, as tall as they are: the page around
// scrolls. Each card has four actions (measure, materials, edit, delete) that a click, or
// the keyboard (Up and Down choose the card, Left and Right the action, Enter or Space
// runs it, Delete asks to delete), runs.
class MesurageRoomList : public ActionCardList {
  Q_OBJECT
 public:
  enum class Action { Mesurer, Descriptif, Modifier, Supprimer };
  static constexpr int kActions = 4;
  explicit MesurageRoomList(MesurageRoomsModel* model, QWidget* parent = nullptr);

  MesurageRoomsModel* rooms() const { return model_; }
  // Where an action of a room's card is drawn, in the viewport; empty when not listed.
  QRect actionRect(const QString& pieceId, Action action) const;
  // The action under a point of the viewport.
  std::optional<std::pair<int, Action>> actionAt(const QPoint& point) const;
  static QString actionText(Action action);
  // The summary as drawn (elided to its place).
  QString shownSummary(const QString& pieceId) const;
  // The keyboard's place: the current card's chosen action.
  Action focusedAction() const { return Action(focused()); }

 Q_SIGNALS:
  void triggered(const QString& pieceId, MesurageRoomList::Action action);

 protected:
  bool viewportEvent(QEvent* event) override;
  std::optional<Hit> hitAt(const QPoint& point) const override;
  int lineHeight(int row, int width) override;
  bool isCard(int row) const override;
  void runAction(int row, int action) override;

 private:
  class Delegate;
  friend class Delegate;

  // The page's model: it may go before the view when the page goes.
  QPointer<MesurageRoomsModel> model_;
  Delegate* delegate_;
};
