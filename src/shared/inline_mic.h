#pragma once

#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

// A microphone button attached to a text field: French dictation appended to the
// text already there. Only one dictation runs at a time in the whole application.
class InlineMic : public QToolButton {
  Q_OBJECT
 public:
  // How the button reads and writes the text of its field.
  struct TextAccess {
    std::function<QString()> get;
    // Replaces the text and puts the cursor at its end.
    std::function<void(const QString&)> set;
  };
  using Changed = std::function<void(const QString& text)>;

  InlineMic(QLineEdit* field, Changed onChanged = {}, QWidget* parent = nullptr);
  InlineMic(QPlainTextEdit* field, Changed onChanged = {}, QWidget* parent = nullptr);
  InlineMic(TextAccess access, Changed onChanged = {}, QWidget* parent = nullptr);
  ~InlineMic() override;

  static constexpr const char* kUnavailable =
      "Dictée indisponible — vérifiez les autorisations micro/reconnaissance vocale.";

  // Also while the recogniser gets ready after a press.
  bool isListening() const { return listening_; }
  // The button that is listening or last listened, or null.
  static InlineMic* activeDictation();

  void toggle();

 protected:
  // Leaving the screen ends the dictation; what was said still lands in the field.
  void hideEvent(QHideEvent* event) override;

 private:
  void setListening(bool listening);
  // Neither listening nor waiting for the recogniser.
  void reset();
  void onResult(const QString& words);
  void applyTheme();

  TextAccess access_;
  Changed onChanged_;
  bool listening_ = false;
  bool preparing_ = false;  // pressed, the recogniser not ready yet
  QString baseText_;
};
