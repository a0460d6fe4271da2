#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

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
  // Every point of the domain answered "O"; the page closes.
  void validerRas();

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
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
  QPushButton* ras_;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> cards_;
  WaitingControlEdits<PointControle> waiting_;
};
