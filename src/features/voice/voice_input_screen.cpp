/*
 * Takes a room description by dictation or keyboard and hands it to the AI service for analysis.
 * The editor holds the working text: dictated words reach it through DictationSpots, typed ones
 * directly, and the label shown outside editing is refilled from it. Slots and callbacks change a
 * few flags, then call refresh, which derives the look of the widgets from them. A microphone
 * press runs toggleListen, then startListening once the recogniser is ready. A successful analysis
 * stores the text and opens the preview route with the rooms found.
 */
#include "features/voice/voice_input_screen.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/async_value.h"
#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "shared/edit_session.h"
#include "shared/navigation/screen_registry.h"
#include "features/voice/voice_providers.h"
#include "platform/platform.h"
#include "platform/speech_recognizer.h"
#include "services/ai_service.h"
#include "shared/alert_dialog.h"
#include "shared/dictation_spots.h"
#include "shared/info_banner.h"
#include "shared/json_variant.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/theme.h"

namespace {

// The round microphone button: primary at rest, red while it listens.
const AppStyleRules micRules([](const AppTheme& theme) {
  // The 44px radius is half the 88 pixel side set in the constructor, which makes the square
  // button a circle. The selectors depend on the object names and on the "listening" property that
  // refresh keeps up to date.
  return QStringLiteral(
             "#voiceInputScreen QToolButton#micDictee { background: %1; border: none; border-radius: 44px; }\n"
             "#voiceInputScreen QToolButton#micDictee[listening=\"true\"] { background: %2; }")
      .arg(theme.scheme.primary.name(), theme.semantic.danger.name());
});

// Accepts both separators and any case: "fr-CA" becomes "fr_ca" and passes on its first two
// letters.
bool isFrench(const QString& localeId) {
  const QString id = QString(localeId).replace('-', '_').toLower();
  return id == "fr_fr" || id.startsWith("fr");
}

QString withoutException(QString text) {
  // Cuts the first marker wherever it stands, 11 characters with its colon and space: "Exception:
  // délai dépassé" becomes "délai dépassé". Text without the marker comes back unchanged.
  const qsizetype at = text.indexOf("Exception: ");
  if (at >= 0) text.remove(at, 11);
  return text;
}

}  // namespace

