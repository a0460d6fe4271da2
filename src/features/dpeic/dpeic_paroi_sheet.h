#pragma once

#include <QWidget>

#include <optional>

#include "data/db/sqlite_db.h"

#include "shared/json.h"

class ProviderScope;
class QLabel;
class NumberField;
class QVBoxLayout;

// The edit form of one wall, lower-floor or ceiling type, shown in a bottom sheet. Each
// field writes its column at once; the form is drawn from a fresh read of the row.
class ParoiSheet : public QWidget {
  Q_OBJECT
 public:
  // kind: "mur", "plancher-bas" or "plancher-haut"; catalogue: the survey's option lists.
  ParoiSheet(ProviderScope& scope, const QString& missionId, const QString& paroiId, const QString& kind,
             Json catalogue, QWidget* parent = nullptr);

  // Reads the row again and draws the fields; a row gone leaves the form empty.
  void redraw();

 Q_SIGNALS:
  void closeRequested();

 private:
  void set(const QString& column, const QVariant& value);
  // A column of the choices (the form is drawn again).
  void choose(const QString& column, const QVariant& value);
  void setDimension(const QString& column, std::optional<double> value);
  void setBInput(const QString& column, const QVariant& value);
  QWidget* coefficientBSection(const SqlRow& row);
  void showB();

  ProviderScope& scope_;
  const QString missionId_;
  const QString paroiId_;
  const QString kind_;
  const Json catalogue_;
  QVBoxLayout* column_;
  NumberField* surface_ = nullptr;
  QLabel* b_ = nullptr;
};
