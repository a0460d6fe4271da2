/*
 * Lists a plan's dwellings as check box rows and makes the list as tall as their sum. The model
 * serves the texts and tick states; the delegate measures, paints and hit-tests through the same
 * places(), so a tap lands where the box is drawn. A tap or key goes from editorEvent to setData,
 * which emits a request and leaves the line as it was: the box changes once the model's lines do.
 * The view keeps one height per row, without the gap, in step with the model's rows, and renews
 * them when the rows, their data, the width, the font or the style change.
 */
#include "features/dpeic/dpeic_plan_logements.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "shared/text_label.h"
#include "shared/theme.h"

namespace {

// As the rows of widgets had them: 12 px between rows, 2 px above and below a row's
// content, the texts 6 px right of the box.
constexpr int kRowGap = 12;
constexpr int kRowMargin = 2;
constexpr int kTextGap = 6;

// The selector holds the object name set in the DpeicPlanLogements constructor: the two change
// together.
const AppStyleRules listRules([](const AppTheme&) {
  return QStringLiteral("QListView#logementsList { background: transparent; border: none; }\n");
});

// The fonts the application's sheet gives the "titleSmall" and "bodySmall" labels.
QFont titreFont(QFont font) {
  font.setPixelSize(14);
  font.setWeight(QFont::DemiBold);
  return font;
}

QFont sousTitreFont(QFont font) {
  font.setPixelSize(12);
  return font;
}

}  // namespace

int DpeicPlanLogementsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

// An invalid or out-of-range index gives an empty QVariant, which callers read as an empty string.
QVariant DpeicPlanLogementsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= lines_.size()) return {};
  const DpeicPlanLigne& l = lines_[index.row()];
  switch (role) {
    case IdRole: return l.id;
    case TitreRole: return l.titre;
    case SousTitreRole: return l.sousTitre;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return l.titre + '\n' + l.sousTitre;
    case Qt::CheckStateRole: return l.coche ? Qt::Checked : Qt::Unchecked;
    default: return {};
  }
}

// Returns true once the request is emitted, though the line has not changed. The flags check
// refuses a visited dwelling and also an index out of range, so lines_ can be read by row below.
bool DpeicPlanLogementsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) return false;
  Q_EMIT cocheDemandee(lines_[index.row()].id, value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags DpeicPlanLogementsModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= lines_.size()) return Qt::NoItemFlags;
  // A dwelling visited stays in the plan.
  return lines_[index.row()].visite ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

DpeicPlanLogementDelegate::DpeicPlanLogementDelegate(QCheckBox* box, QObject* parent)
    : QStyledItemDelegate(parent), box_(box) {}

// The fallback size keeps the geometry usable once the check box is deleted and the QPointer is
// null; paint then leaves the box out.
QSize DpeicPlanLogementDelegate::boxSize() const { return box_ ? box_->sizeHint() : QSize(30, 20); }

// Creates the entry on first use, then gives it the current texts and fonts on each call, so
// changed data needs no separate invalidation. Asking for another dwelling may insert into the
// hash and move its entries: don't keep the reference across such a call.
const DpeicPlanLogementDelegate::Texts& DpeicPlanLogementDelegate::texts(const QModelIndex& index, const QFont& font) const {
  Texts& t = texts_[index.data(DpeicPlanLogementsModel::IdRole).toString()];
  t.titre.setText(index.data(DpeicPlanLogementsModel::TitreRole).toString());
  t.titre.setFont(titreFont(font));
  t.sousTitre.setText(index.data(DpeicPlanLogementsModel::SousTitreRole).toString());
  t.sousTitre.setFont(sousTitreFont(font));
  return t;
}

void DpeicPlanLogementDelegate::forget(const QString& id) { texts_.remove(id); }

DpeicPlanLogementDelegate::Places DpeicPlanLogementDelegate::places(const QRect& item, const QModelIndex& index,
                                                                   const QFont& font) const {
  // The gap belongs to the top of each item but the first: content starts at 2 px in row 0 and at
  // 14 px in the others.
  const QRect content = item.adjusted(0, (index.row() > 0 ? kRowGap : 0) + kRowMargin, 0, -kRowMargin);
  const QSize box = boxSize();
  const int textX = content.x() + box.width() + kTextGap;
  // right() is the last pixel inside, hence the + 1. With an item 300 px wide at x = 0 and a 30 px
  // box, the texts start at 36 and get 264 px. A list narrower than that start gives 0 rather than
  // a negative width.
  const int width = qMax(0, content.right() + 1 - textX);
  const Texts& t = texts(index, font);
  const int titreHeight = t.titre.heightForWidth(width);
  Places p;
  p.box = QRect(content.topLeft(), box);
  p.titre = QRect(textX, content.y(), width, titreHeight);
  p.sousTitre = QRect(textX, content.y() + titreHeight, width, t.sousTitre.heightForWidth(width));
  return p;
}

