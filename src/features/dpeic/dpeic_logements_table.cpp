/*
 * Shows the dwellings as a table whose cells look like form fields, while a real editor exists
 * only for a cell being edited. The model supplies texts and roles, the delegate paints them and
 * creates the editors, and the view opens an editor on a tap and keeps its own height equal to its
 * rows. What the user does leaves through the delegate's signals, which carry the dwelling's id;
 * nothing here writes to the repository. Painted cells and editors share the same measures, so a
 * text stays in place when its editor opens.
 */
#include "features/dpeic/dpeic_logements_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "shared/material_icons.h"
#include "shared/number_field.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

// The pill's column adds 3 px on each side of the pill, the same gap as around the fields.
constexpr int kPillWidth = 52;
constexpr int kPillColumn = kPillWidth + 6;
constexpr int kDeleteColumn = 36;
// Fields look as the application's line edits: 14 px text, 13 px inside, radius 12.
constexpr int kFieldPx = 14;
constexpr int kFieldPadding = 13;

// The narrow rule takes its 3 px from the same choice as paint(): change both together, or the
// text jumps when an editor opens.
const AppStyleRules tableRules([](const AppTheme&) {
  return QStringLiteral(
      "QTableView#logementsTable { background: transparent; border: none; }\n"
      "QTableView#logementsTable QHeaderView { background: transparent; border: none; }\n"
      "QTableView#logementsTable QHeaderView::section { background: transparent; border: none; padding: 0 3px;"
      " font-size: 12px; font-weight: 700; color: @onSurfaceVariant; }\n"
      "QTableView#logementsTable QLineEdit[narrow=\"true\"] { padding-left: 3px; padding-right: 3px; }\n");
});

// Used for both painting and the row height, so the two agree whatever size the view's own font
// has.
QFont fieldFont(QFont font) {
  font.setPixelSize(kFieldPx);
  return font;
}

QFont pillFont(QFont font) {
  font.setPixelSize(11);
  font.setBold(true);
  return font;
}

// A field's frame in its cell: the cells are 6 px apart, the rows 4.
QRect fieldRect(const QRect& cell) { return cell.adjusted(3, 2, -3, -2); }

// In a narrow window a field keeps its text in sight, closer to its frame.
bool narrowField(const QRect& field) { return field.width() < 64; }

}  // namespace

// Gives the stored column behind a cell. The pill and delete columns give an empty name, which
// createEditor() takes as having no editor.
QString DpeicLogementsModel::columnName(int column) {
  switch (column) {
    case Lot: return QStringLiteral("numero_lot");
    case Porte: return QStringLiteral("numero_porte");
    case Etage: return QStringLiteral("etage");
    case Type: return QStringLiteral("typologie");
    case Surface: return QStringLiteral("surface");
    default: return {};
  }
}

// The table is flat: a valid parent has no columns.
int DpeicLogementsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Roles that do not depend on the cell's text are answered first; display, edit and accessible
// text go on to the second switch, which picks the text by column.
QVariant DpeicLogementsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= lines_.size()) return {};
  const DpeicLogementLine& l = lines_[index.row()];
  switch (role) {
    case IdRole: return l.id;
    case PositionRole: return l.position;
    // The conflict belongs to the lot cell alone, so the other fields of the line keep their
    // normal frame.
    case ConflitRole: return index.column() == Lot && l.lotEnConflit;
    case ColumnNameRole: return columnName(index.column());
    case Qt::ToolTipRole:
      if (index.column() == Lot && l.lotEnConflit)
        return QStringLiteral("Un autre logement porte ce numéro de lot : le logiciel agréé les confondrait.");
      if (index.column() == Position) return QStringLiteral("Position de l'étage");
      if (index.column() == Supprimer) return QStringLiteral("Supprimer le logement");
      return {};
    // The delete cell paints only an icon, so its name is given here for screen readers; the other
    // cells are read out by their text.
    case Qt::AccessibleTextRole:
      if (index.column() == Supprimer) return QStringLiteral("Supprimer le logement");
      break;
    case Qt::DisplayRole:
    case Qt::EditRole:
      break;
    default: return {};
  }
  switch (index.column()) {
    case Lot: return l.lot;
    case Porte: return l.porte;
    case Etage: return l.etage;
    case Type: return l.typologie;
    // Shown as French users write it; the editor takes the page's form.
    case Surface: return role == Qt::EditRole ? l.surface : text_format::decimalComma(l.surface);
    // An automatic "intermediaire" gives "Int." with "auto" on a second line, for which pillRect()
    // leaves room.
    case Position: return l.automatique ? pillLabel(l.position) + "\nauto" : pillLabel(l.position);
    default: return role == Qt::AccessibleTextRole ? QVariant() : QVariant(QString());
  }
}

