#include "shared/inline_mic.h"

#include <QHideEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "shared/theme.h"
#include "platform/platform.h"
#include "platform/speech_recognizer.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"

namespace {

QPointer<InlineMic>& active() {
  static QPointer<InlineMic> mic;
  return mic;
}

InlineMic::TextAccess accessOf(QLineEdit* field) {
  return {[field] { return field->text(); },
          [field](const QString& text) {
            field->setText(text);
            field->setCursorPosition(int(text.size()));
          }};
}

InlineMic::TextAccess accessOf(QPlainTextEdit* field) {
  return {[field] { return field->toPlainText(); },
          [field](const QString& text) {
            field->setPlainText(text);
            field->moveCursor(QTextCursor::End);
          }};
}

}  // namespace

InlineMic::InlineMic(QLineEdit* field, Changed onChanged, QWidget* parent)
    : InlineMic(accessOf(field), std::move(onChanged), parent) {}

InlineMic::InlineMic(QPlainTextEdit* field, Changed onChanged, QWidget* parent)
    : InlineMic(accessOf(field), std::move(onChanged), parent) {}

InlineMic::InlineMic(TextAccess access, Changed onChanged, QWidget* parent)
    : QToolButton(parent), access_(std::move(access)), onChanged_(std::move(onChanged)) {
  setObjectName("inlineMic");
  setIconSize(QSize(20, 20));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setListening(false);
  connect(this, &QToolButton::clicked, this, &InlineMic::toggle);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &InlineMic::applyTheme);
}

InlineMic::~InlineMic() {
  if (active() == this) {
    Platform::speechRecognizer().stop();
    active() = nullptr;
  }
}

InlineMic* InlineMic::activeDictation() { return active(); }

void InlineMic::hideEvent(QHideEvent* event) {
  QToolButton::hideEvent(event);
  // A window minimised is not left.
  if (listening_ && !event->spontaneous()) toggle();
}

void InlineMic::setListening(bool listening) {
  listening_ = listening;
  setToolTip(listening ? "Arrêter la dictée" : "Dicter");
  setAccessibleName(toolTip());
  applyTheme();
}

void InlineMic::applyTheme() {
  const AppTheme& t = appTheme();
  setIcon(listening_ ? MaterialIcons::icon("stop", 20, t.semantic.danger)
                     : MaterialIcons::icon("mic", 20, t.scheme.onSurfaceVariant));
}

void InlineMic::toggle() {
  SpeechRecognizer& recognizer = Platform::speechRecognizer();
  if (listening_) {
    // A press while the recogniser gets ready only cancels the start.
    if (!preparing_) recognizer.stop();
    reset();
    active() = nullptr;
    return;
  }
  if (InlineMic* other = active(); other && other != this) {
    recognizer.stop();
    other->reset();
  }
  active() = this;
  preparing_ = true;
  setListening(true);
  const QPointer<InlineMic> self(this);
  recognizer.prepare(
      [self](const QString& status) {
        if (self && !self->preparing_ && (status == "done" || status == "notListening")) self->setListening(false);
      },
      [self](const QString& code, bool permanent) {
        if (!self || !permanent) return;
        SnackBar::showMessage(self, speechErrorMessage(code));
      },
      [self](const QString& error) {
        if (!self || !self->preparing_) return;
        self->preparing_ = false;
        if (!error.isEmpty()) {
          self->reset();
          if (active() == self) active() = nullptr;
          SnackBar::showMessage(self, error == "error_unavailable" ? QString(kUnavailable) : speechErrorMessage(error));
          return;
        }
        self->baseText_ = self->access_.get();
        Platform::speechRecognizer().listen(SpeechListenOptions{}, [self](const QString& words, bool) {
          if (self) self->onResult(words);
        });
      });
}

void InlineMic::reset() {
  preparing_ = false;
  setListening(false);
}

void InlineMic::onResult(const QString& words) {
  const QString separator = (baseText_.isEmpty() || baseText_.back().isSpace()) ? QString() : QString(" ");
  const QString text = baseText_ + separator + words;
  access_.set(text);
  if (onChanged_) onChanged_(text);
}
