#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

#include "features/metre_laser/metre_repository.h"
#include "shared/action_card_list.h"

// A closed room of the level as its card shows it.
struct MetreLaserRoomCard {
  QVariantMap row;  // as read, for the dialogs
  QString id;
  QString nom;
  QString areaLine;  // "12,00 m² · 14,00 m"
  double height = 2.5;  // under the ceiling, 2.5 when not given
  QString hsp;          // "HSP 2,50 m"
  double surface = 0;
  // The outline once read off the window's thread, or why it cannot be drawn.
  bool read = false;
  MetreVertices outline;
  QString unreadable;

  static MetreLaserRoomCard of(const QVariantMap& row);
  bool drawable() const { return outline.size() >= 3; }
};

// The cards of a level's closed rooms, in the order read. The outlines come later, all at
// once, for the rooms of the last setRooms() only.
class MetreLaserRoomsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  // Returns the generation that setOutlines() must be given.
  int setRooms(const QList<QVariantMap>& closed);
  // Dropped when the rooms were set again since.
  void setOutlines(int generation, QList<MetreVertices> outlines, const QStringList& unreadable);

  const MetreLaserRoomCard& card(int row) const { return cards_[row]; }
  int rowOf(const QString& pieceId) const;

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(cards_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<MetreLaserRoomCard> cards_;
  int generation_ = 0;
};

// The room cards of the model, drawn by one delegate through one hidden card laid out as
// the page's cards were: as tall as they are, the page around scrolls. A click on a card
// renames its room, on its "HSP" button edits its ceiling height; with the keyboard (one
// Tab stop) Up and Down choose the card, Left and Right the card or its button, Enter or
// Space runs it, Delete asks to delete the room.
class MetreLaserRoomList : public ActionCardList {
  Q_OBJECT
 public:
  enum class Action { Renommer, Hauteur, Supprimer };
  explicit MetreLaserRoomList(MetreLaserRoomsModel* model, QWidget* parent = nullptr);
  ~MetreLaserRoomList() override;

  MetreLaserRoomsModel* rooms() const { return model_; }
  // Where a room's card (Renommer) or its button (Hauteur) is drawn, in the viewport;
  // empty when not listed.
  QRect actionRect(const QString& pieceId, Action action) const;
  // Where its drawing goes (empty once its outline is known unreadable).
  QRect drawingRect(const QString& pieceId) const;
  // The reason drawn in place of the drawing, if any.
  QString shownReason(const QString& pieceId) const;
  // The keyboard's place: Renommer (the card) or Hauteur (its button).
  Action focusedAction() const { return Action(focused()); }
  // How many times a room's picture came from the thread that draws it.
  int renders() const { return renders_; }
  // Whether pictures asked for are still being drawn.
  bool drawing() const { return !drawing_.isEmpty(); }
  // How many times a card was laid out for its height.
  int measures() const { return measures_; }
  // How many times a card's face (texts, button, frame) was rendered into its picture.
  int faceRenders() const { return faceRenders_; }

 Q_SIGNALS:
  void triggered(const QString& pieceId, MetreLaserRoomList::Action action);

 protected:
  std::optional<Hit> hitAt(const QPoint& point) const override;
  void changeEvent(QEvent* event) override;
  int lineHeight(int row, int width) override;
  void runAction(int row, int action) override;

 private:
  class Face;
  class Delegate;
  friend class Delegate;
  int cardHeight(int row, int width);
  // Paints the room's drawing in its place from its kept picture; when that does not fit,
  // asks for one (drawn off the window thread) and shows the kept one scaled meanwhile.
  void paintDrawing(QPainter* painter, const MetreLaserRoomCard& card, const QRect& place);
  void draw(const MetreLaserRoomCard& card, const QSize& size, qreal ratio, bool dark);
  // A card's face as rendered for its texts, width and its button's state, and where its
  // button and drawing fall in it.
  struct FaceLook {
    QString texts;
    int width = 0;
    bool hovered = false;
    bool pressed = false;
    bool dark = false;
    qreal ratio = 1;
    QPixmap pixmap;
    QRect card;
    QRect button;
    QRect drawing;
  };
  const FaceLook& faceLook(const MetreLaserRoomCard& card, int width, bool hovered, bool pressed);

  // The page's model: it may go before the view when the page goes.
  QPointer<MetreLaserRoomsModel> model_;
  Face* face_;
  Delegate* delegate_;
  struct Picture {
    QImage image;
    bool dark = false;
    MetreVertices outline;
    double surface = 0;
    // The same room, the same look: only its size may differ.
    bool shows(const MetreLaserRoomCard& card, bool inDark) const {
      return dark == inDark && outline == card.outline && surface == card.surface;
    }
  };
  QCache<QString, Picture> pictures_;
  QSet<QString> drawing_;  // rooms whose picture is on its way
  QCache<QString, FaceLook> faces_;
  FaceLook oversized_;  // the last face too large to keep
  // The cards' heights for the width measured and the texts each was measured with; -1
  // where not measured yet.
  struct Measured {
    int height = -1;
    QString texts;
  };
  QList<Measured> heights_;
  int heightsWidth_ = -1;
  int renders_ = 0;
  int measures_ = 0;
  int faceRenders_ = 0;
};