QVariant DpeicLogementsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles follow the column order, and there must be one for each column; the delete column
  // has an empty one.
  static const char* const kTitles[] = {"Lot", "Porte", "Étage", "Type", "Surf. m²", "Pos.", ""};
  return section >= 0 && section < ColumnCount ? QString::fromUtf8(kTitles[section]) : QVariant();
}

Qt::ItemFlags DpeicLogementsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // This comparison relies on the five field columns coming before the pill and delete columns.
  // The tap handler of the view tests the same flag to decide whether to open an editor.
  if (index.column() <= Surface) return Qt::ItemIsEnabled | Qt::ItemIsEditable;
  return Qt::ItemIsEnabled;
}

// Same labels as DpeicLogementRow::pillLabel(), so a position reads alike in both displays.
QString DpeicLogementsModel::pillLabel(const QString& position) {
  if (position == "rdc") return "RDC";
  if (position == "intermediaire") return "Int.";
  if (position == "dernier") return "Der.";
  return "?";
}

QColor DpeicLogementsModel::pillColor(const QString& position) {
  if (position == "rdc") return QColor("#3B82F6");
  if (position == "intermediaire") return QColor("#A855F7");
  if (position == "dernier") return QColor("#F97316");
  return QColor("#94A3B8");
}

// The height holds two lines of pill text plus 8 px, but stays 4 px below the cell's. The added 1
// makes up for QRect::center() rounding down: in a cell from x = 0 to 57 the centre is 28, so the
// pill runs from 3 to 54, with 3 px left on each side.
QRect DpeicLogementDelegate::pillRect(const QRect& cell) {
  const int height = qMin(cell.height() - 4, 2 * QFontMetrics(pillFont(QFont())).height() + 8);
  return QRect(cell.center().x() - kPillWidth / 2 + 1, cell.center().y() - height / 2 + 1, kPillWidth, height);
}

// Text height, padding above and below, 2 px of border and the 4 px that fieldRect() takes off
// between rows. A font 17 px high gives 17 + 26 + 2 + 4 = 49.
int DpeicLogementDelegate::rowHeight(const QFont& font) {
  return QFontMetrics(fieldFont(font)).height() + 2 * kFieldPadding + 2 + 4;
}

void DpeicLogementDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const AppTheme& theme = appTheme();
  // The painter is shared with the other cells, so its pen, brush, font and hints are put back at
  // the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const int column = index.column();
  if (column <= DpeicLogementsModel::Surface) {
    // Half a pixel inwards puts a 1 px line on whole pixels; on the edge itself, antialiasing
    // would blur it over two.
    const QRectF field = QRectF(fieldRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool error = index.data(DpeicLogementsModel::ConflitRole).toBool();
    const bool focus = option.state & QStyle::State_HasFocus;
    // A conflict wins over the focus, so the error stays visible while the cell is current. The 2
    // px frame is moved in by another half pixel below, which keeps its outer edge where the thin
    // one has it.
    painter->setPen(QPen(error ? theme.scheme.error : focus ? theme.scheme.primary : theme.inputBorder, error || focus ? 2 : 1));
    painter->setBrush(theme.inputFill);
    painter->drawRoundedRect(field.adjusted(error || focus ? 0.5 : 0, error || focus ? 0.5 : 0,
                                            error || focus ? -0.5 : 0, error || focus ? -0.5 : 0),
                             12, 12);
    const QFont font = fieldFont(option.font);
    painter->setFont(font);
    painter->setPen(theme.scheme.onSurface);
    // The extra 1 stands for the border of a line edit: the text starts 14 px inside the frame, or
    // 4 px in a narrow field.
    const int padding = (narrowField(fieldRect(option.rect)) ? 3 : kFieldPadding) + 1;
    const QRect text = fieldRect(option.rect).adjusted(padding, 0, -padding, 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
  } else if (column == DpeicLogementsModel::Position) {
    const QString position = index.data(DpeicLogementsModel::PositionRole).toString();
    const QColor color = DpeicLogementsModel::pillColor(position);
    const QRectF pill = QRectF(pillRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(color, 1));
    painter->setBrush(QColor(color.red(), color.green(), color.blue(), 46));
    painter->drawRoundedRect(pill, 10, 10);
    // The focus ring is drawn around the pill and leaves its colour, which carries the position,
    // unchanged.
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(theme.scheme.primary, 2));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(pill.adjusted(-2, -2, 2, 2), 11, 11);
    }
    painter->setFont(pillFont(option.font));
    painter->setPen(theme.isDark() ? color.lighter(140) : color.darker(125));
    painter->drawText(pill, Qt::AlignCenter, index.data().toString());
  } else if (column == DpeicLogementsModel::Supprimer) {
    const QRect box(option.rect.center().x() - 10, option.rect.center().y() - 9, 20, 20);
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(theme.scheme.primary, 2));
      painter->setBrush(Qt::NoBrush);
      // The ring is 32 px wide around the 20 px icon, which still fits the 36 px column.
      painter->drawEllipse(QRectF(box).adjusted(-6, -6, 6, 6));
    }
    MaterialIcons::paint(painter, box, QStringLiteral("delete_outline"), semanticColors().danger);
  }
  painter->restore();
}

