/*
 * Lists rooms as painted cards grouped under level headings. Stored rows become MesurageRoomCard
 * values; the model sorts them, flattens them into lines of headings and rooms, and can then
 * change those lines one room at a time. The delegate paints a card with roomCardLayout(), and the
 * same function serves the heights, hit tests, tooltips and action rectangles, so what is clicked
 * matches what is drawn. Running an action ends in triggered() with the room's id; the list itself
 * writes nothing to the database. The view follows the model's signals to refit itself when lines
 * come, go or change height.
 */
#include "features/mesurage/mesurage_room_list.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <climits>

#include "data/db/sql_json.h"
#include "features/mesurage/mesurage_repository.h"
#include "shared/json.h"
#include "shared/material_icons.h"
#include "shared/status_badge.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "shared/theme_color.h"

namespace {

// The sizes of the cards as the page's widgets had them.
constexpr int kLineGap = 12;  // between two lines
constexpr int kCardBorder = 1;
constexpr int kCardAccent = 4;  // the left border, in the room's colour
constexpr int kCardRadius = 12;
constexpr int kCardPadLeft = 14;
constexpr int kCardPadTop = 10;
constexpr int kCardPadRight = 12;
constexpr int kCardPadBottom = 10;
constexpr int kCardRowGap = 6;
constexpr int kCardBadgeGap = 6;
constexpr int kActionIcon = 22;
// An icon button of the style sheet: the icon, its padding and the tool button's frame.
constexpr int kActionButton = 41;
constexpr int kActionsRight = 8;
constexpr int kSummaryMax = 520;
constexpr int kLevelTop = 6;
constexpr int kLevelIcon = 18;

// A pixel size of 0 keeps the size of the base font, so the surface and the level heading differ
// from it by weight alone.
QFont cardFont(QFont f, int px, QFont::Weight w) {
  if (px > 0) f.setPixelSize(px);
  f.setWeight(w);
  return f;
}
QFont cardTitleFont(const QFont& base) { return cardFont(base, 14, QFont::DemiBold); }
QFont cardSurfaceFont(const QFont& base) { return cardFont(base, 0, QFont::Bold); }
QFont cardSummaryFont(const QFont& base) { return cardFont(base, 12, QFont::Normal); }
QFont levelFont(const QFont& base) { return cardFont(base, 0, QFont::Bold); }

// The room's own description, else the first three filled materials of its description.
std::optional<QString> roomSummaryOf(const SqlRow& room) {
  const QString description = room.value("description").toString();
  // A written description wins even when materials are stored; the JSON is then not parsed.
  if (!description.isEmpty()) return description;
  const Json d = json::tryParse(room.value("descriptif_json").toString());
  // Text that does not parse, or JSON that is not an object, gives no summary, and the card then
  // reserves no line for it.
  if (d.is_discarded() || !d.is_object()) return std::nullopt;
  QStringList parts;
  // The keys are tried in this fixed order and the first three that hold text are kept: with mur
  // null and sol, plafond, portes and fenetres filled, the summary joins sol, plafond and portes.
  for (const char* key : {"sol", "mur", "plafond", "plinthes", "portes", "fenetres"}) {
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) continue;
    const QString value = json::textForm(*it);
    if (!value.isEmpty() && parts.size() < 3) parts << value;
  }
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QStringLiteral(" · "));
}

// Supprimer leaves the switch and takes the return after it, so the function has a value on every
// path; the other switches on Action do the same.
const char* actionIconOf(MesurageRoomList::Action action) {
  switch (action) {
    case MesurageRoomList::Action::Mesurer:
      return "straighten";
    case MesurageRoomList::Action::Descriptif:
      return "texture";
    case MesurageRoomList::Action::Modifier:
      return "edit";
    case MesurageRoomList::Action::Supprimer:
      break;
  }
  return "delete_outline";
}

