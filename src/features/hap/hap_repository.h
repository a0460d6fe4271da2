#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "data/dossier/survey_table.h"
#include "shared/json.h"

class DossierDb;

// The road-coating survey of a dossier: its single row (diag_hap) with the mission,
// laboratory and conclusion fields and the cores as one JSON list. Synchronous; SQL
// errors reach the caller. Saving cores over text that did not read first keeps that
// text aside and returns where (relative to the dossier folder).
class HapRepository {
 public:
  static constexpr const char* kTable = "diag_hap";
  // Set on a visit date stored by an earlier release, which may be the day the screen first
  // opened: it is not printed until the operator confirms or changes it.
  static constexpr const char* kDateAConfirmer = "date_visite_a_confirmer";

  explicit HapRepository(std::shared_ptr<DossierDb> dossier);

  // The row, created on first access with "Sans accompagnateur" and no visit date.
  QVariantMap diag();
  // Writing the visit date confirms it.
  void updateDiag(const ColumnValues& values);
  // The stored visit date, as it is, becomes the operator's.
  void confirmDateVisite();
  // The stored cores, each with at least one layer; none when the column does not read.
  QList<Json> carottes();
  // The same from the row as diag() read it.
  static QList<Json> carottesOf(const QVariantMap& row);
  std::optional<QString> saveCarottes(const QList<Json>& carottes);

  // A new core (not stored), named "Carotte 01" for index 0 unless a reference is given.
  static Json newCarotte(int index, double lat = 0.0, double lng = 0.0, const QString& reference = {});
  // The local date as "dd/MM/yyyy".
  static QString today();

  const std::shared_ptr<DossierDb>& dossier() const { return dossier_; }

 private:
  std::shared_ptr<DossierDb> dossier_;
  SurveyTable table_;
};
