#pragma once

#include <QDate>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "data/db/written_rows.h"
#include "shared/number_field.h"
#include "shared/page_scaffold.h"
#include "features/missions/mission_form_controller.h"
#include "features/missions/mission_navigation.h"

class DevisCard;
class EditSession;
class ClientChoices;
class RefreshWhenShown;
class ProviderScope;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// Creates or edits a mission. A new mission is made by its buttons only ("Enregistrer",
// "Enregistrer et ouvrir", or the property selector after asking); a stored one saves
// every change 1.5 s later, and leaving the page saves what is pending.
class MissionFormScreen : public PageScaffold {
  Q_OBJECT
 public:
  using DatePicker = std::function<void(QWidget* parent, const QDate& initial, std::function<void(const QDate&)> picked)>;
  // Opens a picker over parent; picked runs with the hour it keeps, if any.
  using TimePicker =
      std::function<void(QWidget* parent, const QTime& initial, std::function<void(const QTime&)> picked)>;

  MissionFormScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, std::optional<QString> missionId,
                    std::optional<QString> clientId = std::nullopt, std::optional<QString> bienId = std::nullopt,
                    std::unique_ptr<SaveTimer> timer = std::make_unique<QtSaveTimer>(), QWidget* parent = nullptr);
  ~MissionFormScreen() override;

  MissionFormController* controller() const { return controller_.get(); }
  void setDatePicker(DatePicker picker) { datePicker_ = std::move(picker); }
  void setTimePicker(TimePicker picker) { timePicker_ = std::move(picker); }

  QComboBox* clientCombo() const { return client_; }
  QComboBox* diagnostiqueurCombo() const { return diagnostiqueur_; }
  QComboBox* statutCombo() const { return statut_; }
  QPlainTextEdit* notesEdit() const { return notes_; }
  QLineEdit* tvaField() const { return tva_->lineEdit(); }
  QLineEdit* dureeField() const { return duree_->lineEdit(); }
  QLineEdit* donneurField() const { return donneur_; }
  QLineEdit* bonCommandeField() const { return bonCommande_; }
  QLineEdit* referenceField() const { return referenceEdit_; }
  QPushButton* referenceButton() const { return referenceButton_; }
  QLabel* savingLabel() const { return saving_; }
  DevisCard* devisCard() const { return devis_; }
  QWidget* biensCard() const { return biensBox_; }
  QPushButton* button(const QString& text) const;

  // The app bar's close: save, then leave (asks before dropping a new mission typed).
  void close();

  // What the form did to follow the rows it offers, for tests.
  struct ChoiceCounts {
    int clientResets = 0;    // the (shared) client list made whole
    int clientPuts = 0;      // clients put into it one by one
    int profileResets = 0;   // the diagnostician list made again
    int bienTiles = 0;       // the property tiles made again
    int devis = 0;           // the quote shown again
  };
  ChoiceCounts choiceCounts() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVBoxLayout* addCard(QVBoxLayout* column, const QString& title, const QString& icon, QLabel** titleLabel = nullptr);
  void refresh();
  // Shown again with nothing left to store: the stored mission, as a form opened anew shows it.
  void reopen();
  void refreshChoices();
  // Brings the choice lists and what shows the chosen rows up to the writes noted.
  void followChoices();
  void resetProfileChoices();
  void refreshBiens();
  void refreshDevis();
  void showMessage(const QString& text);
  bool saveAndReport();
  void openSelector();
  MissionFormSources sources();

  ProviderScope& scope_;
  std::shared_ptr<MissionNavigation> nav_;
  std::unique_ptr<MissionFormController> controller_;
  DatePicker datePicker_;
  TimePicker timePicker_;
  EditSession* session_ = nullptr;

  QLabel* saving_ = nullptr;
  QStackedWidget* referenceStack_ = nullptr;
  QPushButton* referenceButton_ = nullptr;
  QLineEdit* referenceEdit_ = nullptr;
  QComboBox* client_ = nullptr;
  QComboBox* diagnostiqueur_ = nullptr;
  QComboBox* statut_ = nullptr;
  QLineEdit* donneur_ = nullptr;
  QLineEdit* bonCommande_ = nullptr;
  QWidget* dateRow_ = nullptr;
  QLabel* dateText_ = nullptr;
  QList<QPushButton*> hourChips_;
  NumberField* duree_ = nullptr;
  QLabel* biensTitle_ = nullptr;
  QWidget* biensBox_ = nullptr;
  QVBoxLayout* biensLayout_ = nullptr;
  NumberField* tva_ = nullptr;
  DevisCard* devis_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  // Shared by the forms, it follows the clients written by itself.
  std::shared_ptr<ClientChoices> clientChoices_;
  // Writes not yet shown: the page follows them once shown.
  RefreshWhenShown* choicesRefresh_ = nullptr;
  WrittenRows clientsWritten_;
  WrittenRows biensWritten_;
  bool profilesWritten_ = false;
  bool tarifsWritten_ = false;
  // Raised when a property the mission names was written: its tiles are made again.
  int biensVersion_ = 0;
  QString biensShown_;
  bool shownBefore_ = false;
  int profileResets_ = 0;
  int bienTiles_ = 0;
  int devisShown_ = 0;
};