// Descriptif alone depends on the card: it turns to the success colour once the room has a stored
// material description.
QColor actionColorOf(MesurageRoomList::Action action, const MesurageRoomCard& card) {
  const AppTheme& t = appTheme();
  switch (action) {
    case MesurageRoomList::Action::Mesurer:
      return t.scheme.primary;
    case MesurageRoomList::Action::Descriptif:
      return card.descrit ? t.semantic.success : t.scheme.onSurfaceVariant;
    case MesurageRoomList::Action::Modifier:
      return t.scheme.onSurfaceVariant;
    case MesurageRoomList::Action::Supprimer:
      break;
  }
  return t.semantic.danger;
}

// Where each part of a card drawn in `card` goes.
struct RoomCardLayout {
  QRect frame;
  QRect title;
  QRect surface;
  QList<QRect> badges;
  QRect summary;
  QRect actions[MesurageRoomList::kActions];
  int height = 0;
};

// Works from the left, top and width of `line` and ignores its height, so a caller may pass 0 and
// read the result from `height`. The name wraps, so the width decides the height.
RoomCardLayout roomCardLayout(const QRect& line, const MesurageRoomCard& card, const QFont& base) {
  RoomCardLayout l;
  // Inside the borders: 4 px on the left, 1 px on the right. The height is 0 because only the top
  // and the horizontal extent are used.
  const QRect inner(line.left() + kCardAccent, line.top() + kCardBorder, line.width() - kCardAccent - kCardBorder, 0);
  const int buttonsWidth = MesurageRoomList::kActions * kActionButton;
  const int bodyLeft = inner.left() + kCardPadLeft;
  const int bodyWidth = std::max(0, inner.width() - kCardPadLeft - kCardPadRight - buttonsWidth - kActionsRight);
  int y = inner.top() + kCardPadTop;

  const QFontMetrics surfaceFm(cardSurfaceFont(base));
  const QString surface = card.surfaceText();
  const int surfaceWidth = surface.isEmpty() ? 0 : surfaceFm.horizontalAdvance(surface);
  // The surface is measured first because the name gets what it leaves. At least 1 px, so the
  // wrapping below has a width to work with.
  const int titleWidth = std::max(1, bodyWidth - (surface.isEmpty() ? 0 : surfaceWidth + kCardRowGap));
  const QFontMetrics titleFm(cardTitleFont(base));
  // The unbounded height lets the name wrap to as many lines as it needs. paint() draws it with
  // the same font and wrap flag, so the text fits this rectangle.
  const int titleHeight = titleFm.boundingRect(QRect(0, 0, titleWidth, INT_MAX), Qt::TextWordWrap, card.nom).height();
  // At least one title line, so an empty name does not flatten the row. The shorter of name and
  // surface is centred: beside a 38 px name, a 17 px surface starts (38 - 17) / 2 = 10 px lower.
  const int firstRow = std::max(std::max(titleHeight, titleFm.height()), surface.isEmpty() ? 0 : surfaceFm.height());
  l.title = QRect(bodyLeft, y + (firstRow - titleHeight) / 2, titleWidth, titleHeight);
  if (!surface.isEmpty())
    // A label's text stands one pixel in from its right end.
    l.surface = QRect(bodyLeft + bodyWidth - surfaceWidth - 1, y + (firstRow - surfaceFm.height()) / 2, surfaceWidth,
                      surfaceFm.height());
  y += firstRow + kCardRowGap;

  int x = bodyLeft;
  int badgeHeight = 0;
  // Pills stand on a single row, from left to right. A measured room with no flag and no ceiling
  // mark has none, and badgeHeight then stays 0.
  for (const auto& [label, color] : card.badges()) {
    const QSize size = StatusBadge::pillSize(label, base);
    l.badges << QRect(QPoint(x, y), size);
    x += size.width() + kCardBadgeGap;
    badgeHeight = std::max(badgeHeight, size.height());
  }
  y += badgeHeight;

  // The summary is one line, cut to this rectangle by elided(). Its cap of 520 is reached from a
  // line width of 723 up.
  if (card.summary) {
    const QFontMetrics fm(cardSummaryFont(base));
    y += kCardRowGap;
    l.summary = QRect(bodyLeft, y, std::min(bodyWidth, kSummaryMax), fm.height());
    y += fm.height();
  }
  const int bodyHeight = y - (inner.top() + kCardPadTop);
  // With 47 px of content: 10 + 47 + 10 = 67, more than a button, so the frame is 69 with its two
  // borders, and the buttons start (67 - 41) / 2 = 13 px below the inner top.
  const int innerHeight = std::max(kCardPadTop + bodyHeight + kCardPadBottom, kActionButton);
  l.frame = QRect(line.left(), line.top(), line.width(), innerHeight + 2 * kCardBorder);
  const int buttonsLeft = inner.right() + 1 - kActionsRight - buttonsWidth;
  const int buttonsTop = inner.top() + (innerHeight - kActionButton) / 2;
  for (int i = 0; i < MesurageRoomList::kActions; ++i)
    l.actions[i] = QRect(buttonsLeft + i * kActionButton, buttonsTop, kActionButton, kActionButton);
  l.height = l.frame.height();
  return l;
}

