#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "features/dpe/audit/audit_results.h"
#include "features/dpe/dpe_repository.h"
#include "features/shared/dossier_page.h"
#include "shared/json.h"
#include "shared/keyed_widgets.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
struct AuditScenario;

// The energy-audit simulator of one dossier: the dwelling as last calculated, whether a sale needs
// an audit, proposed and composed renovation scenarios run through the calculation engine, and
// their results. Nothing it computes is stored; results go with the screen.
// The page is made once; a dossier change, a tick or a simulation sets what changed in place.
class AuditScreen : public DossierPage {
  Q_OBJECT
 public:
  AuditScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // Runs the engine on the dwelling with the actions done; the result goes at the top of the
  // list, in place of an earlier one of that name. Nothing happens for no actions.
  void simuler(const QString& name, const QStringList& actions);

  const std::vector<AuditSimResult>& results() const { return results_; }
  const QStringList& selection() const { return selected_; }
  bool isBusy() const { return busy_; }

 protected:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write of the DPE reads the rows it names only, and sets what changed in place.
  bool patch(const TableChanges& changes) override;

 private:
  // Shows engine_'s data: a page made anew when the DPE was calculated or reset since.
  void showInput();
  void makePage(QVBoxLayout* col, bool calculated);
  QWidget* etatInitial();
  QWidget* eligibilite();
  QWidget* presetChip(const AuditScenario& scenario);
  QFrame* composer();
  QWidget* simulateRow();
  QFrame* resultatCard(const AuditSimResult& result);
  void toggle(const QString& id, bool on);

  // Each sets the widgets of its part from the state; none fires a change signal.
  void showDwelling();
  void showComposer();
  void showBusy();
  void showResults();

  Json diag_;
  // The dwelling as the engine reads it, the scenarios' base.
  DpeEngineInput engine_;
  QString classe_;
  QStringList selected_;
  std::vector<AuditSimResult> results_;
  bool busy_ = false;

  InPlaceContent content_;
  bool calculatedShown_ = false;
  std::unique_ptr<KeyedWidgets> etat_;
  std::unique_ptr<KeyedWidgets> banner_;
  std::unique_ptr<KeyedWidgets> presets_;
  std::unique_ptr<KeyedWidgets> cards_;
  QPointer<QWidget> presetsBox_;
  QPointer<QWidget> resultsBox_;
  struct ActionTile {
    QPointer<QCheckBox> box;
    QPointer<QLabel> subtitle;
  };
  QHash<QString, ActionTile> tiles_;
  QPointer<QPushButton> simulate_;
  QPointer<QWidget> spinner_;
};
