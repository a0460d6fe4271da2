/*
 * A button that dictates speech into a one-line or multi-line field through the platform's
 * recogniser. toggle claims the shared active() slot, prepares the recogniser, then listens; each
 * result goes to the field's DictationSpots, then to onChanged_. listening_ is set from the press
 * on, and preparing_ marks the wait before listen. Callbacks can arrive after the button or its
 * field is gone, so they check guarded pointers first.
 */
#include "shared/inline_mic.h"

#include <QHideEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "shared/dictation_spots.h"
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

}  // namespace

InlineMic::InlineMic(QLineEdit* field, Changed onChanged, QWidget* parent) : InlineMic(onChanged, parent) {
  line_ = field;
  spots_ = new DictationSpots(field, this);
}

InlineMic::InlineMic(QPlainTextEdit* field, Changed onChanged, QWidget* parent) : InlineMic(onChanged, parent) {
  multi_ = field;
  spots_ = new DictationSpots(field, this);
}

InlineMic::InlineMic(Changed onChanged, QWidget* parent) : QToolButton(parent), onChanged_(std::move(onChanged)) {
  setObjectName("inlineMic");
  setIconSize(QSize(20, 20));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // Besides the flag, this sets the first icon, tooltip and accessible name.
  setListening(false);
  connect(this, &QToolButton::clicked, this, &InlineMic::toggle);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &InlineMic::applyTheme);
}

InlineMic::~InlineMic() {
  // The guarded pointer is cleared only by the base class destructors, so it still equals this
  // here.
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

// Stops this button's dictation when it is on; otherwise takes the recogniser over from any other
// button and starts.
void InlineMic::toggle() {
  SpeechRecognizer& recognizer = Platform::speechRecognizer();
  if (listening_) {
    // A press while the recogniser gets ready only cancels the start.
    if (!preparing_) recognizer.stop();
    reset();
    active() = nullptr;
    return;
  }
  // reset clears the other button's preparing_, so a ready answer still on its way to it returns
  // without listening.
  if (InlineMic* other = active(); other && other != this) {
    recognizer.stop();
    other->reset();
  }
  active() = this;
  // Set before prepare, because the ready callback acts only while this is true, even if it is
  // called at once.
  preparing_ = true;
  setListening(true);
  const QPointer<InlineMic> self(this);
  recognizer.prepare(
      [self](const QString& status) {
        // A status that comes during preparation is ignored, so the end of an earlier session does
        // not switch off a start under way. active() is left alone: activeDictation also names the
        // button that last listened.
        if (self && !self->preparing_ && (status == "done" || status == "notListening")) self->setListening(false);
      },
      [self](const QString& code, bool permanent) {
        if (!self || !permanent) return;
        SnackBar::showMessage(self, speechErrorMessage(code));
      },
      [self](const QString& error) {
        // If a second press or another button has cleared preparing_ meanwhile, the ready answer
        // ends here.
        if (!self || !self->preparing_) return;
        self->preparing_ = false;
        if (!error.isEmpty()) {
          self->reset();
          if (active() == self) active() = nullptr;
          SnackBar::showMessage(self, error == "error_unavailable" ? QString(kUnavailable) : speechErrorMessage(error));
          return;
        }
        // The field was destroyed while the recogniser got ready: there is nowhere to put words,
        // so listening never starts.
        if (!self->line_ && !self->multi_) return self->reset();
        // Each dictation keeps its own place: a late answer to an earlier one lands
        // beside this one's words, not over them.
        const int spot = self->spots_->start();
        Platform::speechRecognizer().listen(SpeechListenOptions{}, [self, spot](const QString& words, bool final) {
          if (!self) return;
          if (!self->line_ && !self->multi_) return;
          self->spots_->place(spot, words, final);
          // The callback receives the field's whole text, not just the words heard.
          if (self->onChanged_) self->onChanged_(self->line_ ? self->line_->text() : self->multi_->toPlainText());
        });
      });
}

// Touches neither the recogniser nor active(); toggle sees to both around its calls.
void InlineMic::reset() {
  preparing_ = false;
  setListening(false);
}