// Used by both height() and paint(), so the icon and the text are centred in the height the list
// reserved for them.
int levelLineHeight(const QFont& base) {
  return kLevelTop + std::max(kLevelIcon, QFontMetrics(levelFont(base)).height());
}

}  // namespace

// ---------------------------------------------------------------- card

MesurageRoomCard MesurageRoomCard::of(const SqlRow& row) {
  MesurageRoomCard c;
  c.id = row.value("id").toString();
  c.rowid = row.value("rowid").toLongLong();
  c.niveau = row.value("niveau").toString();
  c.nom = row.value("nom").toString();
  // etatPiece() and sousHauteurCarrez() both take the row as JSON, so it is converted once.
  const Json json = rowToJson(row);
  switch (MesurageRepository::etatPiece(json)) {
    case MesurageRepository::EtatPiece::nonVisitee:
      c.statut = Statut::NonVisitee;
      break;
    case MesurageRepository::EtatPiece::mesuree:
      c.statut = Statut::Mesuree;
      break;
    case MesurageRepository::EtatPiece::aMesurer:
      c.statut = Statut::AMesurer;
      break;
  }
  if (c.statut == Statut::Mesuree) {
    c.surface = row.value("surface_nette").toDouble();
    const QList<std::pair<const char*, QString>> flags{
        {"inclure_habitable", "H"}, {"inclure_carrez", "C"}, {"inclure_reference", "R"}, {"inclure_au_sol", "S"}};
    // The order of this list is the order of the badges: inclure_carrez and inclure_au_sol at 1,
    // the others at 0, give C then S.
    for (const auto& [column, letter] : flags)
      if (row.value(column).toLongLong() == 1) c.flags << letter;
    // Marked for Carrez under a ceiling lower than 1.80 m: kept out of it, and shown.
    c.sousHauteur = MesurageRepository::sousHauteurCarrez(json);
  }
  c.motif = row.value("motif_non_visite").toString();
  c.summary = roomSummaryOf(row);
  // Any stored text counts, whether or not it yields a summary.
  c.descrit = !row.value("descriptif_json").toString().isEmpty();
  return c;
}

// Read from the theme at each call, so stored cards need no refresh when the theme changes.
// paint() uses it for the left border and the surface text.
QColor MesurageRoomCard::color() const {
  const AppTheme& t = appTheme();
  switch (statut) {
    case Statut::NonVisitee:
      return t.semantic.danger;
    case Statut::Mesuree:
      return t.semantic.success;
    case Statut::AMesurer:
      break;
  }
  return t.isDark() ? QColor("#FBBF24") : QColor("#D97706");
}

