#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <initializer_list>
#include <memory>

#include "data/dossier/survey_table.h"
#include "features/gaz/gaz_survey.h"
#include "features/shared/dossier_page.h"
#include "shared/chips.h"
#include "shared/keyed_widgets.h"

class CompteurContratCard;
class LocauxNonVisitesCard;
class MicTextField;
class QCheckBox;
class InfoBanner;
class QVBoxLayout;
class SectionHeader;
class SegmentedSelector;

// The gas survey of a mission: installation kind, meter and contract, the inventory of
// appliances, the installation scopes with their progress, and the anomalies found.
// The page is made once and follows the dossier in place: choices and fields show what
// is stored (a field being typed in is left as it is), an appliance, scope or anomaly
// card is made again only when what it shows changed.
class GazDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  GazDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);
  ~GazDashboardScreen() override;

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write reads the survey's row when written and the appliances written only.
  bool patch(const TableChanges& changes) override;
  // What state_ holds (the columns whose write failed as the user set them) shown in place.
  void showState();
  void makePage(QVBoxLayout* column, const QVariantMap& row);
  void showType(const QVariantMap& row);
  SegmentedSelector* segmented(QVBoxLayout* into, const QString& label, const QString& column,
                               const ChipOptions& choices);
  QWidget* gplPart(const QVariantMap& row);
  QWidget* appareilCard(const QVariantMap& appareil, const GazAppareilProgress& progress);
  QWidget* scopeCard(const GazScope& scope, const GazScopeProgress& progress);
  QWidget* anomalieCard(const GazAnomalie& anomalie);
  QWidget* anterieureCard(const GazReponseAnterieure& reponse);
  QWidget* constatationsCard();
  QWidget* dgiCard();
  void showDgi(const QVariantMap& row, bool dgi);
  void showConstatations(const QVariantMap& row);
  void saveConstatations();
  void writeDiag(const ColumnValues& values, bool bump);
  // Shows a write of its own to these tables in place (a build when it cannot).
  void showOwnWrite(std::initializer_list<const char*> tables);
  // Opens a page of the survey; what it wrote shows here when it closes.
  void open(const QString& subPath);
  void askReprendre(const GazReponseAnterieure& r, const QString& target);

  GazSurveyState state_;
  InPlaceContent content_;
  QList<SegmentedSelector*> segments_;  // object name "segment_<column>"
  SegmentedSelector* alimentee_ = nullptr;
  QWidget* gplHolder_ = nullptr;
  std::unique_ptr<KeyedWidgets> gpl_;
  CompteurContratCard* compteur_ = nullptr;
  InfoBanner* aucunAppareil_ = nullptr;
  std::unique_ptr<KeyedWidgets> appareils_;
  std::unique_ptr<KeyedWidgets> scopes_;
  SectionHeader* anomaliesHeader_ = nullptr;
  std::unique_ptr<KeyedWidgets> anomalies_;
  SectionHeader* anterieuresHeader_ = nullptr;
  std::unique_ptr<KeyedWidgets> anterieures_;
  QPointer<QWidget> dgiCard_;
  SegmentedSelector* dgiFermeture_ = nullptr;
  QHash<QString, MicTextField*> dgiFields_;
  QList<QCheckBox*> dgiChecks_;
  QPointer<LocauxNonVisitesCard> nonVisites_;
  QList<QCheckBox*> constatations_;  // one per usual finding, its text as "constatation"
  MicTextField* autresConstatations_ = nullptr;
};
