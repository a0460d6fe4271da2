/*
 * Makes the input widgets of the survey's edit sheets and carries values both ways between them
 * and the stored row. A user's edit goes from the widget to its callback, and RowEdits turns the
 * edit of one column into a repository write, kept by the page's edit session when there is a
 * page. The other way, followRow watches the dossier's database and calls the sheet back when its
 * row is written, so that the sheet can set the fields again with the show functions.
 */
#include "features/dpeic/dpeic_sheet_fields.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/shared/dossier_page.h"
#include "features/shared/survey_widgets.h"
#include "data/dossier/dossier_db.h"
#include "features/termites/termites_providers.h"
#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace dpeic_fields {

// The stored value goes in before the signal is connected, so filling the field can't reach
// onChange.
NumberField* numField(const QString& name, const QVariant& stored, std::function<void(std::optional<double>)> onChange,
                      NumberField::Kind kind) {
  auto* field = new NumberField(kind, name);
  showNumber(field, stored);
  QObject::connect(field, &NumberField::valueEdited, field, [onChange](std::optional<double> v) { onChange(v); });
  return field;
}

// A null value empties the field instead of showing 0. A field with the focus is skipped, since
// setting its text would overwrite a number half typed.
void showNumber(NumberField* field, const QVariant& stored) {
  if (field->lineEdit()->hasFocus()) return;
  // Shown to the hundredth, as typed: a stored product such as 251.99999999999997 reads 252.
  field->setText(stored.isNull() ? QString() : NumberField::textOf(text_format::roundCents(stored.toDouble())));
}

// Each item carries the label as its text and the value as its data. Item 0 is empty in both, so
// choosing it hands over an empty string.
QComboBox* dropdown(const QString& name, const Json& entries, const QString& current) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  box->addItem(QString(), QString());
  for (const Json& e : entries) {
    box->addItem(json::text(e, "label"), json::text(e, "value"));
    box->setItemData(box->count() - 1, json::text(e, "label"), Qt::ToolTipRole);
  }
  showChoice(box, current);
  // With this policy the width comes from 12 characters plus the icon, not from the longest label,
  // which would widen the form. The tooltip set on each item still gives the label in full.
  box->setMinimumContentsLength(12);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return box;
}

// A value with no entry gives -1 from findData and falls back to the blank item 0; the stored
// value itself is not touched.
void showChoice(QComboBox* box, const QString& current) {
  if (box->view()->isVisible()) return;  // the list is open: the user is choosing
  const int at = current.isEmpty() ? -1 : box->findData(current);
  const QSignalBlocker quiet(box);
  box->setCurrentIndex(at < 0 ? 0 : at);
}

QComboBox* dropdown(const QString& name, const Json& entries, const QString& current,
                    std::function<void(const QString&)> onChosen) {
  QComboBox* box = dropdown(name, entries, current);
  // Qt emits activated only when the user picks an item, so the index set by showChoice never
  // comes back as a choice.
  QObject::connect(box, &QComboBox::activated, box,
                   [box, onChosen](int i) { onChosen(box->itemData(i).toString()); });
  return box;
}

ChoiceChips* chips(const QString& name, const ChipOptions& options, const QString& current,
                   std::function<void(const QString&)> onChosen) {
  auto* wrap = new ChoiceChips(options);
  wrap->setObjectName(name);
  wrap->setSelected(current);
  // Queued: the handler may remove a part of the form, other chips included.
  QObject::connect(wrap, &ChoiceChips::chosen, wrap, onChosen, Qt::QueuedConnection);
  return wrap;
}

QPlainTextEdit* notesField(const QString& stored, std::function<void(const QString&)> onChange) {
  auto* notes = new QPlainTextEdit(stored);
  notes->setObjectName("notes");
  notes->setPlaceholderText("Notes");
  notes->setTabChangesFocus(true);
  const QFontMetrics metrics(notes->font());
  notes->setFixedHeight(metrics.lineSpacing() * 2 + 20);
  // Qt emits textChanged for text set by code too, which is why showNotes has to block signals.
  QObject::connect(notes, &QPlainTextEdit::textChanged, notes, [notes, onChange] { onChange(notes->toPlainText()); });
  return notes;
}

// Equal text is left alone because setPlainText resets the cursor and the undo history.
void showNotes(QPlainTextEdit* notes, const QString& stored) {
  if (notes->hasFocus() || notes->toPlainText() == stored) return;
  const QSignalBlocker quiet(notes);
  notes->setPlainText(stored);
}

// The new count is worked out from the label when the click is handled, not from the count given
// here, so the caller must update "compte" for the next click to start from the right number. At
// 0, the minus button still calls onCount, with 0.
QWidget* counter(int count, std::function<void(int count)> onCount) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  const QColor ink = appTheme().scheme.primary;
  auto* moins = survey_widgets::iconButton("remove_circle_outline", "Un de moins", ink);
  moins->setObjectName("moins");
  auto* compte = new QLabel(QString::number(count));
  compte->setObjectName("compte");
  compte->setMinimumWidth(24);
  compte->setAlignment(Qt::AlignCenter);
  auto* plus = survey_widgets::iconButton("add_circle_outline", "Un de plus", ink);
  plus->setObjectName("plus");
  // Queued: the handler may remake the card that holds these buttons.
  for (auto [button, delta] : {std::pair{moins, -1}, std::pair{plus, +1}})
    QObject::connect(button, &QToolButton::clicked, box,
                     [onCount, compte, delta = delta] { onCount(qMax(0, compte->text().toInt() + delta)); },
                     Qt::QueuedConnection);
  row->addWidget(moins);
  row->addWidget(compte);
  row->addWidget(plus);
  return box;
}

void followRow(QWidget* sheet, ProviderScope& scope, const QString& missionId, const QString& table, const QString& id,
               std::function<void()> show) {
  SqliteDb* db = nullptr;
  try {
    db = &scope.read(dossierDbProvider, missionId)->db();
  } catch (const std::exception&) {
    return;  // no dossier: the sheet says so when it reads
  }
  // With the sheet as context, the connection ends when the sheet is destroyed. When the table is
  // touched but no row details come with the change, show is called anyway, since the row may be
  // among those written.
  QObject::connect(db, &SqliteDb::changed, sheet, [table, id, show = std::move(show)](const TableChanges& changes) {
    if (!changes.touches(table)) return;
    const QHash<QString, RowEvent>* rows = changes.rowsOf(table);
    if (!rows || rows->contains(id)) show();
  });
}

RowEdits::RowEdits(ProviderScope& scope, QString missionId, QString rowId, DossierPage* page)
    : scope_(scope), missionId_(std::move(missionId)), rowId_(std::move(rowId)), page_(page) {}

// The repository is obtained first: if that fails, the cause is said over the sheet and no edit is
// kept. The write holds the repository by shared pointer, so it can still run on a later try. Its
// key joins row and column, "r1/surface" for instance, so columns of one row wait separately.
bool RowEdits::store(QWidget* sheet, const QString& column, std::function<void(DpeicRepository&)> fn) const {
  std::shared_ptr<DpeicRepository> repo;
  if (!DossierPage::read(sheet, [&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return false;
  std::function<void()> run = [repo, fn = std::move(fn)] { fn(*repo); };
  // The page gone, nothing can keep a failed write: it is said at once.
  return page_ ? page_->edits()->storeEdit(key(column), std::move(run)) : DossierPage::read(sheet, run);
}

bool RowEdits::waits(const QString& column) const { return page_ && page_->edits()->waits(key(column)); }

}  // namespace dpeic_fields