// Called once for the layout and again for the painting, which pair the pills by index and so rely
// on the same order.
QList<std::pair<QString, QColor>> MesurageRoomCard::badges() const {
  const AppTheme& t = appTheme();
  QList<std::pair<QString, QColor>> out;
  switch (statut) {
    case Statut::Mesuree:
      for (const QString& flag : flags) out.append({flag, t.semantic.info});
      if (sousHauteur) out.append({QStringLiteral("HSP < 1,80 m"), t.semantic.onWarningContainer});
      break;
    case Statut::NonVisitee:
      out.append({motif.isEmpty() ? QStringLiteral("Non visité") : QStringLiteral("Non visité : ") + motif,
                  t.semantic.danger});
      break;
    case Statut::AMesurer:
      out.append({QStringLiteral("À mesurer"), color()});
      break;
  }
  return out;
}

QString MesurageRoomCard::surfaceText() const {
  // The empty text is also what makes roomCardLayout() leave the whole row to the name.
  if (statut != Statut::Mesuree) return {};
  return text_format::french(surface, 2) + QStringLiteral(" m²");
}

// ---------------------------------------------------------------- model

QVariant MesurageRoomsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= lines_.size()) return {};
  const Line& l = lines_[index.row()];
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
    return l.heading ? (l.niveau.isEmpty() ? QStringLiteral("Non défini") : l.niveau) : l.card.nom;
  return {};
}

// Replaces the whole list. Rooms at RDC, 1er and RDC become five lines: heading 1er, its room,
// heading RDC, its two rooms; roomCount() is then 3.
void MesurageRoomsModel::setRooms(std::vector<MesurageRoomCard> rooms) {
  // Levels by name; within one, the order the rooms were stored.
  std::stable_sort(rooms.begin(), rooms.end(), [](const MesurageRoomCard& a, const MesurageRoomCard& b) {
    return a.niveau < b.niveau || (a.niveau == b.niveau && a.rowid < b.rowid);
  });
  beginResetModel();
  lines_.clear();
  for (size_t i = 0; i < rooms.size(); ++i) {
    // Compared with the last line and not with rooms[i - 1], whose contents have already been
    // moved away.
    if (lines_.isEmpty() || rooms[i].niveau != lines_.last().niveau) lines_.append(Line{true, rooms[i].niveau, {}});
    // Braced initialisers are evaluated from left to right, so niveau is copied before the card is
    // moved.
    lines_.append(Line{false, rooms[i].niveau, std::move(rooms[i])});
  }
  rooms_ = int(rooms.size());
  endResetModel();
}

// Headings are skipped, so a row found here has its level's heading somewhere above it; drop()
// relies on that.
int MesurageRoomsModel::rowOf(const QString& pieceId) const {
  for (int i = 0; i < lines_.size(); ++i)
    if (!lines_[i].heading && lines_[i].card.id == pieceId) return i;
  return -1;
}

int MesurageRoomsModel::placeOf(const QString& niveau, qint64 rowid) const {
  // Lines are ordered by level, the heading first, then by rowid.
  const auto at = std::lower_bound(lines_.begin(), lines_.end(), std::pair(niveau, rowid),
                                   [](const Line& l, const std::pair<QString, qint64>& key) {
                                     // A heading sorts before every rowid of its level. With a
                                     // heading, rowid 3 and rowid 7 of one level at the top of the
                                     // list, rowid 5 goes to index 2. A level not yet listed gives
                                     // the place for its heading.
                                     if (l.niveau != key.first) return l.niveau < key.first;
                                     return l.heading || l.card.rowid < key.second;
                                   });
  return int(at - lines_.begin());
}

