#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "shared/json.h"

class BottomSheet;
class CrepRepository;
class InfoBanner;
class ProviderScope;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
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

  // A unit the assistant described, as it is stored: its class is 0 when every
  // measure it gives is below the threshold, else the assistant's.
  static UniteDiagCrep unitFrom(const Json& detected, const QString& pieceNom, int numUd);

 Q_SIGNALS:
  void closeRequested();

 private:
  // Listens once the recogniser is ready, or says why it cannot.
  void startListening(const QString& error);
  void onResult(const QString& words, bool final);
  void setTranscript(const QString& text);
  bool configured() const;
  void refresh();
  void buildResults();

  ProviderScope& scope_;
  const QString pieceNom_;
  std::shared_ptr<CrepRepository> repo_;

  bool listening_ = false;
  bool initialized_ = false;
  bool preparing_ = false;  // pressed, the recogniser not ready yet
  bool editing_ = false;
  bool analysing_ = false;
  QString confirmed_;
  QString partial_;
  QString localeId_;
  std::optional<QString> error_;
  std::optional<QList<Json>> detected_;

  QWidget* inputBox_;
  QWidget* resultBox_;
  QVBoxLayout* resultCol_;
  QToolButton* mic_;
  QLabel* status_;
  InfoBanner* errorBanner_;
  QPushButton* modifier_;
  QPlainTextEdit* editor_;
  QLabel* transcriptLabel_;
  InfoBanner* notConfigured_;
  QPushButton* analyserButton_;
};

// Opens the sheet over context; onClosed runs when it closes, however it closes.
BottomSheet* showCrepVoiceSheet(QWidget* context, ProviderScope& scope, const QString& pieceNom,
                                std::shared_ptr<CrepRepository> repo, std::function<void()> onClosed = {});
