#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "shared/json.h"
#include "shared/keyed_widgets.h"

class BottomSheet;
class CrepRepository;
class DictationSpots;
class EditSession;
class InfoBanner;
class ProviderScope;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class SectionHeader;
struct UniteDiagCrep;

// The dictation sheet of a lead room: the components are dictated (or typed), the
// assistant turns the text into units, the kept ones are added to the room.
class CrepVoiceSheet : public QWidget {
  Q_OBJECT
 public:
  CrepVoiceSheet(ProviderScope& scope, QString pieceNom, std::shared_ptr<CrepRepository> repo,
                 QWidget* parent = nullptr);
  ~CrepVoiceSheet() override;

  void toggleListen();
  void analyser();
  // Adds the detected units to the room and closes the sheet.
  void confirm();
  void removeDetected(int index);
  void reprendre();

  QString transcript() const;
  std::optional<QString> error() const { return error_; }
  const std::optional<QList<Json>>& detected() const { return detected_; }
  bool isListening() const { return listening_; }
  // Whether units were added to the room.
  bool added() const { return added_; }

  // A unit the assistant described, as it is stored: its class is 0 when every
  // measure it gives is below the threshold, else the assistant's.
  static UniteDiagCrep unitFrom(const Json& detected, const QString& pieceNom, int numUd);

 Q_SIGNALS:
  // The detected units are about to be written.
  void storing();
  void closeRequested();

 private:
  // Listens once the recogniser is ready, or says why it cannot.
  void startListening(const QString& error);
  bool configured() const;
  // The text and the units found are input to lose, or nothing is.
  void followInput();
  void refresh();
  QWidget* makeResults();
  // Shows the detected units: a line is made for a new one, the lines of those removed go.
  void showResults();
  QWidget* detectedCard(const Json& unit, int key);

  ProviderScope& scope_;
  const QString pieceNom_;
  EditSession* edits_;
  std::shared_ptr<CrepRepository> repo_;

  bool listening_ = false;
  bool initialized_ = false;
  bool preparing_ = false;  // pressed, the recogniser not ready yet
  bool editing_ = false;
  bool analysing_ = false;
  QString localeId_;
  std::optional<QString> error_;
  std::optional<QList<Json>> detected_;
  // Each detected unit's key, parallel to detected_: its line is known by it.
  QList<int> detectedKeys_;
  int nextKey_ = 0;
  bool added_ = false;

  QWidget* inputBox_;
  QWidget* resultBox_;
  SectionHeader* resultHeader_;
  std::unique_ptr<KeyedWidgets> resultLines_;
  QPushButton* ajouter_;
  QToolButton* mic_;
  QLabel* status_;
  InfoBanner* errorBanner_;
  QPushButton* modifier_;
  QPlainTextEdit* editor_;
  DictationSpots* spots_;
  QLabel* transcriptLabel_;
  InfoBanner* notConfigured_;
  QPushButton* analyserButton_;
};

// Opens the sheet over context; onClosed runs when it closes, however it closes, told
// whether units were added.
BottomSheet* showCrepVoiceSheet(QWidget* context, ProviderScope& scope, const QString& pieceNom,
                                std::shared_ptr<CrepRepository> repo, std::function<void(bool added)> onClosed = {});