void MesurageRoomsModel::put(const MesurageRoomCard& room) {
  const int row = rowOf(room.id);
  // Same level and rowid means same place: the card is replaced where it stands, and an equal one
  // emits nothing. Otherwise the old line is dropped before the new place is searched, since its
  // removal shifts the rows below, by two if the heading goes too.
  if (row >= 0) {
    Line& l = lines_[row];
    if (l.card.niveau == room.niveau && l.card.rowid == room.rowid) {
      if (!(l.card == room)) {
        l.card = room;
        Q_EMIT dataChanged(index(row), index(row));
      }
      return;
    }
    drop(room.id);
  }
  int at = placeOf(room.niveau, room.rowid);
  // The heading sorts before the room's place, so the line just before belongs to this level
  // exactly when the level is already listed.
  const bool headed = at > 0 && lines_[at - 1].niveau == room.niveau;
  // Announces one row, or two with a new heading, and must do so before lines_ changes. The at++
  // below then puts the room under the heading just inserted.
  beginInsertRows({}, at, headed ? at : at + 1);
  if (!headed) lines_.insert(at++, Line{true, room.niveau, {}});
  lines_.insert(at, Line{false, room.niveau, room});
  ++rooms_;
  endInsertRows();
}

void MesurageRoomsModel::drop(const QString& pieceId) {
  const int row = rowOf(pieceId);
  if (row < 0) return;
  // A level whose last room goes takes its heading with it.
  const bool alone = lines_[row - 1].heading && (row + 1 == lines_.size() || lines_[row + 1].heading);
  const int first = alone ? row - 1 : row;
  beginRemoveRows({}, first, row);
  lines_.remove(first, row - first + 1);
  --rooms_;
  endRemoveRows();
}

// ---------------------------------------------------------------- view

