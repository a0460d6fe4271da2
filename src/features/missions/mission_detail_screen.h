#pragma once

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/mission_navigation.h"

class DevisCard;
struct MissionBien;
class ProviderScope;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RefreshWhenShown;

// The home of one mission: header, visit timer and field visit, visit date,
// client and appointment, properties, signature, history, quote and printing,
// and the bar to delete, close, import, export and edit.
class MissionDetailScreen : public PageScaffold {
  Q_OBJECT
 public:
  using DatePicker = std::function<std::optional<QDate>(QWidget* parent, const QDate& initial)>;

  MissionDetailScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, const QString& missionId,
                      QWidget* parent = nullptr);

  const QString& missionId() const { return missionId_; }
  void setDatePicker(DatePicker picker) { datePicker_ = std::move(picker); }
  QLabel* timerLabel() const { return timerLabel_; }
  QPushButton* button(const QString& text) const;
  QToolButton* toolButton(const QString& tooltip) const;
  QWidget* content() const { return content_; }
  // How many times the page was made, for tests: a client or property write patches it.
  int buildCount() const { return builds_; }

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

 private:
  void rebuild();
  // The client and property texts shown, and the quote they price, set again where they changed.
  void followClientAndBiens();
  void setDevisFor(const Mission& mission, const QList<MissionBien>& missionBiens, const Client* client);
  void refreshTimer();
  void showMessage(const QString& text);
  std::optional<Mission> current() const;
  void buildMission(QVBoxLayout* column, const Mission& mission);
  QWidget* buildBottomBar();

  ProviderScope& scope_;
  std::shared_ptr<MissionNavigation> nav_;
  QString missionId_;
  DatePicker datePicker_;
  QTimer ticker_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QPointer<QLabel> timerLabel_;
  QWidget* bottomBar_ = nullptr;
  RefreshWhenShown* refresh_ = nullptr;
  RefreshWhenShown* followPeople_ = nullptr;
  int builds_ = 0;
  // What the last build showed, to patch it: the mission, and the widgets that show
  // values of its client and properties.
  std::optional<Mission> built_;
  QPointer<QLabel> clientValue_;
  struct BienLine {
    QString bienId;
    QPointer<QLabel> title;
    QPointer<QLabel> address;
  };
  QList<BienLine> bienLines_;
  QPointer<DevisCard> devisCard_;
};