VoiceInputScreen::VoiceInputScreen(ProviderScope& scope, QString missionId, QWidget* parent)
    : PageScaffold("Dictée vocale", parent), scope_(scope), missionId_(std::move(missionId)) {
  setObjectName("voiceInputScreen");
  clearAction_ = addAction("delete_sweep", "Tout effacer");
  clearAction_->setObjectName("toutEffacer");
  connect(clearAction_, &QToolButton::clicked, this, &VoiceInputScreen::clearAll);

  auto* body = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(16);
  col->addWidget(new InfoBanner("Décrivez les pièces du bien : nom, niveau, revêtements, menuiseries, équipements... "
                                "L'IA extraira automatiquement les pièces et leurs descriptifs."));
  configRow_ = new QWidget;
  auto* configRow = new QHBoxLayout(configRow_);
  configRow->setContentsMargins(0, 0, 0, 0);
  configRow->setSpacing(6);
  configRow->addStretch(1);
  configIcon_ = new QLabel;
  configRow->addWidget(configIcon_);
  configLine_ = new QLabel;
  configLine_->setObjectName("fournisseurIa");
  configLine_->setProperty("textStyle", "bodySmall");
  configRow->addWidget(configLine_);
  configRow->addStretch(1);
  col->addWidget(configRow_);

  mic_ = new QToolButton;
  mic_->setObjectName("micDictee");
  mic_->setFixedSize(88, 88);
  mic_->setIconSize(QSize(40, 40));
  mic_->setCursor(Qt::PointingHandCursor);
  mic_->setAccessibleName("Microphone");
  connect(mic_, &QToolButton::clicked, this, &VoiceInputScreen::toggleListen);
  col->addWidget(mic_, 0, Qt::AlignHCenter);
  status_ = new QLabel;
  status_->setObjectName("statutDictee");
  status_->setAlignment(Qt::AlignCenter);
  col->addWidget(status_);
  errorBanner_ = new InfoBanner({}, BannerKind::warning);
  errorBanner_->setObjectName("erreurDictee");
  col->addWidget(errorBanner_);

  modifier_ = new QPushButton;
  modifier_->setObjectName("modifierTranscription");
  modifier_->setProperty("variant", "text");
  connect(modifier_, &QPushButton::clicked, this, [this] { setEditing(!editing_); });
  col->addWidget(new SectionHeader("Transcription", {modifier_}));
  editor_ = new QPlainTextEdit;
  editor_->setObjectName("transcription");
  editor_->setPlaceholderText("Saisissez ou corrigez le texte ici...");
  spots_ = new DictationSpots(editor_, this);
  // Caps the editor at about eight lines of its font, plus 24 pixels for frame and margins; longer
  // text scrolls inside it.
  editor_->setMaximumHeight(QFontMetrics(editor_->font()).lineSpacing() * 8 + 24);
  connect(editor_, &QPlainTextEdit::textChanged, this, &VoiceInputScreen::refresh);
  // What is dictated or typed is kept nowhere until it is sent for analysis: every way out
  // asks before it is dropped.
  edits_ = new EditSession(this);
  edits_->begin(true);
  // Blank text counts as nothing to lose, so erasing everything, by hand or through clearAll, also
  // ends the pending edit. One visible character marks the session changed again.
  connect(editor_, &QPlainTextEdit::textChanged, edits_, [this] {
    if (transcript().trimmed().isEmpty()) edits_->revert();
    else edits_->changed();
  });
  col->addWidget(editor_);
  display_ = new QLabel;
  display_->setObjectName("transcriptionTexte");
  display_->setProperty("card", true);
  display_->setWordWrap(true);
  display_->setMinimumHeight(120);
  display_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  display_->setMargin(14);
  display_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(display_);
  notConfigured_ = new InfoBanner("Aucun fournisseur IA configuré. Allez dans Réglages → Intelligence Artificielle.",
                                  BannerKind::warning);
  notConfigured_->setObjectName("iaNonConfiguree");
  col->addWidget(notConfigured_);
  analyserButton_ = new QPushButton;
  analyserButton_->setObjectName("analyser");
  analyserButton_->setProperty("variant", "filled");
  analyserButton_->setMinimumHeight(48);
  connect(analyserButton_, &QPushButton::clicked, this, &VoiceInputScreen::analyser);
  col->addWidget(analyserButton_);
  col->addStretch(1);
  setBody(body, true);

  // The settings screen replaces the configuration after each save.
  connect(&scope_, &ProviderScope::changed, this, [this](const QString& key) {
    if (key == aiConfigProvider.name) watchConfig();
  });
  // Must come after the widgets are built, because it ends in refresh, which uses nearly all of
  // them through their member pointers.
  watchConfig();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &VoiceInputScreen::refresh);
}

VoiceInputScreen::~VoiceInputScreen() {
  // The recogniser is reached through Platform and outlives this screen, so a running dictation
  // has to be stopped here. initialized_ is set only after a successful preparation; before that
  // there is no dictation of ours to stop.
  if (initialized_) Platform::speechRecognizer().stop();
}

void VoiceInputScreen::watchConfig() {
  // The provider may now return a different object, so the watch on the previous one is dropped
  // first; otherwise each save would add one more connection to refresh. On the first call the
  // connection is empty and disconnect does nothing.
  disconnect(configWatch_);
  configWatch_ = connect(scope_.read(aiConfigProvider).get(), &AsyncValueBase::changed, this, &VoiceInputScreen::refresh);
  refresh();
}

// The editor keeps its text while hidden, so this is valid in both modes.
QString VoiceInputScreen::transcript() const { return editor_->toPlainText(); }

// Starts or stops depending on listening_, which is already true during preparation. A start only
// asks the recogniser to get ready; the microphone is opened later by startListening, from the
// third callback.
void VoiceInputScreen::toggleListen() {
  SpeechRecognizer& recognizer = Platform::speechRecognizer();
  if (listening_) {
    // A press while the recogniser gets ready only cancels the start.
    if (!preparing_) recognizer.stop();
    preparing_ = false;
    listening_ = false;
    refresh();
    return;
  }
  error_.reset();
  preparing_ = true;
  listening_ = true;
  refresh();
  // The callbacks can arrive after the screen is destroyed. The QPointer then reads null, and each
  // of them tests it before touching a member.
  const QPointer<VoiceInputScreen> self(this);
  recognizer.prepare(
      [self](const QString& status) {
        // Only the two statuses that end a dictation matter. During preparation they are ignored,
        // so that a "done" left from an earlier session does not switch off the press just made.
        if (!self || self->preparing_ || (status != "done" && status != "notListening")) return;
        self->listening_ = false;
        self->refresh();
      },
      [self](const QString& code, bool permanent) {
        if (!self) return;
        // A pause the recogniser listens through is no failure; one that ends it says so.
        if (!permanent && (code == "error_speech_timeout" || code == "error_no_match"))
          self->error_.reset();
        else
          self->error_ = speechErrorMessage(code);
        // An error does not always end the session, so the recogniser is asked whether it still
        // listens. During preparation the button stays on, since the ready callback has yet to
        // decide.
        self->listening_ = self->preparing_ || Platform::speechRecognizer().isListening();
        self->refresh();
      },
      [self](const QString& error) {
        // A second press clears preparing_, so a ready answer that comes after the cancellation
        // ends here and the microphone stays closed.
        if (!self || !self->preparing_) return;
        self->preparing_ = false;
        self->startListening(error);
      });
}