class MesurageRoomList::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(MesurageRoomList* view) : QStyledItemDelegate(view), view_(view) {}

  RoomCardLayout layout(const QRect& rect, const MesurageRoomCard& card) const {
    return roomCardLayout(rect, card, view_->font());
  }

  // Includes the gap under the line, which the last line goes without. Gives 0 once the model is
  // gone or the row is past its end.
  int height(int row, int width) const {
    if (!view_->model_ || row >= view_->model_->rowCount()) return 0;
    const MesurageRoomsModel::Line& l = view_->model_->line(row);
    const int gap = row + 1 < view_->model_->rowCount() ? kLineGap : 0;
    if (l.heading) return levelLineHeight(view_->font()) + gap;
    return roomCardLayout(QRect(0, 0, width, 0), l.card, view_->font()).height + gap;
  }

  // Takes the viewport's width, as the dataChanged handler of the view does, so both compute a
  // card's height for the same wrapping.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const int width = view_->viewport()->width();
    return {width, height(index.row(), width)};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // line() checks no bounds, so an index of another model or past the end has to be turned away
    // here.
    if (!view_->model_ || index.model() != view_->model_ || index.row() >= view_->model_->rowCount()) return;
    const MesurageRoomsModel::Line& l = view_->model_->line(index.row());
    const AppTheme& theme = appTheme();
    const QFont& base = view_->font();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (l.heading) {
      const QRect r = option.rect.adjusted(2, kLevelTop, 0, 0);
      // option.rect may also hold the gap below the heading, so the centring uses this height and
      // not the rectangle's.
      const int h = levelLineHeight(base) - kLevelTop;
      p->drawPixmap(r.left(), r.top() + (h - kLevelIcon) / 2,
                    MaterialIcons::pixmap("layers", kLevelIcon, theme.scheme.primary));
      p->setFont(levelFont(base));
      p->setPen(theme.scheme.onSurface);
      p->drawText(QRect(r.left() + kLevelIcon + 6, r.top(), r.width() - kLevelIcon - 6, h),
                  Qt::AlignLeft | Qt::AlignVCenter, l.niveau.isEmpty() ? QStringLiteral("Non défini") : l.niveau);
      p->restore();
      return;
    }
    const MesurageRoomCard& card = l.card;
    const RoomCardLayout c = layout(option.rect, card);
    const QColor accent = card.color();
    // The frame: a line round it, thicker and coloured on the left.
    const QRectF outer = QRectF(c.frame);
    // Three layers: the whole outline in the line colour, its left part again in the accent, then
    // the background inset by 4 px on the left and 1 px elsewhere, which leaves just the borders
    // showing.
    QPainterPath outline;
    outline.addRoundedRect(outer, kCardRadius, kCardRadius);
    p->fillPath(outline, theme.cardLine);
    // The left side takes half of each of its corners, up to their diagonals.
    p->save();
    const QPolygonF leftSide{outer.topLeft(), outer.topLeft() + QPointF(kCardRadius, kCardRadius),
                             outer.bottomLeft() + QPointF(kCardRadius, -kCardRadius), outer.bottomLeft()};
    QPainterPath side;
    side.addPolygon(leftSide);
    p->setClipPath(side);
    p->fillPath(outline, accent);
    // Ends the clip, which would otherwise cut the background and all the text to the left side.
    p->restore();
    QPainterPath inside;
    const QRectF in = outer.adjusted(kCardAccent, kCardBorder, -kCardBorder, -kCardBorder);
    inside.addRoundedRect(in, kCardRadius - kCardBorder, kCardRadius - kCardBorder);
    p->fillPath(inside, theme.cardColor);

    p->setFont(cardTitleFont(base));
    p->setPen(theme.scheme.onSurface);
    p->drawText(c.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, card.nom);
    if (!c.surface.isEmpty()) {
      p->setFont(cardSurfaceFont(base));
      p->setPen(accent);
      p->drawText(c.surface, Qt::AlignLeft | Qt::AlignVCenter, card.surfaceText());
    }
    const auto badges = card.badges();
    // The rectangles come from the layout's own call to badges(); stopping at the shorter list
    // keeps both indexes valid.
    for (int i = 0; i < badges.size() && i < c.badges.size(); ++i)
      StatusBadge::paintPill(p, QRectF(c.badges[i]), badges[i].first, badges[i].second, base);
    if (card.summary) {
      p->setFont(cardSummaryFont(base));
      p->setPen(theme.scheme.onSurfaceVariant);
      p->drawText(c.summary, Qt::AlignLeft | Qt::AlignVCenter, elided(*card.summary, c.summary.width()));
    }
    for (int i = 0; i < kActions; ++i) {
      const auto action = Action(i);
      const ActionCardList::Hit here(index.row(), i);
      const bool hovered = view_->hovered() == here;
      const bool pressed = view_->pressed() == here;
      if (hovered || pressed) {
        QPainterPath round;
        round.addRoundedRect(QRectF(c.actions[i]), 20, 20);
        p->fillPath(round, withOpacity(theme.scheme.onSurface, pressed ? 0.12 : 0.08));
      }
      if (view_->focusedOn(index.row(), i)) {
        // The 2 px pen is centred on the rectangle's edge, so the inset of 1 px keeps the whole
        // ring within the button.
        p->setPen(QPen(theme.scheme.primary, 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(c.actions[i]).adjusted(1, 1, -1, -1), 19, 19);
      }
      const QPixmap icon = MaterialIcons::pixmap(actionIconOf(action), kActionIcon, actionColorOf(action, card));
      // In logical pixels: an icon of 44 pixels at a device pixel ratio of 2 counts as 22 and is
      // centred as such.
      const QSizeF size = icon.deviceIndependentSize();
      p->drawPixmap(QPointF(c.actions[i].center().x() - size.width() / 2, c.actions[i].center().y() - size.height() / 2),
                    icon);
    }
    p->restore();
  }

  // Elided to the room the card leaves it, which a narrow window makes smaller than its cap.
  QString elided(const QString& summary, int width) const {
    return QFontMetrics(cardSummaryFont(view_->font())).elidedText(summary, Qt::ElideRight, width);
  }

 private:
  MesurageRoomList* view_;
};

