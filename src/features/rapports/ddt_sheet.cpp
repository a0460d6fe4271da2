/*
 * Shows the full-screen sheet where the user ticks and orders a mission's reports and starts the
 * technical file. It opens with a spinner, reads the database on the next turn of the event loop,
 * then swaps the spinner for the list or an empty notice. DdtEntriesModel owns the entries with
 * their tick and order; the delegate draws them as cards and sends clicks back through setData,
 * whose signal refreshes the button. Generating asks first about ordered diagnostics left out,
 * runs makeDdt, shares the result and closes, handing the outcome to the caller's callback once.
 */
#include "features/rapports/ddt_sheet.h"

#include <QApplication>
#include <QDataStream>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "data/db/drift_db.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "platform/error_text.h"
#include "shared/confirm_dialog.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

// The cards draw their own selection: the list's items show no background of their own.
const AppStyleRules ddtRules([](const AppTheme&) {
  // The selectors go by the object names given to the widgets further down, so renaming one there
  // loses its style without any error.
  return QStringLiteral(
      "#ddtSheet QLabel#ddtHint { font-size: 12px; color: grey; }\n"
      "#ddtSheet QFrame#ddtWarning { background: #FFF7E6; border: none; border-left: 3px solid #F39C12;"
      " border-radius: 8px; margin: 8px; }\n"
      "#ddtSheet QLabel#ddtWarningText { color: #92400E; font-size: 12px; background: transparent; }\n"
      "#ddtSheet QListView#ddtList { background: transparent; border: none; padding: 12px; }\n"
      "#ddtSheet QListView#ddtList::item:selected, #ddtSheet QListView#ddtList::item:hover { background: transparent; }");
});

// The drag carries only a row number under this private type, so text or files dragged from
// elsewhere are refused by dropMimeData.
const char* const kRowMime = "application/x-tarvelinko-ddt-row";
// The gap is part of each row: a row is 68 pixels high and its card 62. Painting and hit testing
// both cut the gap off the bottom and must go on doing so together.
constexpr int kCardGap = 6;
constexpr int kCardHeight = 62;

// Where the check box of a card lies.
QRect checkBoxRect(const QRect& card) { return QRect(card.left() + 10, card.center().y() - 10, 20, 20); }

// One report as a card: check box and position, label, kind and date, PDF mark.
class DdtEntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(200, kCardHeight + kCardGap);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const AppTheme& theme = appTheme();
    // The cast holds only while the view is set directly on a DdtEntriesModel; a proxy model in
    // between would make it invalid.
    const auto* model = static_cast<const DdtEntriesModel*>(index.model());
    const DdtEntry& e = model->entries().at(index.row());
    const QRect card = option.rect.adjusted(0, 0, 0, -kCardGap);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by half a pixel so that the 1-pixel border is centred on whole pixels and stays sharp
    // with antialiasing.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p->fillPath(shape, theme.cardColor);
    QColor border = theme.cardLine;
    if (e.selected) {
      border = theme.scheme.primary;
      border.setAlphaF(0.5);
    }
    p->setPen(QPen(border, 1));
    p->drawPath(shape);

    QStyleOptionButton box;
    box.rect = checkBoxRect(card);
    box.state = QStyle::State_Enabled | (e.selected ? QStyle::State_On : QStyle::State_Off);
    QWidget* view = const_cast<QWidget*>(option.widget);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, view);

    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(13);
    p->setFont(bold);
    p->setPen(theme.scheme.onSurface);
    // The columns are chained from left to right: with the card at x 0, the box ends at 29, the
    // number spans 37 to 60 and the texts start at 64.
    const QRect number(box.rect.right() + 8, card.top(), 24, card.height());
    p->drawText(number, Qt::AlignVCenter | Qt::AlignLeft, QString::number(index.row() + 1));

    const int iconSize = 26;
    const QRect icon(card.right() - 12 - iconSize, card.center().y() - iconSize / 2, iconSize, iconSize);
    p->drawPixmap(icon, MaterialIcons::pixmap("picture_as_pdf", iconSize, QColor(0xDC, 0x26, 0x26)));

    const int left = number.right() + 4;
    // Takes the width left between number and icon, so long labels are shortened with an ellipsis
    // instead of running under the icon.
    const QRect texts(left, card.top() + 10, icon.left() - 12 - left, card.height() - 20);
    QFont title = option.font;
    title.setPixelSize(13);
    title.setWeight(QFont::DemiBold);
    p->setFont(title);
    // Of the 42 pixels left for text, the title gets 42 / 2 + 2 = 23; the line below starts at the
    // title's bottom edge and takes the rest.
    const QRect titleRect(texts.left(), texts.top(), texts.width(), texts.height() / 2 + 2);
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(title).elidedText(e.doc.label, Qt::ElideRight, titleRect.width()));
    QFont small = option.font;
    small.setPixelSize(11);
    p->setFont(small);
    p->setPen(theme.scheme.onSurfaceVariant);
    const QRect subRect(texts.left(), titleRect.bottom(), texts.width(), texts.bottom() - titleRect.bottom());
    p->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(e.kind.name + QStringLiteral(" · ") + ddtDate(e.doc.createdAt),
                                               Qt::ElideRight, subRect.width()));
    p->restore();
  }

  // Replaces the base handling entirely, which would toggle by its own check rectangle and not by
  // the one drawn here. Returning false leaves the event to the view, so a press elsewhere on the
  // card can still begin a drag.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Goes through the model rather than the entry, because the dataChanged it emits repaints the
    // card and updates the button's count.
    const auto toggle = [&] { return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole); };
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QRect card = option.rect.adjusted(0, 0, 0, -kCardGap);
      // The box and the position beside it.
      const QRect hit = checkBoxRect(card).adjusted(-8, -12, 36, 12);
      if (mouse->button() == Qt::LeftButton && hit.contains(mouse->position().toPoint())) return toggle();
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Space || key == Qt::Key_Select) return toggle();
    }
    return false;
  }
};

}  // namespace