int DpeicPlanLogementDelegate::heightFor(int width, const QModelIndex& index, const QFont& font) const {
  // A rectangle of height 0 will do, since places() uses the item's left, top and right but not
  // its bottom.
  const Places p = places(QRect(0, 0, width, 0), index, font);
  // The taller of box and texts decides. In row 1, a 20 px box ends at 33 and texts of 18 and 15
  // px end at 46, so the item is 46 + 1 + 2 = 49 px high.
  return qMax(p.box.bottom(), p.sousTitre.bottom()) + 1 + kRowMargin;
}

// Without the gap, a height doesn't depend on the row number: a line inserted at the top leaves
// the stored heights of the others valid. The 49 px item above counts for 37.
int DpeicPlanLogementDelegate::lineHeight(int width, const QModelIndex& index, const QFont& font) const {
  return heightFor(width, index, font) - (index.row() > 0 ? kRowGap : 0);
}

int DpeicPlanLogementDelegate::gap() { return kRowGap; }

void DpeicPlanLogementDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Places p = places(option.rect, index, option.font);
  const AppTheme& theme = appTheme();
  painter->save();
  if (box_) {
    // The box as the check box widget paints itself: the sheet styles it by that widget.
    QStyleOptionButton box;
    box.initFrom(box_);
    box.rect = p.box;
    // initFrom() copies the state of the hidden widget; these flags are cleared because they must
    // come from the row being drawn.
    box.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled | QStyle::State_On |
                   QStyle::State_Off);
    // A visited dwelling isn't checkable, so its box is drawn disabled, ticked or not.
    if (index.flags() & Qt::ItemIsUserCheckable) box.state |= QStyle::State_Enabled;
    if (option.state & QStyle::State_HasFocus) box.state |= QStyle::State_HasFocus;
    if (!hovered_.isEmpty() && hovered_ == index.data(DpeicPlanLogementsModel::IdRole).toString())
      box.state |= QStyle::State_MouseOver;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    box_->style()->drawControl(QStyle::CE_CheckBox, &box, painter, box_);
  }
  const Texts& t = texts(index, option.font);
  painter->setFont(t.titre.font());
  painter->setPen(theme.scheme.onSurface);
  t.titre.draw(painter, p.titre);
  painter->setFont(t.sousTitre.font());
  painter->setPen(theme.scheme.onSurfaceVariant);
  t.sousTitre.draw(painter, p.sousTitre);
  painter->restore();
}

QSize DpeicPlanLogementDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // As wide as the list: the texts wrap in it.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // The same width as the view's own measurements use, so the items laid out add up to the height
  // it fixes.
  const int width = view ? view->viewport()->width() : option.rect.width();
  return QSize(width, heightFor(width, index, option.font));
}

bool DpeicPlanLogementDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) {
  if (!(index.flags() & Qt::ItemIsUserCheckable)) return false;
  bool tapped = false;
  // The release decides, with the left button and inside the box; a click on the texts changes
  // nothing.
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    tapped = mouse->button() == Qt::LeftButton &&
             places(option.rect, index, option.font).box.contains(mouse->position().toPoint());
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    tapped = key == Qt::Key_Space || key == Qt::Key_Select;
  }
  if (!tapped) return false;
  const bool coche = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  // Asks for the opposite of the state shown now. The result tells whether the model took the
  // request, not that the box changed.
  return model->setData(index, coche ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

DpeicPlanLogements::DpeicPlanLogements(QWidget* parent)
    : QListView(parent), model_(new DpeicPlanLogementsModel(this)) {
  setObjectName("logementsList");
  // A child of the list, so that style sheet rules reach it as they would a box shown there.
  auto* box = new QCheckBox(this);
  box->setObjectName("selection");
  box->hide();
  delegate_ = new DpeicPlanLogementDelegate(box, this);
  setModel(model_);
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  // No editor opens, yet the delegate's editorEvent still receives releases and keys, which is how
  // the boxes answer.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With no scroll bars, the viewport's width doesn't depend on the height, so fixing the height
  // can't change the wrapping it was computed from.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setResizeMode(QListView::Adjust);
  // Nothing is dragged or selected here: a press starts no timer to scroll after it.
  setAutoScroll(false);
  setFocusPolicy(Qt::TabFocus);
  // Moves of the pointer reach the list without a button held: a box under it shows so.
  viewport()->setMouseTracking(true);
  // Lines added or gone are measured or forgotten alone; a line moved has the rows' gaps
  // around it changed, all lines are measured again.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    // heights_ must have matched the model before the insertion: 3 heights and rows 1 to 2 added
    // need a count of 5. Otherwise everything is measured again.
    if (heights_.size() + (last - first + 1) != model_->rowCount()) return fit();
    for (int row = first; row <= last; ++row)
      heights_.insert(row, delegate_->lineHeight(viewport()->width(), model_->index(row, 0), font()));
    showHeights();
  });
  // The ids have to be read before the removal, while the rows still exist; afterwards their
  // cached texts could not be found.
  connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
    for (int row = first; row <= last; ++row)
      delegate_->forget(model_->index(row, 0).data(DpeicPlanLogementsModel::IdRole).toString());
  });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
    if (heights_.size() - (last - first + 1) != model_->rowCount()) return fit();
    heights_.remove(first, last - first + 1);
    showHeights();
  });
  connect(model_, &QAbstractItemModel::rowsMoved, this, &DpeicPlanLogements::fit);
  connect(model_, &QAbstractItemModel::dataChanged, this, &DpeicPlanLogements::fitLines);
  fit();
}

