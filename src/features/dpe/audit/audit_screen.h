#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "features/dpe/audit/audit_results.h"
#include "features/shared/dossier_page.h"
#include "shared/json.h"

class QFrame;
class QWidget;

// The energy-audit simulator of one dossier: the dwelling as last calculated, whether a sale needs
// an audit, proposed and composed renovation scenarios run through the calculation engine, and
// their results. Nothing it computes is stored; results go with the screen.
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

 private:
  QWidget* etatInitial();
  QWidget* eligibilite();
  QWidget* presets();
  QFrame* composer();
  QWidget* simulateRow();
  QFrame* resultatCard(const AuditSimResult& result);
  void toggle(const QString& id, bool on);

  Json diag_;
  Json input_;
  QString classe_;
  QStringList selected_;
  std::vector<AuditSimResult> results_;
  bool busy_ = false;
};