// Second half of a start, run once preparation has answered; an empty error means the recogniser
// is ready. listening_ is already true on entry, so each path that fails must set it back to false
// before refresh.
void VoiceInputScreen::startListening(const QString& error) {
  SpeechRecognizer& recognizer = Platform::speechRecognizer();
  if (!error.isEmpty()) {
    listening_ = false;
    error_ = speechErrorMessage(error);
    refresh();
    return;
  }
  // The locale is chosen once and kept for later dictations. French of France wins wherever it
  // stands in the list, otherwise the first French locale is taken: "en_US, fr_CA, fr-FR" gives
  // "fr-FR", and "en_US, fr_CA" gives "fr_CA". The identifier is kept in the recogniser's own
  // spelling. With no French locale the choice stays unset, an empty string is passed to the
  // options, and the next start searches again.
  if (!localeId_) {
    QList<SpeechLocale> french;
    for (const SpeechLocale& locale : recognizer.locales())
      if (isFrench(locale.localeId)) french << locale;
    for (const SpeechLocale& locale : french)
      if (QString(locale.localeId).replace('-', '_').toLower() == "fr_fr") localeId_ = locale.localeId;
    if (!localeId_ && !french.isEmpty()) localeId_ = french.first().localeId;
  }
  // From here on the destructor and analyser may stop the recogniser.
  initialized_ = true;
  // Each dictation keeps its own place: a late answer to an earlier one lands beside
  // this one's words and beside what is typed meanwhile.
  const int spot = spots_->start();
  const QPointer<VoiceInputScreen> self(this);
  recognizer.listen(dictationListenOptions(localeId_.value_or(QString())),
                    [self, spot](const QString& words, bool final) {
                      if (self) self->spots_->place(spot, words, final);
                    });
  // listen reports no result of its own here, so the state is read back. The general message is
  // used only when the error callback has not already stored a more precise one.
  if (!recognizer.isListening()) {
    listening_ = false;
    if (!error_)
      error_ = "L'écoute n'a pas démarré — réessayez, ou utilisez « Modifier » pour saisir au clavier.";
  }
  refresh();
}

void VoiceInputScreen::clearAll() {
  // Clearing emits textChanged when there was text, and that signal refreshes the screen and
  // reverts the edit session; nothing else needs to be called here.
  editor_->clear();
}

void VoiceInputScreen::setEditing(bool editing) {
  editing_ = editing;
  // The refresh comes first so that the editor is visible when it takes the focus.
  refresh();
  if (editing_) editor_->setFocus();
}

