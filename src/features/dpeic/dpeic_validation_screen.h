#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

#include "data/dossier/survey_table.h"
#include "features/dpeic/dpeic_logiciel_export.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"

class DpeicPlanLogements;
class QLabel;
class QPushButton;
class SectionHeader;

struct DpeicReportContext;

// The visit sample of the building: what it covers of the regulatory quotas, the plan
// suggested or reset, and the dwellings ticked one by one.
class DpeicValidationScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Plan de visite (BETA)";
  // The writer's version the approved software reads in the package.
  static constexpr const char* kVersionLogiciel = "1.1.15";

  // One row of the coverage: satisfied or not; a recommendation only warns.
  struct Ligne {
    QString titre;
    QString detail;
    bool satisfaite = false;
    bool recommandation = false;
    bool operator==(const Ligne&) const = default;
  };
  static QList<Ligne> lignes(const DpeicCouverture& couverture);

  DpeicValidationScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // Ask first, then change the sample.
  void suggererPlan();
  void reinitialiser();
  // The visit report as PDF, behind its progress dialog, then handed over.
  void exporterPdf();
  // The package for the approved DPE software, behind its progress dialog, then shared; asks
  // first when it would replace an earlier export of the same name.
  void exporterZip();
  // Who the report is for and by whom: the mission's reference and client, and the
  // current profile (a deleted diagnostician is never named).
  DpeicReportContext reportContext();

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write elsewhere reads only the dwellings it names (the building when written).
  bool patch(const TableChanges& changes) override;
  void wroteHere(const TableChanges& changes) override { held_.note(changes); }
  // The held sample shown in place.
  void showStored();
  // This page wrote: it shows the write, the other pages follow.
  void changed();
  void makeContent(QVBoxLayout* col);
  DpeicLogicielExport logicielExport();
  void ecrireZip();

  DpeicLogementsHeld held_;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> banner_;
  std::unique_ptr<KeyedWidgets> couverture_;
  QPointer<DpeicPlanLogements> logements_;
  QPointer<QLabel> aVisiter_;
  QPointer<QLabel> visites_;
  QPointer<QLabel> total_;
  QPointer<SectionHeader> logementsHeader_;
  QPointer<QPushButton> demarrer_;
};
