#pragma once

#include <QPointer>

#include <memory>
#include <optional>

#include "features/shared/dossier_page.h"
#include "shared/json.h"
#include "shared/keyed_widgets.h"

class InfoBanner;
class QLabel;
class QPushButton;
class StatusBadge;
struct TableChanges;

// Runs the DPE calculation of a mission and shows the stored results: classes, costs, losses.
// It follows its data in place: a calculation or a write sets the figures, labels and bars
// that changed; a loss row comes or goes with its value.
class DpeResultatsScreen : public DossierPage {
  Q_OBJECT
 public:
  DpeResultatsScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // Starts a calculation on the engine's thread; the page stays responsive meanwhile, its
  // button offering "Annuler".
  void calculer();
  // Stops the calculation under way: the stored results stay, the page says it was cancelled.
  void annuler();
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }

 Q_SIGNALS:
  // A calculation ended (stored, or failed with error()).
  void calculationFinished();

 protected:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // The results are the general row's: a write of it is shown from one read.
  bool patch(const TableChanges& changes) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The stored results and the calculation's state, shown in place.
  void showStored();
  // The page's own change: shown here; a stored result is told to the other pages.
  void showOwnChange(bool stored);
  void makePage(QVBoxLayout* col);

  // Stores the pending result beside the window, then stored().
  void store();
  // The store ended: the rows written shown, or the failure said with the result kept pending.
  void stored(const QString& failure, const TableChanges& written);

  // A result calculated and not stored yet, with the input it was calculated from.
  struct Pending {
    Json params;
    Json result;
  };
  std::optional<Pending> pending_;
  bool storing_ = false;
  bool busy_ = false;
  bool cancelled_ = false;
  QString error_;

  InPlaceContent content_;
  QPointer<QPushButton> button_;
  QPointer<QWidget> spinner_;
  QPointer<InfoBanner> banner_;
  QPointer<QWidget> ready_;
  QPointer<QWidget> results_;
  QPointer<QLabel> surface_;
  QPointer<StatusBadge> moteur_;
  struct ClasseCard {
    QPointer<QLabel> classe;
    QPointer<QLabel> value;
  } energie_, climat_;
  QPointer<QLabel> classeDpe_;
  QPointer<QLabel> gesNonCalcule_;
  QPointer<QWidget> couts_;
  QPointer<QLabel> coutsValeur_;
  QPointer<QLabel> auditLine_;
  QPointer<QWidget> losses_;
  std::unique_ptr<KeyedWidgets> lossRows_;
  QPointer<QLabel> gv_;
};
