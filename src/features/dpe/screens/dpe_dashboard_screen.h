#pragma once

#include <QPointer>

#include <memory>

#include "features/dpe/dpe_dashboard_model.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"

class QDialog;
class QLabel;
class QPushButton;

// The home of a mission's DPE: progress, refinement hints, the sections, the quick entry,
// the calculation, the audit, the import of a published DPE and the reset.
// It follows its data in place: a write sets the ring, the counts and the calculation
// button; a card is made again only when its look changes (a section done or emptied, the
// refinement card between its two tints).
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
  bool concerns(const TableChanges& changes) const override;
  // A write of component rows reads those rows only; the general row is read again. Writes
  // that do not name their rows (an import) read it all; either is shown in place.
  bool patch(const TableChanges& changes) override;

 private:
  void open(const QString& subPath);
  void finishImport(QPointer<QDialog> progress, QString failure, const QString& summary);
  // The stored DPE, read whole and shown in place.
  void showStored();
  // What state_ holds, shown in place.
  void showState();
  // A write of this page: shown here, then told to the other pages.
  void showOwnWrite();
  void makePage(QVBoxLayout* col);
  QWidget* sectionCard(const DpeSectionTile& tile, bool done);

  DpeDashboardState state_;
  InPlaceContent content_;
  QPointer<QWidget> ring_;
  QPointer<QWidget> refinementBox_;
  std::unique_ptr<KeyedWidgets> refinement_;
  std::unique_ptr<KeyedWidgets> sections_;
  QPointer<QPushButton> calculer_;
  QPointer<QLabel> calculerHint_;
};
