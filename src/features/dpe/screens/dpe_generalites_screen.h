#pragma once

#include <QString>

#include "features/shared/dossier_page.h"
#include "shared/json.h"

class QLineEdit;

// The general data of a mission's DPE: kind of DPE and property, year, areas, levels,
// department with its climate zone and altitude, inertia. Every change is stored at once.
class DpeGeneralitesScreen : public DossierPage {
  Q_OBJECT
 public:
  DpeGeneralitesScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // The postcode helper, as typing it does.
  void postcodeChanged(const QString& text);
  // Looks the building of the address up in the national database and fills what it knows.
  void chercherBatiment();
  bool prefillBusy() const { return prefillBusy_; }

 protected:
  void build() override;

 private:
  void writeDiag(const Json& columns, bool bump);
  Json departements();

  QString postcode_;
  QString postcodeInfo_;
  QString departementQuery_;
  QString address_;
  bool prefillBusy_ = false;
  QString prefillMessage_;
  bool prefillError_ = false;
};