// The reset signal makes views drop their old indexes and also triggers updateButton, so the count
// is right after loading.
void DdtEntriesModel::reset(QList<DdtEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

// Returns copies in the order of the rows, which becomes the order of the reports in the file;
// dragging a card therefore changes the result.
QList<DdtEntry> DdtEntriesModel::selectedEntries() const {
  QList<DdtEntry> out;
  for (const DdtEntry& e : entries_)
    if (e.selected) out << e;
  return out;
}

QVariant DdtEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const DdtEntry& e = entries_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return e.doc.label;
    case Qt::ToolTipRole:
      return e.doc.label + QStringLiteral("\n") + e.kind.name + QStringLiteral(" · ") + ddtDate(e.doc.createdAt);
    case Qt::CheckStateRole:
      return e.selected ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

// Handles the check state and nothing else. A value other than Qt::Checked unticks the entry, a
// partial check included.
bool DdtEntriesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= entries_.size() || role != Qt::CheckStateRole) return false;
  entries_[index.row()].selected = value.toInt() == Qt::Checked;
  Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

// The invalid index stands for the space between rows; it alone accepts drops.
Qt::ItemFlags DdtEntriesModel::flags(const QModelIndex& index) const {
  // Reports are dropped between others, never onto one.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled;
}

// Moves exactly one row at the top level; other requests are refused before anything is touched.
// destinationChild is the row in front of which the entry goes, counted before the move, so n is
// allowed and means the end.
bool DdtEntriesModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                               const QModelIndex& destinationParent, int destinationChild) {
  const int n = int(entries_.size());
  if (sourceParent.isValid() || destinationParent.isValid() || count != 1 || sourceRow < 0 || sourceRow >= n ||
      destinationChild < 0 || destinationChild > n)
    return false;
  // Both positions leave the order as it is, and beginMoveRows refuses them, so they have to be
  // answered before it is called.
  if (destinationChild == sourceRow || destinationChild == sourceRow + 1) return true;  // stays where it is
  beginMoveRows({}, sourceRow, sourceRow, {}, destinationChild);
  // Taking the entry out shifts the later rows up by one. In A B C D, moving row 0 to 3 inserts at
  // 2 and gives B C A D.
  const int to = destinationChild > sourceRow ? destinationChild - 1 : destinationChild;
  DdtEntry moved = entries_.takeAt(sourceRow);
  entries_.insert(to, std::move(moved));
  endMoveRows();
  return true;
}

QStringList DdtEntriesModel::mimeTypes() const { return {QString::fromLatin1(kRowMime)}; }

// Carries the first index only, which fits the single selection set on the list. The caller takes
// over the returned object.
QMimeData* DdtEntriesModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kRowMime), QByteArray::number(indexes.first().row()));
  return data;
}

bool DdtEntriesModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) {
  if (!data || action != Qt::MoveAction || !data->hasFormat(QString::fromLatin1(kRowMime))) return false;
  bool ok = false;
  const int from = data->data(QString::fromLatin1(kRowMime)).toInt(&ok);
  if (!ok) return false;
  // A row below 0 with no parent means a drop on the empty area, so the entry goes to the end. The
  // number read from the drag is not checked here because moveRows tests its range.
  const int to = parent.isValid() ? parent.row() : (row < 0 ? int(entries_.size()) : row);
  moveRows({}, from, 1, {}, to);
  // The move is done here: the view must not remove the dragged row afterwards.
  return false;
}

