#pragma once

#include "data/db/sqlite_db.h"
#include "features/shared/dossier_page.h"
#include "shared/json.h"

// The visit record of one dwelling: windows seen, walls confirmed, floor and ceiling,
// heating, hot water and ventilation, photos, conformity, and the visited mark.
class DpeicVisiteDetailScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kIntrouvable = "Logement introuvable";
  DpeicVisiteDetailScreen(ProviderScope& scope, const QString& missionId, const QString& logementId,
                          QWidget* parent = nullptr);

  // Opens the sheet of a system: "chauffage", "ecs" or "ventilation".
  void openSysteme(const QString& kind);
  void marquerVisite();

 private:
  void build() override;
  QWidget* menuiseriesSection(const std::vector<SqlRow>& types, const SqlRow& releve);
  QWidget* paroisSection(const std::vector<SqlRow>& murs, const SqlRow& releve);
  QWidget* planchersSection(const SqlRow& logement);
  QWidget* systemesSection(const SqlRow& releve, const Json& data);
  QWidget* photosSection(const SqlRow& releve);
  QWidget* conformiteSection(const SqlRow& releve);
  void writeReleve(const QString& column, const QVariant& value, bool refresh);

  const QString logementId_;
};
