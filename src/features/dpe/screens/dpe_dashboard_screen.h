#pragma once

#include <QPointer>

#include "features/shared/dossier_page.h"

class QDialog;

// The home of a mission's DPE: progress, refinement hints, the sections, the quick entry,
// the calculation, the audit, the import of a published DPE and the reset.
class DpeDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  DpeDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // Asks for a published DPE's number, then downloads and imports it.
  void startImport();
  // Downloads and imports the published DPE of that number (nothing for an empty one).
  void importNumber(const QString& numero);
  // Asks, then empties the DPE.
  void askReset();

 protected:
  void build() override;

 private:
  void open(const QString& subPath);
  void finishImport(QPointer<QDialog> progress, QString failure, const QString& summary);
};
