#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "features/electricite/elec_point_card.h"
#include "features/electricite/elec_repository.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"

class QPushButton;
struct PointControle;

// The control points of one electricity domain, with the quick all-compliant answer.
// It follows the dossier in place: a change of a point shows in its card only, and a
// card is made again only when what it shows changed elsewhere.
class ElecSectionScreen : public DossierPage {
  Q_OBJECT
 public:
  ElecSectionScreen(ProviderScope& scope, const QString& missionId, const QString& domaineId,
                    QWidget* parent = nullptr);
  ~ElecSectionScreen() override;

  QPushButton* rasButton() const { return ras_; }
  void askRas();
  // Every point of the domain with no answer answered "O"; the page closes.
  void validerRas();

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write elsewhere is set into the cards of the points it changed: the survey's row
  // read again only when it was written, the rooms only when they were.
  bool patch(const TableChanges& changes) override;
  // The domain's cards from these points: each card set in place where it can be.
  void showPoints(const ElecGrid& grid, const ElecDomaine& domaine, const QList<PointControleElec>& points);
  // Stores one edit of a point through the page's edit session and shows it.
  void change(const QString& code, const QString& key, const std::function<void(PointControle&)>& edit);
  // The points as stored, with the edits still waiting to be.
  QList<PointControleElec> shownPoints(ElecRepository& repo);
  static QString shownOf(const ElecPointCard::Data& data);
  // "<measure code> — <its wording>" for a point a measure in place compensates, else empty.
  static QString compenseeLabel(const ElecGrid& grid, const ElecCompensations& compensations,
                                const PointControleElec& point);
  // The longest of those labels the measures that could compensate the code would give.
  static QString compenseeReserve(const ElecGrid& grid, const QString& code);

  QString domaineId_;
  // The dossier's room names, which an anomaly's chips offer.
  QStringList rooms_;
  // The points the cards show, as stored with the edits waiting to be.
  QList<PointControleElec> points_;
  QPushButton* ras_;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> cards_;
};
