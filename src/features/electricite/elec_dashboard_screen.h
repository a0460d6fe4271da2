#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

#include "data/dossier/survey_table.h"
#include "features/electricite/elec_repository.h"
#include "features/shared/compteur_contrat_card.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"

class LocauxNonVisitesCard;

// The electricity survey of a mission: the meter and contract, the eleven domains with
// their progress, and the anomalies found. It follows the dossier in place: a domain's or
// an anomaly's card is made again only when what it shows changed; the meter card and
// the supply answer show the stored values in their own widgets.
class ElecDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  ElecDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // The survey is one row: a write is shown from one read of it.
  bool patch(const TableChanges& changes) override;
  // The survey's row as stored (the columns whose write failed as the user set them)
  // shown in place.
  void showRow(ElecRepository& repo);
  void writeDiag(const ColumnValues& values, bool bump);
  CompteurContratCard* compteurCard(const QVariantMap& row);
  QWidget* domaineCard(const ElecDomaine& d, const ElecDomaineProgress& progress);
  QWidget* anomalieCard(const QString& code, const QString& titre, const QString& observations);
  void openDomaine(const QString& id);
  void askReprendre(const PointControleElec& p, const QString& actuel);
  QWidget* anterieureCard(const PointControleElec& point);

  InPlaceContent content_;
  QPointer<CompteurContratCard> compteur_;
  std::unique_ptr<KeyedWidgets> domaines_;
  // What each domain's card shows: its counts set again only when they changed.
  QHash<QString, QString> domainesShown_;
  std::unique_ptr<KeyedWidgets> anomalies_;
  // What the anomalies' and earlier answers' lists show, each item's code and values.
  QStringList anomaliesShown_;
  QStringList anterieuresShown_;
  QPointer<SectionHeader> anomaliesHeader_;
  QPointer<SegmentedSelector> alimentee_;
  std::unique_ptr<KeyedWidgets> anterieures_;
  QPointer<SectionHeader> anterieuresHeader_;
  QPointer<LocauxNonVisitesCard> nonVisites_;
};