QRect DpeicPlanLogements::boxRect(const QString& id) const {
  const int row = model_->rowOf(id);
  if (row < 0) return {};
  const QModelIndex index = model_->index(row, 0);
  // visualRect() includes the gap above the line; places() takes it off as it does for painting.
  return delegate_->places(visualRect(index), index, font()).box;
}

void DpeicPlanLogements::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // Outside the lines the index is invalid and the id empty, which clears the hover. Over a gap or
  // the texts a line is found, but its box doesn't contain the point.
  const QString id = indexAt(at).data(DpeicPlanLogementsModel::IdRole).toString();
  hover(!id.isEmpty() && boxRect(id).contains(at) ? id : QString());
  QListView::mouseMoveEvent(event);
}

void DpeicPlanLogements::leaveEvent(QEvent* event) {
  hover({});
  QListView::leaveEvent(event);
}

void DpeicPlanLogements::hover(const QString& id) {
  // A copy, because setHovered() overwrites the string that hovered() refers to. Both the box left
  // and the box entered need repainting.
  const QString before = delegate_->hovered();
  if (id == before) return;
  delegate_->setHovered(id);
  for (const QString& changed : {before, id})
    if (!changed.isEmpty()) viewport()->update(boxRect(changed));
}

void DpeicPlanLogements::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // A change of height alone is skipped: showHeights() causes one itself, and the wrapping depends
  // on the width.
  if (event->size().width() != event->oldSize().width()) fit();
}

void DpeicPlanLogements::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // The view's item layout still rests on the old font or style, so it is redone along with the
    // stored heights.
    scheduleDelayedItemsLayout();
    fit();
  }
}

void DpeicPlanLogements::fit() {
  heights_.resize(model_->rowCount());
  for (int row = 0; row < heights_.size(); ++row)
    heights_[row] = delegate_->lineHeight(viewport()->width(), model_->index(row, 0), font());
  showHeights();
}

void DpeicPlanLogements::fitLines(const QModelIndex& first, const QModelIndex& last) {
  // Guards the indexing below: while the stored heights don't match the rows, a full measurement
  // replaces the partial one.
  if (heights_.size() != model_->rowCount()) {
    fit();
    return;
  }
  bool moved = false;
  for (int row = first.row(); row <= last.row(); ++row) {
    const int height = delegate_->lineHeight(viewport()->width(), model_->index(row, 0), font());
    moved = moved || height != heights_[row];
    heights_[row] = height;
  }
  // The list lays its lines out again only when one of them changed height.
  if (moved) {
    scheduleDelayedItemsLayout();
    showHeights();
  }
}

void DpeicPlanLogements::showHeights() {
  // The lines and the gaps between them.
  int height = heights_.isEmpty() ? 0 : DpeicPlanLogementDelegate::gap() * int(heights_.size() - 1);
  for (const int h : heights_) height += h;
  // Three lines of 37 px give 2 * 12 + 111 = 135. An unchanged height isn't set again, except
  // while minimum and maximum differ: the height may then match by chance without being fixed yet.
  if (height != this->height() || minimumHeight() != maximumHeight()) setFixedHeight(height);
}