MesurageRoomList::MesurageRoomList(MesurageRoomsModel* model, QWidget* parent)
    : ActionCardList(kActions, int(Action::Supprimer), kLineGap, parent), model_(model), delegate_(new Delegate(this)) {
  setObjectName("listePieces");
  // Before the connections below: slots run in the order they were connected, so the view's own
  // handling of a change comes before fit().
  setModel(model);
  // setItemDelegate() takes no ownership; the delegate is deleted with the view because it is its
  // child.
  setItemDelegate(delegate_);
  setProperty("fullHeight", true);
  fit();
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, signal, this, &MesurageRoomList::fit);
  // Connected apart because modelReset has another signature than the two signals of the loop.
  connect(model, &QAbstractItemModel::modelReset, this, &MesurageRoomList::fit);
  connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
    // A name may wrap to another height: the line is laid out again.
    const int width = viewport()->width();
    // A change that keeps the heights needs no new layout. The first line that differs is enough,
    // as the layout covers the whole list.
    for (int row = from.row(); row <= to.row(); ++row)
      if (visualRect(model_->index(row)).height() != delegate_->height(row, width)) {
        fit();
        scheduleDelayedItemsLayout();
        return;
      }
  });
}

int MesurageRoomList::lineHeight(int row, int width) { return delegate_->height(row, width); }

// runAction() relies on this for the range check and for a model that is gone.
bool MesurageRoomList::isCard(int row) const {
  return model_ && row >= 0 && row < model_->rowCount() && !model_->line(row).heading;
}

// The room is named by its id, since row numbers shift as lines come and go.
void MesurageRoomList::runAction(int row, int action) {
  if (isCard(row)) Q_EMIT triggered(model_->line(row).card.id, Action(action));
}

QString MesurageRoomList::actionText(Action action) {
  switch (action) {
    case Action::Mesurer:
      return QStringLiteral("Mesurer");
    case Action::Descriptif:
      return QStringLiteral("Descriptif matériaux");
    case Action::Modifier:
      return QStringLiteral("Modifier");
    case Action::Supprimer:
      break;
  }
  return QStringLiteral("Supprimer");
}

QRect MesurageRoomList::actionRect(const QString& pieceId, Action action) const {
  if (!model_) return {};
  const int row = model_->rowOf(pieceId);
  if (row < 0) return {};
  // The values of Action serve as indexes: Mesurer is 0, the leftmost button, and Supprimer is 3.
  return delegate_->layout(visualRect(model_->index(row)), model_->line(row).card).actions[int(action)];
}

QString MesurageRoomList::shownSummary(const QString& pieceId) const {
  if (!model_) return {};
  const int row = model_->rowOf(pieceId);
  if (row < 0 || !model_->line(row).card.summary) return {};
  const auto& card = model_->line(row).card;
  return delegate_->elided(*card.summary, delegate_->layout(visualRect(model_->index(row)), card).summary.width());
}

std::optional<std::pair<int, MesurageRoomList::Action>> MesurageRoomList::actionAt(const QPoint& point) const {
  const auto hit = hitAt(point);
  if (!hit) return std::nullopt;
  return std::pair(hit->first, Action(hit->second));
}

// A heading and the gap under a card belong to lines but hold no button, so both give nothing.
// Neighbouring buttons touch without overlapping, so a point falls in one at most.
std::optional<ActionCardList::Hit> MesurageRoomList::hitAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!model_ || !index.isValid() || index.model() != model_ || model_->line(index.row()).heading) return std::nullopt;
  const RoomCardLayout c = delegate_->layout(visualRect(index), model_->line(index.row()).card);
  for (int i = 0; i < kActions; ++i)
    if (c.actions[i].contains(point)) return Hit(index.row(), i);
  return std::nullopt;
}

bool MesurageRoomList::viewportEvent(QEvent* event) {
  // Over a button the tip is its name, over the summary its full text; anywhere else a tip still
  // showing is hidden. Returning true keeps the base class from handling the event as well.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    QString tip;
    if (const auto hit = actionAt(help->pos())) {
      tip = actionText(hit->second);
    } else if (model_ && index.isValid() && index.model() == model_ && !model_->line(index.row()).heading) {
      const MesurageRoomCard& card = model_->line(index.row()).card;
      const RoomCardLayout c = delegate_->layout(visualRect(index), card);
      if (card.summary && c.summary.contains(help->pos())) tip = *card.summary;
    }
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
  }
  return ActionCardList::viewportEvent(event);
}
