#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "shared/chips.h"
#include "shared/json.h"
#include "shared/number_field.h"

class DossierPage;
class DpeicRepository;
class ProviderScope;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// The fields of the survey's edit forms. Each hands every change over at once; the
// show* functions set a stored value into one without handing anything over, and leave
// the field being typed in as it is.
namespace dpeic_fields {

// A number field of a kind showing the stored value; each edit that reads as a number
// ("," or ".") within the kind's bounds hands it over (nothing: emptied). The typed text stays.
NumberField* numField(const QString& name, const QVariant& stored, std::function<void(std::optional<double>)> onChange,
                      NumberField::Kind kind = NumberField::Kind::Measure);
void showNumber(NumberField* field, const QVariant& stored);
// A drop-down over catalogue entries (value, label) after an empty first item; the
// current value is shown only when an entry has it, long labels are cut.
QComboBox* dropdown(const QString& name, const Json& entries, const QString& current);
void showChoice(QComboBox* box, const QString& current);
// The same, handing over the value chosen.
QComboBox* dropdown(const QString& name, const Json& entries, const QString& current,
                    std::function<void(const QString&)> onChosen);
// Single-choice chips over stored value → shown text.
ChoiceChips* chips(const QString& name, const ChipOptions& options, const QString& current,
                   std::function<void(const QString&)> onChosen);
// A row's notes in a two-line field.
QPlainTextEdit* notesField(const QString& stored, std::function<void(const QString&)> onChange);
void showNotes(QPlainTextEdit* notes, const QString& stored);
// A count between a minus and a plus button (named "moins", "compte", "plus"); onCount
// gets the count shown plus or minus one (never below 0), after the click has been
// handled. The caller shows the count.
QWidget* counter(int count, std::function<void(int count)> onCount);

// Calls show when the row of that table is written while the sheet is open (another page,
// a restore, the sheet itself): the sheet shows it, so that no field is left showing a
// value no longer stored, to be typed over.
void followRow(QWidget* sheet, ProviderScope& scope, const QString& missionId, const QString& table, const QString& id,
               std::function<void()> show);

// Where a sheet over the page stores the edits of one row: through the page's edits, so
// that a failed write keeps what was typed, says "Enregistrement impossible : <cause>" and
// is tried again on the next edit and every way out (the sheet, the page, the window).
class RowEdits {
 public:
  RowEdits(ProviderScope& scope, QString missionId, QString rowId, DossierPage* page);
  // Stores fn now; false when it failed (said over sheet).
  bool store(QWidget* sheet, const QString& column, std::function<void(DpeicRepository&)> fn) const;
  // The write of column failed and waits: its field keeps what was typed.
  bool waits(const QString& column) const;

 private:
  QString key(const QString& column) const { return rowId_ + "/" + column; }
  ProviderScope& scope_;
  QString missionId_;
  QString rowId_;
  QPointer<DossierPage> page_;
};

}  // namespace dpeic_fields