DdtSheet* DdtSheet::open(QWidget* context, DdtArgs args, Done done) {
  // The sheet is given its callback at construction, so a later cancel or success has one path
  // back to the caller, through finish().
  auto* sheet = new DdtSheet(context, std::move(args), std::move(done));
  sheet->present();
  return sheet;
}

DdtSheet::DdtSheet(QWidget* context, DdtArgs args, Done done)
    : FullScreenPage(context, QStringLiteral("Dossier de Diagnostic Technique")), args_(std::move(args)),
      done_(std::move(done)), context_(context), model_(new DdtEntriesModel(this)), content_(new QWidget),
      generate_(new QPushButton), spinner_(nullptr) {
  setObjectName("ddtSheet");
  content_->setObjectName("ddtContent");
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  // Placeholder until load() has finished; showEntries clears it out together with its stretches.
  auto* loading = new ProgressSpinner(32, ThemeColor([](const AppTheme& t) { return t.scheme.primary; }));
  loading->setObjectName("ddtLoading");
  column->addStretch(1);
  column->addWidget(loading, 0, Qt::AlignCenter);
  column->addStretch(1);
  body()->addWidget(content_, 1);

  auto* bar = new QWidget;
  bar->setObjectName("ddtButtons");
  auto* buttons = new QHBoxLayout(bar);
  buttons->setContentsMargins(12, 10, 12, 12);
  buttons->setSpacing(12);
  auto* cancel = new QPushButton(QStringLiteral("Annuler"));
  cancel->setObjectName("annulerDdt");
  cancel->setProperty("variant", "outlined");
  // Cancelling reports an empty optional, which lets the caller tell it from a file made with
  // nothing left out.
  connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
  generate_->setObjectName("genererDdt");
  generate_->setProperty("variant", "filled");
  spinner_ = new ProgressSpinner(16, ThemeColor([](const AppTheme& t) { return t.scheme.onPrimary; }), generate_);
  spinner_->move(14, 12);
  spinner_->hide();
  connect(generate_, &QPushButton::clicked, this, &DdtSheet::generate);
  // The button's icon is tinted with a theme colour when it is made, so a change of theme has to
  // build it again.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &DdtSheet::updateButton);
  buttons->addWidget(cancel, 1);
  buttons->addWidget(generate_, 1);
  body()->addWidget(bar);
  // Ticks arrive as dataChanged and loading as modelReset. Moving a row changes neither count nor
  // state, so it needs no connection.
  connect(model_, &QAbstractItemModel::dataChanged, this, &DdtSheet::updateButton);
  connect(model_, &QAbstractItemModel::modelReset, this, &DdtSheet::updateButton);
  // Gives the button its text and disables it while the model is still empty. It uses spinner_, so
  // it must come after the spinner has been created.
  updateButton();
  // The sheet shows before the database is read.
  QTimer::singleShot(0, this, &DdtSheet::load);
}

void DdtSheet::load() {
  QList<DdtEntry> entries;
  try {
    entries = loadDdtEntries(*args_.main, args_.missionId);
  } catch (const std::exception&) {
    // After a failed read the sheet carries on with no entries, so the spinner still gives way to
    // the empty notice and the user can cancel.
    message(QStringLiteral("Erreur DDT : ") + errorText(std::current_exception()));
  }
  // Has to come before the entries are moved into the model. It looks at all printed reports,
  // ticked or not, whereas generate() asks again for the ticked ones only.
  missing_ = listMissingDiagnostics(args_.plannedDiagnostics, ddtDiagnostics(entries));
  model_->reset(std::move(entries));
  loaded_ = true;
  showEntries();
}