QSize DpeicLogementDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The field columns stretch in this view, so their 34 is only a hint; the two others match the
  // fixed widths set on the header.
  const int width = index.column() == DpeicLogementsModel::Position   ? kPillColumn
                    : index.column() == DpeicLogementsModel::Supprimer ? kDeleteColumn
                                                                       : 34;
  return QSize(width, rowHeight(option.font));
}

QWidget* DpeicLogementDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // The id is taken when the editor opens and kept in its connections: rows may be inserted, moved
  // or removed meanwhile, and the signals must still name the same dwelling.
  const QString id = index.data(DpeicLogementsModel::IdRole).toString();
  const QString column = index.data(DpeicLogementsModel::ColumnNameRole).toString();
  if (column.isEmpty()) return nullptr;
  if (index.column() == DpeicLogementsModel::Surface) {
    auto* number = new NumberField(NumberField::Kind::Surface, "surface_" + id, parent);
    number->lineEdit()->setProperty("column", column);
    number->lineEdit()->setMinimumWidth(28);
    // The number field is a composite widget; without its own background the painted cell would
    // show through around its parts.
    number->setAutoFillBackground(true);
    // A refusal shows under the field, over the row below.
    connect(number, &NumberField::valueEdited, this, [this, number, id](std::optional<double> value) {
      // The height follows the size hint but never goes below the row's field. With a field of 45
      // px and a hint of 63 the editor becomes 63 px high, and it returns to 45 once the hint is
      // small again.
      number->resize(number->width(), qMax(number->property("rowHeight").toInt(), number->sizeHint().height()));
      Q_EMIT surfaceEdited(id, value, number->text());
    });
    // The view gives the focus to the editor it opened; the proxy passes it to the line edit, so
    // typing works at once.
    number->setFocusProxy(number->lineEdit());
    return number;
  }
  auto* edit = new QLineEdit(parent);
  // Unique per dwelling: tests and the keyboard find it by its name.
  edit->setObjectName(column + "_" + id);
  edit->setProperty("column", column);
  edit->setMinimumWidth(28);
  // Only typing is reported: the setText() of setEditorData() does not emit textEdited.
  connect(edit, &QLineEdit::textEdited, this, [this, id, column](const QString& text) { Q_EMIT edited(id, column, text); });
  return edit;
}

void DpeicLogementDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // Qt calls this again whenever the model reports a change of the edited cell. Only the first
  // call fills the editor, so data coming back after a write cannot replace the text or move the
  // cursor under the user.
  if (editor->property("filled").toBool()) return;
  editor->setProperty("filled", true);
  const QString text = index.data(Qt::EditRole).toString();
  if (auto* number = qobject_cast<NumberField*>(editor)) number->setText(text);
  else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(text);
    edit->setCursorPosition(int(text.size()));
  }
}

void DpeicLogementDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const {
  const QRect field = fieldRect(option.rect);
  // Kept for the number field, which needs the row's height when it resizes itself between two
  // layouts.
  editor->setProperty("rowHeight", field.height());
  auto* line = qobject_cast<QLineEdit*>(editor);
  // A number field is not a line edit itself but holds one, which is where the padding applies.
  if (!line) line = editor->findChild<QLineEdit*>();
  // Restyled only when the field crosses the 64 px limit, and before the size hint is read below,
  // as the padding is part of the style.
  if (line && line->property("narrow").toBool() != narrowField(field)) {
    line->setProperty("narrow", narrowField(field));
    line->style()->unpolish(line);
    line->style()->polish(line);
  }
  // An editor may be higher than its cell, so that a message under the number stays visible when
  // the table is laid out again.
  editor->setGeometry(QRect(field.topLeft(), QSize(field.width(), qMax(field.height(), editor->sizeHint().height()))));
}

