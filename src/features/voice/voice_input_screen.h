#pragma once

#include <QString>

#include <optional>

#include "shared/page_scaffold.h"

class DictationSpots;
class EditSession;
class InfoBanner;
class ProviderScope;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The rooms of a mission's property described by voice or by typing; the assistant
// turns the description into rooms, which the preview screen then creates.
class VoiceInputScreen : public PageScaffold {
  Q_OBJECT
 public:
  VoiceInputScreen(ProviderScope& scope, QString missionId, QWidget* parent = nullptr);
  ~VoiceInputScreen() override;

  void toggleListen();
  void analyser();
  void clearAll();
  void setEditing(bool editing);

  QString transcript() const;
  std::optional<QString> error() const { return error_; }
  // Also while the recogniser gets ready after a press.
  bool isListening() const { return listening_; }
  bool isAnalysing() const { return analysing_; }

 private:
  // Listens once the recogniser is ready, or says why it cannot.
  void startListening(const QString& error);
  void refresh();
  void watchConfig();

  ProviderScope& scope_;
  const QString missionId_;

  bool listening_ = false;
  bool editing_ = false;
  bool analysing_ = false;
  bool initialized_ = false;
  bool preparing_ = false;  // pressed, the recogniser not ready yet
  std::optional<QString> localeId_;
  std::optional<QString> error_;
  QMetaObject::Connection configWatch_;

  QToolButton* clearAction_;
  QWidget* configRow_;
  QLabel* configIcon_;
  QLabel* configLine_;
  QToolButton* mic_;
  QLabel* status_;
  InfoBanner* errorBanner_;
  QPushButton* modifier_;
  QPlainTextEdit* editor_;
  DictationSpots* spots_;
  EditSession* edits_;
  QLabel* display_;
  InfoBanner* notConfigured_;
  QPushButton* analyserButton_;
};
