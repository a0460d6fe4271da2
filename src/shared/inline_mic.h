#pragma once

#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>

class DictationSpots;
class QLineEdit;
class QPlainTextEdit;

// A microphone button attached to a text field: French dictation put at the field's
// cursor, beside what is typed meanwhile. Only one dictation listens at a time in the
// whole application; the answer to an earlier one still lands in its field.
class InlineMic : public QToolButton {
  Q_OBJECT
 public:
  using Changed = std::function<void(const QString& text)>;

  InlineMic(QLineEdit* field, Changed onChanged = {}, QWidget* parent = nullptr);
  InlineMic(QPlainTextEdit* field, Changed onChanged = {}, QWidget* parent = nullptr);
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
  InlineMic(Changed onChanged, QWidget* parent);
  void setListening(bool listening);
  // Neither listening nor waiting for the recogniser.
  void reset();
  void applyTheme();

  QPointer<QLineEdit> line_;
  QPointer<QPlainTextEdit> multi_;
  DictationSpots* spots_ = nullptr;
  Changed onChanged_;
  bool listening_ = false;
  bool preparing_ = false;  // pressed, the recogniser not ready yet
};
