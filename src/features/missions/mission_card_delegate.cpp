/*
 * Paints mission cards, measures them and turns a left-button release into an open or a close
 * request, with one function supplying the geometry for all three. layoutFor works out the
 * rectangles from the row's rectangle and the card's shape: sizeHint takes its height, paint its
 * rectangles and editorEvent its hit areas, so a change there moves drawing and clicking together.
 * Text widths come from the view's font through a cache that const methods fill. An index whose
 * model is not itself a MissionsListModel is neither sized, painted nor clicked.
 */
#include "features/missions/mission_card_delegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme.h"
#include "features/missions/missions_list_model.h"
#include "features/missions/statut_color.h"
#include "shared/material_icons.h"
#include "shared/theme_color.h"

namespace {

// Pixels, added up in layoutFor. A card with no banner, lines, chips or footer is 6 + 14 + 26 + 4
// + 14 + 6 = 70 high; two text lines make it 112.
constexpr int kMarginX = 16;
constexpr int kMarginY = 6;
constexpr int kPad = 14;
constexpr int kBannerH = 26;
constexpr int kHeaderH = 26;
constexpr int kLineH = 21;
constexpr int kChipH = 22;
constexpr int kChipGap = 6;
constexpr int kFooterH = 34;
const QColor kViolet(139, 92, 246);

QFont sized(QFont f, int px, QFont::Weight w = QFont::Normal) {
  f.setPixelSize(px);
  f.setWeight(w);
  return f;
}

}  // namespace

// Rectangles share the coordinates of the rect given to layoutFor. Parts the card lacks stay null,
// which paint tests for the footer and which keeps a click from hitting a missing button. height
// includes the outer margins, card does not.
struct MissionCardDelegate::Layout {
  QRect card, banner, header;
  QList<QRect> linesBefore, chips, linesAfter;
  QRect footer, clore;
  int height = 0;
};

MissionCardDelegate::MissionCardDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {}

// Walks y down the card, each part starting where the one before ended. A row 400 wide gives a
// card of 368 and an inner width of 340. The height of rect is not used, so cardHeight can pass 0.
MissionCardDelegate::Layout MissionCardDelegate::layoutFor(const QRect& rect, const MissionCardShape& c) const {
  Layout l;
  const int x = rect.x() + kMarginX;
  const int w = rect.width() - 2 * kMarginX;
  int y = rect.y() + kMarginY;
  const int top = y;
  if (c.transferred) {
    l.banner = QRect(x, y, w, kBannerH);
    y += kBannerH;
  }
  y += kPad;
  const int inner = x + kPad;
  const int innerW = w - 2 * kPad;
  l.header = QRect(inner, y, innerW, kHeaderH);
  y += kHeaderH + 4;
  for (int i = 0; i < c.linesBeforeChips; ++i, y += kLineH) l.linesBefore << QRect(inner, y, innerW, kLineH);
  if (!c.chips.isEmpty()) {
    int cx = inner;
    y += 4;
    for (const QString& chip : c.chips) {
      const int cw = chipWidth(chip);
      // The first test keeps a chip wider than the whole row from leaving an empty row above it.
      // With 340 to fill and chips of 120, the second ends at 246 and the third would end at 372,
      // so it goes 28 lower.
      if (cx > inner && cx + cw > inner + innerW) {
        cx = inner;
        y += kChipH + kChipGap;
      }
      l.chips << QRect(cx, y, cw, kChipH);
      cx += cw + kChipGap;
    }
    y += kChipH + 6;
  }
  for (int i = 0; i < c.linesAfterChips; ++i, y += kLineH) l.linesAfter << QRect(inner, y, innerW, kLineH);
  if (c.hasPrice || c.showClore) {
    y += 2;
    l.footer = QRect(inner, y, innerW, kFooterH);
    if (c.showClore) {
      const int bw = metrics().cloreWidth;
      l.clore = QRect(inner + innerW - bw, y, bw, kFooterH);
    }
    y += kFooterH;
  }
  y += kPad;
  l.card = QRect(x, top, w, y - top);
  l.height = y - rect.y() + kMarginY;
  return l;
}

