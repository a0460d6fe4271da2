#pragma once

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

#include "shared/keyed_widgets.h"
#include "shared/page_scaffold.h"
#include "data/db/live_query.h"
#include "data/db/row_map.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/mission_navigation.h"

class DevisCard;
class DriftDb;
class InfoBanner;
struct MissionBien;
class ProviderScope;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RefreshWhenShown;
class StatusBadge;

// The home of one mission: header, visit timer and field visit, visit date,
// client and appointment, properties, signature, history, quote and printing,
// and the bar to delete, close, import, export and edit.
class MissionDetailScreen : public PageScaffold {
  Q_OBJECT
 public:
  using DatePicker = std::function<void(QWidget* parent, const QDate& initial, std::function<void(const QDate&)> picked)>;

  MissionDetailScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, const QString& missionId,
                      QWidget* parent = nullptr);

  const QString& missionId() const { return missionId_; }
  void setDatePicker(DatePicker picker) { datePicker_ = std::move(picker); }
  QLabel* timerLabel() const { return timerLabel_; }
  QPushButton* button(const QString& text) const;
  QToolButton* toolButton(const QString& tooltip) const;
  QWidget* content() const;
  // How many times the page was made, for tests: a write patches it.
  int buildCount() const { return builds_; }
  // The visit timer's label is kept ticking, for tests: only while the page is shown.
  bool timerTicking() const { return ticker_.isActive(); }

  // Starts (or resumes) the field visit: the timer runs while the measurement pages are open.
  void startFieldVisit();
  void setVisitDate(const QDate& date);
  void storeSignature(const QString& dataUri);
  void askDelete();
  void print(bool facture);
  void exportBundle();
  void exportLiciel();
  void importBundle();
  void showExportChoices();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Shows the stored mission: the page is made when it has none yet, the theme changed or
  // a message stood in its place; otherwise only the widgets whose values changed are set.
  void refresh();
  // The page shows only this text (an error, a mission not found).
  void showInstead(const QString& text);
  void setDevisFor(const Mission& mission, const QList<MissionBien>& missionBiens, const Client* client);
  void refreshTimer();
  void showMessage(const QString& text);
  std::optional<Mission> current() const;
  void buildMission(QVBoxLayout* column);
  void showMission(const Mission& mission);
  // Reads the mission's client and properties by id, and follows their writes from then on.
  void watchRowsOf(const Mission& mission, const QList<MissionBien>& missionBiens);
  void showVisit(const Mission& mission);
  // Names the folders kept beside the mission's from before a received transfer, with a way to them.
  void showKeptBeforeTransfer(const QString& dossierPath);
  void showBiens(const QList<MissionBien>& missionBiens, const RowMap<Bien>& biens);
  void showSignature(const std::optional<QString>& uri);
  QWidget* buildBottomBar();

  // A label and its value; the row is hidden while it has nothing to show.
  struct InfoRow {
    QWidget* row = nullptr;
    QLabel* value = nullptr;
    void show(const std::optional<QString>& text) const;
  };

  ProviderScope& scope_;
  std::shared_ptr<MissionNavigation> nav_;
  QString missionId_;
  DatePicker datePicker_;
  QTimer ticker_;
  QScrollArea* scroll_ = nullptr;
  InPlaceContent page_;
  // The text shown instead of the mission, empty while the mission is shown.
  QString shownInstead_;
  QWidget* bottomBar_ = nullptr;
  RefreshWhenShown* refresh_ = nullptr;
  // The mission's own client and properties, never the whole tables.
  std::shared_ptr<DriftDb> db_;
  QString watchedClient_;
  QStringList watchedBiens_;
  std::unique_ptr<LiveQuery<RowMap<Client>>> clientRow_;
  std::unique_ptr<LiveQuery<RowMap<Bien>>> bienRows_;
  int builds_ = 0;
  // The widgets that show values; they belong to the page made last.
  QPointer<QLabel> timerLabel_;
  QLabel* reference_ = nullptr;
  StatusBadge* statut_ = nullptr;
  QToolButton* pause_ = nullptr;
  QPushButton* visit_ = nullptr;
  std::optional<bool> visitRunning_;
  QLabel* visitDate_ = nullptr;
  InfoRow client_, donneurOrdre_, rdv_, diagnostiqueur_;
  QLabel* biensTitle_ = nullptr;
  QLabel* noBiens_ = nullptr;
  std::unique_ptr<KeyedWidgets> biens_;
  QLabel* signatureThumb_ = nullptr;
  std::optional<QString> shownSignature_;
  QPushButton* sign_ = nullptr;
  QLabel* notes_ = nullptr;
  DevisCard* devisCard_ = nullptr;
  // Says that an earlier version's dossier of the mission is kept beside the one it uses.
  QPointer<InfoBanner> keptDossier_;
  // The folders this device had of the mission before a received transfer replaced them.
  QPointer<QWidget> keptBeforeTransfer_;
  QVBoxLayout* headerColumn_ = nullptr;
};
