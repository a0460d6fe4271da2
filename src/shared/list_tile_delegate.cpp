/*
 * Draws a row by hand from the ListTile its model returns, and builds the view that hosts such
 * rows. Painting takes space from both ends: the avatar on the left, then the chevron and badge
 * from the right edge inwards. The text gets the width that remains and is elided to it. The
 * constant height from sizeHint is what lets the view treat its rows as uniform.
 */
#include "shared/list_tile_delegate.h"

#include <QListView>
#include <QPainter>

#include "shared/card_list_view.h"
#include "shared/theme.h"
#include "shared/list_tile_model.h"
#include "shared/material_icons.h"
#include "shared/status_badge.h"
#include "shared/theme_color.h"

namespace {
constexpr int kPadX = 16;
constexpr int kAvatar = 40;
}  // namespace

// The list stretches each row to its own width; a width here would be kept
// (rows have uniform sizes) and, once the window narrows, scroll sideways.
QSize ListTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {1, kRowHeight}; }

void ListTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ListTile tile = index.data(ListTileModel::TileRole).value<ListTile>();
  const AppTheme& theme = appTheme();
  const QRect r = option.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // Focus wins over hover: a row with both gets the stronger 0.10 tint.
  if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
    p->fillRect(r, withOpacity(theme.scheme.onSurface, option.state & QStyle::State_HasFocus ? 0.10 : 0.05));

  // Avatar.
  const QRectF avatar(r.left() + kPadX, r.center().y() - kAvatar / 2.0 + 0.5, kAvatar, kAvatar);
  p->setPen(Qt::NoPen);
  p->setBrush(withOpacity(theme.scheme.primary, 0.10));
  p->drawEllipse(avatar);
  // An inset of 10 on each side leaves a 20 pixel icon in the 40 pixel circle.
  MaterialIcons::paint(p, avatar.adjusted(10, 10, -10, -10), tile.icon, theme.scheme.primary);

  // Trailing chevron and badge, right to left.
  int right = r.right() - kPadX;
  // The variable right is the edge still free. Each part drawn moves it left by its width and a
  // gap (24 + 8 for the chevron), so without a chevron the badge sits at the row's padding.
  if (tile.chevron) {
    const QRectF chevron(right - 24, r.center().y() - 12 + 0.5, 24, 24);
    MaterialIcons::paint(p, chevron, "chevron_right", theme.scheme.onSurfaceVariant);
    right -= 24 + 8;
  }
  if (!tile.badge.isEmpty()) {
    const QSize size = StatusBadge::pillSize(tile.badge, option.font);
    const QRectF box(right - size.width(), r.center().y() - size.height() / 2.0 + 0.5, size.width(), size.height());
    StatusBadge::paintPill(p, box, tile.badge, tile.badgeColor, option.font);
    right -= size.width() + 12;
  }

  // Title and subtitle.
  const int left = static_cast<int>(avatar.right()) + 16;
  // A wide badge in a narrow row can push right past left; the clamp keeps the width from going
  // negative.
  const int width = std::max(0, right - left);
  QFont titleFont = option.font;
  titleFont.setPixelSize(16);
  QFont subtitleFont = option.font;
  subtitleFont.setPixelSize(13);
  const QFontMetrics tm(titleFont), sm(subtitleFont);
  const bool twoLines = !tile.subtitle.isEmpty();
  // The text is centred as one block: with line heights of 20 and 16 it is 20 + 2 + 16 = 38 high
  // and starts 19 above the centre.
  const int block = tm.height() + (twoLines ? 2 + sm.height() : 0);
  int y = r.center().y() - block / 2;
  p->setFont(titleFont);
  p->setPen(theme.scheme.onSurface);
  p->drawText(QRect(left, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
              tm.elidedText(tile.title, Qt::ElideRight, width));
  if (twoLines) {
    y += tm.height() + 2;
    p->setFont(subtitleFont);
    p->setPen(theme.scheme.onSurfaceVariant);
    p->drawText(QRect(left, y, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(tile.subtitle, Qt::ElideRight, width));
  }

  // Divider under every row.
  p->setPen(QPen(theme.cardLine, 1));
  // The half pixel puts the antialiased line on the middle of the row's last pixel line, instead
  // of smearing it over two.
  p->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
  p->restore();
}

QListView* makeTileList(ListTileModel* model, QWidget* parent) {
  auto* list = new CardListView(parent);
  list->setModel(model);
  // The view does not take ownership of its delegate, so the list is made its parent to delete it.
  list->setItemDelegate(new ListTileDelegate(list));
  list->setUniformItemSizes(true);
  list->setFrameShape(QFrame::NoFrame);
  list->setMouseTracking(true);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return list;
}