QRect MissionCardDelegate::cloreRect(const QRect& rect, const MissionCardShape& card) const {
  return layoutFor(rect, card).clore;
}

int MissionCardDelegate::cardHeight(const MissionCardShape& card, int width) const {
  return layoutFor(QRect(0, 0, width, 0), card).height;
}

const MissionCardDelegate::Metrics& MissionCardDelegate::metrics() const {
  const QFont& font = view_->font();
  // A width of 0 means nothing was measured yet. Chip widths belong to the old font, so they are
  // dropped along with it.
  if (metrics_.cloreWidth == 0 || font != metrics_.font) {
    metrics_.font = font;
    // Icon 18, gap 6 and 10 of padding at each end; paint places the icon at 10 and the text at 34
    // to match.
    metrics_.cloreWidth = QFontMetrics(sized(font, 14, QFont::DemiBold)).horizontalAdvance("Clore") + 18 + 6 + 20;
    metrics_.chipFont = sized(font, 11, QFont::DemiBold);
    metrics_.chipWidths.clear();
  }
  return metrics_;
}

int MissionCardDelegate::chipWidth(const QString& chip) const {
  const Metrics& m = metrics();
  auto it = m.chipWidths.constFind(chip);
  // m is metrics_ itself, so the inserted width is found at the next call. The 16 leaves 8 on
  // either side of the text.
  if (it == m.chipWidths.constEnd())
    it = metrics_.chipWidths.insert(chip, QFontMetrics(m.chipFont).horizontalAdvance(chip) + 16);
  return it.value();
}

QSize MissionCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* model = qobject_cast<const MissionsListModel*>(index.model());
  if (!model) return {};
  const int width = view_->viewport()->width();
  int height = model->cardHeight(index.row(), width, [&](const MissionCardShape& card) { return cardHeight(card, width); });
  // The extra room lies outside the card: layoutFor ignores the row's height, so the last card is
  // not stretched and a click below it does nothing.
  if (index.row() == model->rowCount() - 1) height += kBottomRoom;
  return {width, height};
}

void MissionCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const MissionsListModel*>(index.model());
  if (!model) return;
  ++cardsPainted_;
  const MissionCardContent& c = model->card(index.row());
  const AppTheme& t = appTheme();
  const Layout l = layoutFor(option.rect, model->shape(index.row()));
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (c.transferred) p->setOpacity(0.6);

  QPainterPath shape;
  // Half a pixel inwards, so that the one-pixel outline centred on the path covers whole pixels.
  shape.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  const bool hovered = option.state & QStyle::State_MouseOver;
  p->fillPath(shape, hovered ? t.scheme.surfaceContainerLow : t.cardColor);
  p->setPen(QPen(option.state & QStyle::State_HasFocus ? t.scheme.primary : t.cardLine, 1));
  p->drawPath(shape);

  if (c.transferred) {
    p->save();
    // Cuts the banner to the card's rounded corners. The inner restore lifts the clip but keeps
    // the opacity set before it.
    p->setClipPath(shape);
    p->fillRect(l.banner, withOpacity(kViolet, 0.15));
    p->restore();
    p->setPen(kViolet);
    p->setFont(sized(option.font, 12, QFont::DemiBold));
    p->drawText(l.banner.adjusted(kPad, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft, c.transferBanner);
  }

  // Header: reference and status badge.
  const QColor statusColor = statutColor(t, c.statut);
  const QFont badgeFont = sized(option.font, 11, QFont::DemiBold);
  const QFontMetrics bfm(badgeFont);
  // QRect::right() is the last pixel inside, hence the + 1 that makes the badge end exactly at the
  // header's edge.
  const QRect badge(l.header.right() - bfm.horizontalAdvance(c.statut) - 16 + 1, l.header.center().y() - 10,
                    bfm.horizontalAdvance(c.statut) + 16, 20);
  QPainterPath pill;
  pill.addRoundedRect(QRectF(badge), 10, 10);
  p->fillPath(pill, withOpacity(statusColor, 0.14));
  p->setPen(statusColor);
  p->setFont(badgeFont);
  p->drawText(badge, Qt::AlignCenter, c.statut);
  p->setPen(t.scheme.onSurface);
  const QFont titleFont = sized(option.font, 16, QFont::Bold);
  p->setFont(titleFont);
  const QRect titleRect = l.header.adjusted(0, 0, -(badge.width() + 8), 0);
  p->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
              QFontMetrics(titleFont).elidedText(c.title, Qt::ElideRight, titleRect.width()));

  auto drawLines = [&](const QList<MissionCardContent::Line>& lines, const QList<QRect>& rects) {
    const QFont f = sized(option.font, 13);
    const QFontMetrics fm(f);
    // Texts come from the content and rectangles from the shape, so the shorter list sets the
    // limit.
    for (int i = 0; i < lines.size() && i < rects.size(); ++i) {
      const QRect r = rects[i];
      p->drawPixmap(QRect(r.x(), r.center().y() - 7, 15, 15), MaterialIcons::pixmap(lines[i].icon, 15, t.scheme.outline));
      p->setPen(t.scheme.outline);
      p->setFont(f);
      const QRect tr = r.adjusted(21, 0, 0, 0);
      p->drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(lines[i].text, Qt::ElideRight, tr.width()));
    }
  };
  drawLines(c.linesBeforeChips, l.linesBefore);

  const QFont chipFont = sized(option.font, 11, QFont::DemiBold);
  for (int i = 0; i < c.chips.size() && i < l.chips.size(); ++i) {
    QPainterPath chip;
    chip.addRoundedRect(QRectF(l.chips[i]), 8, 8);
    p->fillPath(chip, withOpacity(t.scheme.primary, 0.10));
    p->setPen(t.scheme.primary);
    p->setFont(chipFont);
    p->drawText(l.chips[i], Qt::AlignCenter, c.chips[i]);
  }
  drawLines(c.linesAfterChips, l.linesAfter);

  if (!l.footer.isNull()) {
    const QColor success = t.semantic.success;
    if (!c.priceText.isEmpty()) {
      p->setPen(success);
      p->setFont(sized(option.font, 14, QFont::Bold));
      p->drawText(l.footer, Qt::AlignVCenter | Qt::AlignLeft, c.priceText);
    }
    if (c.showClore) {
      QPainterPath btn;
      btn.addRoundedRect(QRectF(l.clore), 10, 10);
      if (hovered) p->fillPath(btn, withOpacity(success, 0.08));
      p->drawPixmap(QRect(l.clore.x() + 10, l.clore.center().y() - 9, 18, 18),
                    MaterialIcons::pixmap("check_circle_outline", 18, success));
      p->setPen(success);
      p->setFont(sized(option.font, 14, QFont::DemiBold));
      p->drawText(l.clore.adjusted(34, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "Clore");
    }
  }
  p->restore();
}

bool MissionCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  auto* missions = qobject_cast<MissionsListModel*>(model);
  if (!missions || event->type() != QEvent::MouseButtonRelease) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  if (me->button() != Qt::LeftButton) return false;
  const Layout l = layoutFor(option.rect, missions->shape(index.row()));
  const QPoint pos = me->position().toPoint();
  if (!l.card.contains(pos)) return false;
  const QString& id = missions->mission(index.row()).id;
  // The button lies inside the card, so it is tested first or its clicks would open the mission.
  if (l.clore.contains(pos)) Q_EMIT cloreClicked(id);
  else Q_EMIT openClicked(id);
  return true;
}
