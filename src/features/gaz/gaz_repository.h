#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <functional>
#include <optional>
#include <utility>

#include "data/dossier/survey_table.h"
#include "features/shared/point_controle.h"
#include "shared/json.h"

class DossierDb;

// One answered check of a gas appliance, kept in its row's "controles_json":
// {"code", "statut", "observations", "pieces", "photos"}.
struct ControleAppareilGaz {
  QString code;
  std::optional<QString> statut;
  QString observations;
  QStringList pieces;
  QStringList photos;

  Json toJson() const;
  static ControleAppareilGaz fromJson(const Json& j);
};

using PointControleGaz = PointControle;

// The gas survey of a dossier: its single row (diag_gaz) with the installation's control
// points, and the appliances (gaz_appareils) with their checks. Synchronous; SQL errors
// reach the caller. Saving a JSON list that replaces text which did not read first keeps
// that text aside and returns where (relative to the dossier folder).
class GazRepository {
 public:
  static constexpr const char* kDiagTable = "diag_gaz";
  static constexpr const char* kAppareilsTable = "gaz_appareils";

  explicit GazRepository(std::shared_ptr<DossierDb> dossier);

  // The survey row, created on first access.
  QVariantMap diag();
  void updateDiag(const ColumnValues& values);

  QList<PointControleGaz> points();
  // The same, from the row diag() gave.
  QList<PointControleGaz> pointsOf(const QVariantMap& row);
  // The point of that code (whatever its domaine), appended to points when missing.
  static PointControleGaz& pointFor(QList<PointControleGaz>& points, const QString& code, const QString& domaine);
  std::optional<QString> savePoints(const QList<PointControleGaz>& points);
  // The point of that code (made with that domaine when missing) changed by edit and the
  // list saved, from one read of the survey's row.
  std::optional<QString> editPoint(const QString& code, const QString& domaine,
                                   const std::function<void(PointControleGaz&)>& edit);

  // Live appliances, the one edited last at the end.
  QList<QVariantMap> appareils();
  // The same with their rowids; only those of these rowids when given.
  QList<std::pair<qint64, QVariantMap>> appareilRows(const QList<qint64>* among = nullptr);
  // Any appliance by id, deleted or not.
  std::optional<QVariantMap> appareil(const QString& id);
  QString addAppareil(const QString& type);
  void updateAppareil(const QString& id, const ColumnValues& values);
  void deleteAppareil(const QString& id);
  QList<ControleAppareilGaz> controlesAppareil(const QString& id);
  // The checks an appliance's row holds.
  static QList<ControleAppareilGaz> controlesOf(const QVariantMap& row);
  std::optional<QString> saveControlesAppareil(const QString& id, const QList<ControleAppareilGaz>& controles);
  // The appliance's checks changed by edit and saved, from one read of its row.
  std::optional<QString> editControlesAppareil(const QString& id,
                                               const std::function<void(QList<ControleAppareilGaz>&)>& edit);

  static bool isAnomalieGaz(const std::optional<QString>& statut, const std::optional<QString>& sensAnomalie);
  static QString graviteLabel(const std::optional<QString>& gravite);
  static QColor graviteColor(const std::optional<QString>& gravite);
  // Every colour graviteColor() gives.
  static QList<QColor> graviteColors();

  const std::shared_ptr<DossierDb>& dossier() const { return dossier_; }

 private:
  // The checks saved over the row as read.
  std::optional<QString> saveControlesOver(const QString& id, const std::optional<QVariantMap>& row,
                                           const QList<ControleAppareilGaz>& controles);
  std::shared_ptr<DossierDb> dossier_;
  SurveyTable diagTable_;
  SurveyTable appareilsTable_;
  StoredPointList points_;
};