// Sends the trimmed text to the AI service and handles the answer in a callback. The checks come
// before any state changes, so a refused call leaves a running dictation alone. analysing_ keeps
// the button disabled until the answer arrives, which prevents a second request from it.
void VoiceInputScreen::analyser() {
  const QString text = transcript().trimmed();
  if (text.isEmpty()) {
    showAlert(this, "Texte vide", "Dictez ou saisissez une description avant d'envoyer.");
    return;
  }
  auto configValue = scope_.read(aiConfigProvider);
  // The button is disabled until the configuration has loaded, but this method is public and can
  // be called earlier; it then does nothing.
  if (!configValue->hasValue()) return;
  if (initialized_) Platform::speechRecognizer().stop();
  listening_ = false;
  analysing_ = true;
  refresh();
  const QPointer<VoiceInputScreen> self(this);
  scope_.read(aiServiceProvider)
      ->parseRoomsFromText(configValue->value(), text, this,
                           [self, text](const QList<Json>& rooms, const std::optional<QString>& error) {
                             // analysing_ is cleared before the outcome is examined, so an error
                             // or an empty result leaves the button ready for another try with the
                             // text still in the editor.
                             if (!self) return;
                             self->analysing_ = false;
                             self->refresh();
                             if (error) {
                               showAlert(self, "Erreur IA", withoutException(*error));
                               return;
                             }
                             if (rooms.isEmpty()) {
                               showAlert(self, "Aucune pièce détectée",
                                         "L'IA n'a pas pu identifier de pièces dans votre description. Essayez de "
                                         "reformuler.");
                               return;
                             }
                             // Stores the text captured when the request was sent, not what the
                             // editor holds now. An error or an empty result returns earlier and
                             // leaves the previous value in place.
                             self->scope_.read(lastVoiceTranscriptProvider)->setValue(text);
                             // Kept as the last dictation: the rooms found are now the input.
                             self->edits_->revert();
                             // The router carries its argument as a QVariant, so the rooms are
                             // converted here and turned back into JSON by the route that builds
                             // the preview.
                             QVariantList pieces;
                             for (const Json& room : rooms) pieces << variantFromJson(room);
                             Router* router = Router::of(self);
                             if (!router) return;
                             router->push("/missions/" + self->missionId_ + "/mesurage/dictee/apercu", pieces, self,
                                          [self](const QVariant&) {
                                            if (self) {
                                              if (Router* r = Router::of(self)) r->pop(self);
                                            }
                                          });
                           });
}

// Brings the widgets in line with the flags, the text, the configuration and the theme. It keeps
// no state of its own, so it can be called again after any change; code that changes a flag must
// call it for the change to show.
void VoiceInputScreen::refresh() {
  const AppTheme& theme = AppThemeController::instance().theme();
  auto config = scope_.read(aiConfigProvider);
  const bool loaded = config->hasValue();
  // The order matters: value is read only once hasValue is true. A configuration still loading is
  // neither configured nor reported as missing: the button is disabled and the warning stays
  // hidden.
  const bool configured = loaded && config->value().isConfigured();
  const QString text = transcript();

  clearAction_->setVisible(!text.isEmpty());
  configRow_->setVisible(loaded);
  if (loaded) {
    const bool shared = config->value().provider == "tarvelinko";
    configIcon_->setPixmap(MaterialIcons::pixmap(shared ? "cloud" : "key", 16, theme.scheme.onSurfaceVariant));
    configLine_->setText(config->value().label());
  }

  const QColor micColour = listening_ ? theme.semantic.danger : theme.scheme.primary;
  mic_->setIcon(MaterialIcons::icon(listening_ ? "stop" : "mic", 40, Qt::white));
  // Qt does not re-evaluate a style sheet selector when a dynamic property changes, so the button
  // is unpolished and polished again to take its new colour. This is done only on a real change,
  // and only if the button was already polished; otherwise the first polish reads the property
  // anyway.
  if (mic_->property("listening").toBool() != listening_) {
    mic_->setProperty("listening", listening_);
    if (mic_->testAttribute(Qt::WA_WState_Polished)) {
      mic_->style()->unpolish(mic_);
      mic_->style()->polish(mic_);
    }
  }
  if (listening_) {
    // A new effect is made at each refresh, so it follows the theme colour. setGraphicsEffect
    // deletes the previous one, so they do not pile up.
    auto* glow = new QGraphicsDropShadowEffect(mic_);
    glow->setBlurRadius(28);
    glow->setOffset(0, 0);
    QColor halo = micColour;
    halo.setAlpha(140);
    glow->setColor(halo);
    mic_->setGraphicsEffect(glow);
  } else {
    mic_->setGraphicsEffect(nullptr);
  }
  status_->setText(listening_           ? "Écoute en cours… Appuyez pour arrêter"
                   : !text.isEmpty()    ? "Appuyez pour compléter"
                                        : "Appuyez pour commencer la dictée");
  errorBanner_->setVisible(error_.has_value());
  if (error_) errorBanner_->setText(*error_);

  modifier_->setText(editing_ ? "Terminé" : "Modifier");
  editor_->setVisible(editing_);
  display_->setVisible(!editing_);
  display_->setText(text.isEmpty() ? "Le texte dicté apparaîtra ici..." : text);
  display_->setEnabled(!text.isEmpty());

  notConfigured_->setVisible(loaded && !configured);
  analyserButton_->setText(analysing_ ? "Analyse en cours..." : "Analyser avec l'IA");
  analyserButton_->setEnabled(!analysing_ && configured);
}