void DdtSheet::showEntries() {
  const AppTheme& theme = appTheme();
  // Empties the existing layout and fills it again rather than replacing it. Removing an item does
  // not delete its widget, so both are disposed of; the widgets go through deleteLater.
  QLayout* old = content_->layout();
  while (QLayoutItem* item = old->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Relies on the constructor having given content_ a QVBoxLayout.
  auto* column = static_cast<QVBoxLayout*>(old);
  column->setSpacing(0);

  auto* hint = new QLabel(QStringLiteral("Cochez les rapports à inclure, maintenez enfoncé et glissez pour "
                                         "réorganiser l'ordre, puis générez le DDT fusionné."));
  hint->setObjectName("ddtHint");
  hint->setWordWrap(true);
  hint->setContentsMargins(12, 12, 12, 0);
  column->addWidget(hint);

  if (!missing_.isEmpty()) {
    auto* box = new QFrame;
    box->setObjectName("ddtWarning");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8 + 12, 8 + 12, 8 + 12, 8 + 12);
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap("warning_amber", 18, QColor(0xF3, 0x9C, 0x12)));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(missingDiagnosticsWarning(missing_));
    text->setObjectName("ddtWarningText");
    text->setWordWrap(true);
    row->addWidget(text, 1);
    column->addWidget(box);
  }

  // Leaves before list_ is created, so in this case there is no list on the sheet. The warning
  // above is already in place and stays visible.
  if (model_->rowCount() == 0) {
    auto* none = new QLabel(QStringLiteral("Aucun rapport imprimé pour cette mission.\nImprimez les diagnostics "
                                           "individuellement d'abord."));
    none->setObjectName("ddtEmpty");
    none->setAlignment(Qt::AlignCenter);
    none->setWordWrap(true);
    none->setContentsMargins(16, 16, 16, 16);
    column->addStretch(1);
    column->addWidget(none);
    column->addStretch(1);
    return;
  }

  list_ = new QListView;
  list_->setObjectName("ddtList");
  list_->setModel(model_);
  list_->setItemDelegate(new DdtEntryDelegate(list_));
  list_->setFrameShape(QFrame::NoFrame);
  // One row at a time, because both the drag data and moveRows deal with a single row.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setDragEnabled(true);
  list_->setAcceptDrops(true);
  list_->setDropIndicatorShown(true);
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setDefaultDropAction(Qt::MoveAction);
  list_->setMovement(QListView::Snap);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->viewport()->setAutoFillBackground(false);
  list_->setPalette([&] {
    QPalette p = list_->palette();
    p.setColor(QPalette::Highlight, theme.scheme.primary);
    return p;
  }());
  column->addWidget(list_, 1);
}

void DdtSheet::updateButton() {
  const int n = int(model_->selectedEntries().size());
  generate_->setText(QStringLiteral("Générer le DDT (") + QString::number(n) + QStringLiteral(")"));
  // Off during a run and with nothing ticked; the run ends with another call here, which switches
  // it on again.
  generate_->setEnabled(!working_ && n > 0);
  spinner_->setVisible(working_);
  generate_->setIcon(working_ ? QIcon() : MaterialIcons::icon("merge_type", 18, appTheme().scheme.onPrimary));
  // Room for the turning sign where the icon was.
  generate_->setIconSize(QSize(18, 18));
}

void DdtSheet::setWorking(bool working) {
  working_ = working;
  updateButton();
}

void DdtSheet::message(const QString& text) {
  SnackBar::showMessage(this, text);
  // Emitted along with the snack bar, so others can follow the messages without looking at the
  // widget.
  Q_EMIT messageShown(text);
}

void DdtSheet::generate() {
  if (working_) return;
  // A copy taken now. The confirmation may be answered later, and the file must hold the reports
  // the question was about, even if ticks have changed since.
  const QList<DdtEntry> selected = model_->selectedEntries();
  if (selected.isEmpty())
    return message(QStringLiteral("Aucun rapport sélectionné — cochez au moins un rapport à inclure dans le DDT."));
  // An ordered diagnostic the file would go out without is named before it is made.
  const QStringList absent = listMissingDiagnostics(args_.plannedDiagnostics, ddtDiagnostics(selected));
  if (!absent.isEmpty())
    return confirmAction(this, ddtMissingQuestion(absent), QStringLiteral("Générer sans"),
                         [this, selected] { make(selected); });
  make(selected);
}

void DdtSheet::make(const QList<DdtEntry>& selected) {
  // Tested again because this can be reached from the confirmation, some time after generate()
  // made its own test.
  if (working_) return;
  setWorking(true);
  // Passing the sheet as context ties the callback to it: closing the sheet during the run means
  // the lambda, which uses this, is not called.
  makeDdt(args_, selected, this, [this](const DdtOutcome& outcome) {
    setWorking(false);
    if (!outcome.file) {
      QString cause = outcome.error;
      // Cuts the first "Exception: ", 11 characters long, out of the text, since the message
      // already opens with its own prefix.
      const qsizetype at = cause.indexOf(QStringLiteral("Exception: "));
      if (at >= 0) cause.remove(at, 11);
      // The sheet stays open after a failure, with ticks and order kept and the button usable, so
      // the user can try again.
      return message(QStringLiteral("Erreur DDT : ") + cause);
    }
    // The share window hangs on the page behind the sheet, because the sheet itself closes right
    // after; if that page is gone, the sheet's parent serves.
    QWidget* parent = context_ ? context_.data() : parentWidget();
    Platform::fileSharer().share(parent, {*outcome.file, QStringLiteral("application/pdf"), QString()});
    finish(DdtSheetResult{outcome.omitted, outcome.whole});
  });
}

void DdtSheet::finish(std::optional<DdtSheetResult> result) {
  // Cancel and a finished run can both arrive here; the first one wins and the callback runs once.
  if (finished_) return;
  finished_ = true;
  // Moved into a local before closing, so that the callback can still be run without touching
  // members after closeOverlay().
  Done done = std::move(done_);
  closeOverlay();
  if (done) done(std::move(result));
}
