#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "data/db/sqlite_db.h"

#include "features/dpeic/dpeic_sheet_fields.h"
#include "shared/json.h"

class ChoiceChips;
class DossierPage;
class ProviderScope;
class QComboBox;
class QLabel;
class NumberField;
class QPlainTextEdit;
class QVBoxLayout;

// The edit form of one wall, lower-floor or ceiling type, shown in a bottom sheet over
// page. Each field stores its column at once through the page's edits and says so
// (written); a failed write keeps what was typed. The form is made once and follows the
// row in place: the coefficient b part comes and goes with the type.
class ParoiSheet : public QWidget {
  Q_OBJECT
 public:
  // kind: "mur", "plancher-bas" or "plancher-haut"; catalogue: the survey's option lists.
  ParoiSheet(ProviderScope& scope, DossierPage* page, const QString& missionId, const QString& paroiId,
             const QString& kind, Json catalogue, QWidget* parent = nullptr);

  // Reads the row again and shows it; a row gone leaves the form empty.
  void showStored();

 Q_SIGNALS:
  void closeRequested();
  // A column was written.
  void written();

 private:
  bool set(const QString& column, const QVariant& value);
  // A column of the choices (the form follows).
  void choose(const QString& column, const QVariant& value);
  void make(const SqlRow& row);
  void setDimension(const QString& column, std::optional<double> value);
  void setBInput(const QString& column, const QVariant& value);
  QWidget* coefficientBSection(const SqlRow& row);
  void showB();

  ProviderScope& scope_;
  const QString missionId_;
  const QString paroiId_;
  const QString kind_;
  const Json catalogue_;
  const dpeic_fields::RowEdits edits_;
  QVBoxLayout* column_;
  bool made_ = false;
  QPointer<QLabel> header_;
  QPointer<ChoiceChips> typeParoi_;
  QPointer<ChoiceChips> orientation_;
  QList<QPointer<NumberField>> numbers_;
  QList<QPointer<QComboBox>> choices_;
  QPointer<QPlainTextEdit> notes_;
  // Where the coefficient b part goes when the wall is on an unheated space.
  QVBoxLayout* bSlot_ = nullptr;
  QPointer<QWidget> bSection_;
  NumberField* surface_ = nullptr;
  QPointer<QLabel> b_;
};
