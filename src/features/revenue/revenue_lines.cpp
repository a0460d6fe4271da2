/*
 * Feeds and paints the two-row lines of the revenue lists. The model answers each role from a
 * field of the line, and the delegate reads those roles back while painting. The height is worked
 * out from the same fonts and padding that the painting uses, so the two must change together. A
 * factory joins model, delegate and height function into one view.
 */
#include "features/revenue/revenue_lines.h"

#include <QListView>
#include <QPainter>

#include "shared/full_height_list.h"
#include "shared/theme.h"
#include "shared/theme_color.h"

namespace {

constexpr int kPadY = 6;
constexpr int kGap = 12;

QFont titleFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(14);
  f.setWeight(QFont::DemiBold);
  return f;
}

QFont smallFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(12);
  return f;
}

QFont statusFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(11);
  return f;
}

// The status is compared with the exact French word, accent included; any other text takes the
// neutral colour.
QColor statusColor(const QString& status, const AppTheme& theme) {
  if (status == "Terminée") return theme.semantic.success;
  if (status == "Annulée") return theme.semantic.danger;
  return theme.scheme.onSurfaceVariant;
}

}  // namespace

// The first function gives a line's key, its id; the second maps roles to fields. A role not
// listed gives an invalid QVariant, which leaves the view to its defaults.
RevenueLinesModel::RevenueLinesModel(QObject* parent)
    : KeyedListModel<RevenueLine>([](const RevenueLine& l) { return l.id; },
                                  [](const RevenueLine& l, int role) -> QVariant {
                                    switch (role) {
                                      case Qt::DisplayRole:
                                      case Qt::AccessibleTextRole: return l.title;
                                      case SubtitleRole: return l.subtitle;
                                      case AmountRole: return l.amount;
                                      case StatusRole: return l.status;
                                      case IdRole: return l.id;
                                      default: return {};
                                    }
                                  },
                                  parent) {}

// The status has no part in the sum: it is drawn in the subtitle's row, whose font is larger.
// Another row in paint() would have to be added here too.
int RevenueLineDelegate::lineHeight(const QFont& font) {
  return 2 * kPadY + QFontMetrics(titleFont(font)).height() + QFontMetrics(smallFont(font)).height();
}

// The view stretches each line to its width; the lines have one height.
QSize RevenueLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {1, lineHeight(option.font)};
}

void RevenueLineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const AppTheme& theme = appTheme();
  const QRect r = option.rect.adjusted(4, kPadY, -4, -kPadY);
  p->save();
  // The tint covers the whole line, not the inset text area. A line both selected and hovered
  // takes the stronger selection tint.
  if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
    p->fillRect(option.rect, withOpacity(theme.scheme.onSurface, option.state & QStyle::State_Selected ? 0.10 : 0.05));
  const QFont title = titleFont(option.font), small = smallFont(option.font), status = statusFont(option.font);
  const QFontMetrics tm(title), sm(small), stm(status);
  const QString amount = index.data(RevenueLinesModel::AmountRole).toString();
  const QString state = index.data(RevenueLinesModel::StatusRole).toString();
  // The right column is as wide as the wider of its two texts, which are never elided; the left
  // column gives way instead.
  const int rightWidth = qMax(tm.horizontalAdvance(amount), stm.horizontalAdvance(state));
  // QRect::right() is left + width - 1, hence the + 1. With r from x = 4 and 292 wide, right() is
  // 295; a column of 60 then starts at 236 and ends on 295.
  const QRect right(r.right() - rightWidth + 1, r.top(), rightWidth, r.height());
  // With the same numbers the width is 236 - 12 - 4 = 220. In a view too narrow for both columns
  // it stops at 0 rather than going negative.
  const QRect left(r.left(), r.top(), qMax(0, right.left() - kGap - r.left()), r.height());

  p->setFont(title);
  p->setPen(theme.scheme.onSurface);
  p->drawText(QRect(left.left(), left.top(), left.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
              tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, left.width()));
  p->drawText(QRect(right.left(), right.top(), right.width(), tm.height()), Qt::AlignRight | Qt::AlignVCenter, amount);
  p->setFont(small);
  p->setPen(theme.scheme.onSurfaceVariant);
  p->drawText(QRect(left.left(), left.top() + tm.height(), left.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
              sm.elidedText(index.data(RevenueLinesModel::SubtitleRole).toString(), Qt::ElideRight, left.width()));
  if (!state.isEmpty()) {
    p->setFont(status);
    p->setPen(statusColor(state, theme));
    p->drawText(QRect(right.left(), right.top() + tm.height(), right.width(), sm.height()),
                Qt::AlignRight | Qt::AlignVCenter, state);
  }
  p->restore();
}

QListView* makeRevenueList(RevenueLinesModel* model, QWidget* parent) {
  QListView* list = makeFullHeightList(model, new RevenueLineDelegate, &RevenueLineDelegate::lineHeight, parent);
  list->setMouseTracking(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}