// Makes the pill and delete cells act as buttons: a left release inside the cell, or Space or
// Select on the current cell, counts as a tap. Other columns keep the default behaviour, and
// events that are no tap return false so that the view goes on handling them.
bool DpeicLogementDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
  const int column = index.column();
  if (column != DpeicLogementsModel::Position && column != DpeicLogementsModel::Supprimer)
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  bool tapped = false;
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    tapped = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    tapped = key == Qt::Key_Space || key == Qt::Key_Select;
  }
  if (!tapped) return false;
  const QString id = index.data(DpeicLogementsModel::IdRole).toString();
  if (column == DpeicLogementsModel::Position) Q_EMIT pillTapped(id);
  else Q_EMIT deleteTapped(id);
  return true;
}

DpeicLogementsTable::DpeicLogementsTable(QWidget* parent)
    : QTableView(parent), model_(new DpeicLogementsModel(this)), delegate_(new DpeicLogementDelegate(this)) {
  setObjectName("logementsTable");
  setModel(model_);
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setShowGrid(false);
  setSelectionMode(QAbstractItemView::NoSelection);
  // A tap opens the field (below), with the text cursor where it was tapped.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                  QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(true);
  // fit() makes the table as high as its content, so it has nothing to scroll vertically; the
  // columns stretch to the width there is.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  verticalHeader()->hide();
  // Fixed rows all take the default size that fit() sets.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* header = horizontalHeader();
  header->setHighlightSections(false);
  header->setSectionsClickable(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Same minimum as the editors, so an editor can fit the narrowest column.
  header->setMinimumSectionSize(28);
  // The five fields share the width left by the two fixed columns.
  for (int c = 0; c <= DpeicLogementsModel::Surface; ++c) header->setSectionResizeMode(c, QHeaderView::Stretch);
  header->setSectionResizeMode(DpeicLogementsModel::Position, QHeaderView::Fixed);
  header->setSectionResizeMode(DpeicLogementsModel::Supprimer, QHeaderView::Fixed);
  header->resizeSection(DpeicLogementsModel::Position, kPillColumn);
  header->resizeSection(DpeicLogementsModel::Supprimer, kDeleteColumn);
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    // The pill and delete cells are handled by the delegate's editorEvent().
    if (!(index.flags() & Qt::ItemIsEditable)) return;
    edit(index);
    // The text cursor where the field was tapped, as in a field of a form (Qt selects the
    // whole text of an editor it opens).
    QWidget* editor = indexWidget(index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line && editor) line = editor->findChild<QLineEdit*>();
    // A selection of the whole text means the editor has just been opened; any other selection or
    // cursor is left as it is. lastTap_ is in the viewport's coordinates, hence the mapping to the
    // line edit.
    if (line && !line->text().isEmpty() && line->selectedText() == line->text())
      line->setCursorPosition(line->cursorPositionAt(line->mapFrom(viewport(), lastTap_)));
  });
  // Only insertions and removals change the height; a moved or changed row keeps the count.
  connect(model_, &QAbstractItemModel::rowsInserted, this, &DpeicLogementsTable::fit);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &DpeicLogementsTable::fit);
  fit();
}

void DpeicLogementsTable::mouseReleaseEvent(QMouseEvent* event) {
  // Noted before the base class runs, because that call emits clicked, whose handler reads
  // lastTap_.
  lastTap_ = event->position().toPoint();
  QTableView::mouseReleaseEvent(event);
}

void DpeicLogementsTable::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // Row and header heights come from the font and style, so they are measured again when either
  // changes.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
}

// Sets the row height, then the table's: with rows of 49 px, ten dwellings take the header plus
// 490. An empty table keeps just its header.
void DpeicLogementsTable::fit() {
  const int row = DpeicLogementDelegate::rowHeight(font());
  verticalHeader()->setDefaultSectionSize(row);
  setFixedHeight(horizontalHeader()->sizeHint().height() + model_->rowCount() * row);
}
