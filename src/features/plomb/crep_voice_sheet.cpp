/*
 * Turns a spoken or typed description of a room into lead survey units through an AI service, and
 * stores them once confirmed. The text sits in editor_, filled by the recogniser's callbacks or by
 * hand; analyser sends it and the answer becomes detected_, whose presence swaps the input box for
 * the results box. confirm then numbers the units, writes them through the repository and asks to
 * be closed. Methods change fields, then call refresh, which redraws the widgets from them. Late
 * answers hold a QPointer to the sheet and do nothing once it is gone.
 */
#include "features/plomb/crep_voice_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "features/plomb/crep_page.h"
#include "features/plomb/crep_repository.h"
#include "features/shared/json_column_recovery.h"
#include "features/shared/survey_widgets.h"
#include "platform/platform.h"
#include "platform/speech_recognizer.h"
#include "services/ai_service.h"
#include "shared/bottom_sheet.h"
#include "platform/error_text.h"
#include "shared/dictation_spots.h"
#include "shared/edit_session.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/random.h"
#include "shared/section_header.h"
#include "shared/sheet_header.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

const QColor kViolet("#8E44AD");

// The selectors match the object names set in the constructor. The radius of 36 is half the
// button's fixed 72, which makes it a disc.
const AppStyleRules micRules([](const AppTheme&) {
  return QStringLiteral(
             "#crepVoiceSheet QToolButton#micDictee { background: %1; border: none; border-radius: 36px; }\n"
             "#crepVoiceSheet QToolButton#micDictee[listening=\"true\"] { background: @danger; }\n")
      .arg(kViolet.name());
});

// A missing key and a null both read as empty. The kind of the value is not checked: a number
// where a text was expected is taken in its text form.
QString textOf(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  return json::textForm(*it);
}

// An empty text counts as absent, so "" from the assistant becomes no value rather than an empty
// reason or degradation.
std::optional<QString> optTextOf(const Json& j, const char* key) {
  const QString t = textOf(j, key);
  return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// A number, or a text that reads as one with "," or "."; anything else is no measure.
std::optional<double> mesureOf(const Json& j, const char* key) {
  // The number 0.25 and the text "0,25" both give 0.25; a null or a boolean falls through to the
  // last return.
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return text_format::parseDecimal(json::qstr(it->get<std::string>()));
  return std::nullopt;
}

// A number loses its decimals, 2.0 giving 2; a missing class, or one sent as text, gives 0.
int classOf(const Json& j) {
  auto it = j.find("classement");
  return it != j.end() && it->is_number() ? int(it->get<double>()) : 0;
}

}  // namespace

CrepVoiceSheet::CrepVoiceSheet(ProviderScope& scope, QString pieceNom, std::shared_ptr<CrepRepository> repo,
                               QWidget* parent)
    : QWidget(parent), scope_(scope), pieceNom_(std::move(pieceNom)), repo_(std::move(repo)) {
  setObjectName("crepVoiceSheet");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 8, 20, 20);
  col->setSpacing(12);
  col->addWidget(new SheetHeader("auto_awesome", kViolet, "Dictée IA — CREP", pieceNom_));

  inputBox_ = new QWidget;
  auto* input = new QVBoxLayout(inputBox_);
  input->setContentsMargins(0, 0, 0, 0);
  input->setSpacing(12);
  mic_ = new QToolButton;
  mic_->setObjectName("micDictee");
  mic_->setFixedSize(72, 72);
  mic_->setIconSize(QSize(32, 32));
  mic_->setCursor(Qt::PointingHandCursor);
  connect(mic_, &QToolButton::clicked, this, &CrepVoiceSheet::toggleListen);
  input->addWidget(mic_, 0, Qt::AlignHCenter);
  status_ = crepLabel({}, 12);
  status_->setObjectName("statutDictee");
  status_->setAlignment(Qt::AlignCenter);
  input->addWidget(status_);
  input->addWidget(new InfoBanner("Décrivez les composants : « 6 murs plâtre peinture, sol béton sol souple, plafond "
                                  "plâtre, porte P1 bois, 2 fenêtres PVC »… L'IA créera les UDs avec les repères A-H."));
  errorBanner_ = new InfoBanner({}, BannerKind::warning);
  errorBanner_->setObjectName("erreurDictee");
  input->addWidget(errorBanner_);

  QVBoxLayout* cardCol = nullptr;
  QFrame* card = survey_widgets::card("transcriptionCard", &cardCol);
  modifier_ = new QPushButton;
  modifier_->setObjectName("modifierTranscription");
  modifier_->setProperty("variant", "text");
  connect(modifier_, &QPushButton::clicked, this, [this] {
    editing_ = !editing_;
    refresh();
    if (editing_) editor_->setFocus();
  });
  cardCol->addWidget(new SectionHeader("Transcription", {modifier_}));
  // What is dictated, typed or analysed is kept nowhere until its units are added: every
  // way out (Escape, the sheet dismissed, the page left) asks before it is dropped.
  edits_ = new EditSession(this);
  // Opened before textChanged is connected, because followInput reports to this session at each
  // change of the text.
  edits_->begin(true);
  editor_ = new QPlainTextEdit;
  editor_->setObjectName("transcription");
  editor_->setPlaceholderText("Saisissez ou corrigez le texte ici...");
  spots_ = new DictationSpots(editor_, this);
  editor_->setMinimumHeight(110);
  // The slot writes to transcriptLabel_, which is created further down: nothing may change the
  // editor's text before that.
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    transcriptLabel_->setText(transcript());
    followInput();
  });
  cardCol->addWidget(editor_);
  transcriptLabel_ = crepLabel({}, 14);
  transcriptLabel_->setObjectName("transcriptionTexte");
  transcriptLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  cardCol->addWidget(transcriptLabel_);
  input->addWidget(card);

  notConfigured_ = new InfoBanner("Aucun fournisseur IA configuré — Réglages → Intelligence Artificielle.",
                                  BannerKind::warning);
  notConfigured_->setObjectName("iaNonConfiguree");
  input->addWidget(notConfigured_);
  analyserButton_ = new QPushButton;
  analyserButton_->setObjectName("analyser");
  analyserButton_->setProperty("variant", "filled");
  connect(analyserButton_, &QPushButton::clicked, this, &CrepVoiceSheet::analyser);
  input->addWidget(analyserButton_);
  col->addWidget(inputBox_);

  // refresh reaches into both boxes, so makeResults has to set its header, lines and button before
  // the first refresh below.
  resultBox_ = makeResults();
  col->addWidget(resultBox_);
  col->addStretch(1);

  auto config = scope_.read(aiConfigProvider);
  // The settings may get their value after the sheet opens, or change while it is open; refresh
  // then enables or disables the analysis.
  connect(config.get(), &AsyncValueBase::changed, this, &CrepVoiceSheet::refresh);
  refresh();
}

CrepVoiceSheet::~CrepVoiceSheet() {
  // The recogniser is not owned by the sheet and would go on listening without it.
  if (listening_) Platform::speechRecognizer().stop();
}

QString CrepVoiceSheet::transcript() const { return editor_->toPlainText(); }

bool CrepVoiceSheet::configured() const {
  auto config = scope_.read(aiConfigProvider);
  return config->hasValue() && config->value().isConfigured();
}

// listening_ turns true at the press, before the recogniser is ready, so the button answers at
// once; preparing_ tells this waiting phase from real listening. Both are cleared by a second
// press, and the ready callback, finding preparing_ false, then starts nothing.
void CrepVoiceSheet::toggleListen() {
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
  const QPointer<CrepVoiceSheet> self(this);
  recognizer.prepare(
      [self](const QString& status) {
        // While preparing_ holds, an end status does not concern this dictation, which has not
        // started, and must not switch the button off.
        if (!self || self->preparing_ || (status != "done" && status != "notListening")) return;
        self->listening_ = false;
        self->refresh();
      },
      [self](const QString& code, bool permanent) {
        // A pause the recogniser listens through is no failure; one that ends it says so.
        if (!self || (!permanent && (code == "error_speech_timeout" || code == "error_no_match"))) return;
        self->error_ = speechErrorMessage(code);
        // An error need not end the dictation: the button stays on during preparation, whose own
        // callback settles the outcome, and otherwise follows what the recogniser reports.
        self->listening_ = self->preparing_ || Platform::speechRecognizer().isListening();
        self->refresh();
      },
      [self](const QString& error) {
        if (!self || !self->preparing_) return;
        self->preparing_ = false;
        self->startListening(error);
      });
}

void CrepVoiceSheet::startListening(const QString& error) {
  SpeechRecognizer& recognizer = Platform::speechRecognizer();
  if (!error.isEmpty()) {
    listening_ = false;
    error_ = speechErrorMessage(error);
    refresh();
    return;
  }
  // The locale is searched once, after the first successful preparation. "fr-FR" is compared as
  // "fr_fr", and the first one starting with "fr" wins; with none, localeId_ stays empty.
  // initialized_ also tells analyser that there is a recogniser to stop.
  if (!initialized_) {
    for (const SpeechLocale& locale : recognizer.locales()) {
      if (QString(locale.localeId).replace('-', '_').toLower().startsWith("fr")) {
        localeId_ = locale.localeId;
        break;
      }
    }
    initialized_ = true;
  }
  // Each dictation keeps its own place: a late answer to an earlier one lands beside
  // this one's words and beside what is typed meanwhile.
  const int spot = spots_->start();
  const QPointer<CrepVoiceSheet> self(this);
  // The callback carries its spot number, so words are placed by the dictation they belong to and
  // not by the latest one started.
  recognizer.listen(dictationListenOptions(localeId_), [self, spot](const QString& words, bool final) {
    if (self) self->spots_->place(spot, words, final);
  });
  refresh();
}

// Takes the text as it stands at the press; what is typed afterwards is not part of this request.
// analysing_ keeps the button disabled until finish runs.
void CrepVoiceSheet::analyser() {
  const QString text = transcript().trimmed();
  if (text.isEmpty()) {
    error_ = "Dictez ou saisissez une description avant d'envoyer.";
    refresh();
    return;
  }
  if (initialized_) Platform::speechRecognizer().stop();
  listening_ = false;
  analysing_ = true;
  error_.reset();
  refresh();
  const QPointer<CrepVoiceSheet> self(this);
  std::shared_ptr<AIService> service = scope_.read(aiServiceProvider);
  // Single way out of the analysis, for an error, an empty answer or units. Each branch leads to
  // analysing_ being cleared, without which the button would stay disabled. The transcript is
  // untouched, so a failed request can be sent again.
  auto finish = [self](const QList<Json>& units, const std::optional<QString>& error) {
    if (!self) return;
    if (error) {
      QString message = *error;
      // The prefix is 11 characters long, its space included: "Exception: délai dépassé" is shown
      // as "délai dépassé".
      if (message.startsWith("Exception: ")) message.remove(0, 11);
      self->error_ = message;
    } else if (units.isEmpty()) {
      self->error_ = "L'IA n'a pas pu identifier de composants. Essayez de reformuler.";
    } else {
      self->detected_ = units;
      self->detectedKeys_.clear();
      // nextKey_ is not reset between analyses. Three units get keys 0, 1 and 2, and the next
      // answer starts at 3, so a card made for an old unit is not mistaken for that of a new one.
      for (qsizetype k = 0; k < units.size(); ++k) self->detectedKeys_ << self->nextKey_++;
      self->followInput();
    }
    self->analysing_ = false;
    self->refresh();
  };
  const QString piece = pieceNom_;
  // Captures the service and the texts but not the sheet, which may close while the settings load;
  // the shared pointer keeps the service alive until then. The catch handles what is thrown during
  // the call itself, while later failures come through finish.
  AISettings::load([service, text, piece, finish](const AIConfig& settings) {
    try {
      service->parseCrepUDs(settings, text, piece, finish);
    } catch (const std::exception&) {
      finish({}, errorText(std::current_exception()));
    }
  });
}

// Uses nothing of the sheet. Values are read leniently, an unreadable measure becoming no measure
// instead of an error; zone, photos and deletedAt keep their defaults.
UniteDiagCrep CrepVoiceSheet::unitFrom(const Json& d, const QString& pieceNom, int numUd) {
  UniteDiagCrep u;
  u.id = newUuid();
  u.pieceNom = pieceNom;
  u.numUd = numUd;
  u.nomUd = textOf(d, "nom_ud");
  u.nomUdLabel = textOf(d, "nom_ud_label");
  u.reperePlan = textOf(d, "repere_plan");
  u.substrat = textOf(d, "substrat");
  u.revetementApparent = textOf(d, "revetement_apparent");
  u.observations = textOf(d, "observations");
  u.mesure1 = mesureOf(d, "mesure1");
  u.mesure2 = mesureOf(d, "mesure2");
  u.mesure3 = mesureOf(d, "mesure3");
  u.raisonNonMesure = optTextOf(d, "raison_non_mesure");
  u.typeDegradation = optTextOf(d, "type_degradation");
  u.classement = classOf(d);
  // A unit measured below the threshold is class 0 whatever the assistant says.
  if (calculerClassementCrep(u.mesure1, u.mesure2, u.mesure3, u.typeDegradation) == 0) u.classement = 0;
  return u;
}

void CrepVoiceSheet::confirm() {
  if (!detected_) return;
  // Sent before the next number is read: a directly connected slot finishes its own work first.
  Q_EMIT storing();
  std::optional<QString> kept;
  try {
    QList<UniteDiagCrep> units;
    // The number is read once and counted up from there: if it is 5, three units become 5, 6 and
    // 7. They go to the repository in one call, and if that throws, detected_ is still whole and
    // the sheet stays open for another try.
    const int first = repo_->nextNum();
    for (int k = 0; k < detected_->size(); ++k) units << unitFrom((*detected_)[k], pieceNom_, first + k);
    kept = repo_->addUds(units);
  } catch (const std::exception&) {
    SnackBar::showMessage(this, "Erreur : " + errorText(std::current_exception()));
    return;
  }
  // Set before closeRequested, since added() is read when the sheet finishes.
  added_ = true;
  // Added to the room: nothing of the sheet is left to lose.
  edits_->revert();
  if (kept) SnackBar::showMessage(this, JsonColumnRecovery::message(*kept));
  Q_EMIT closeRequested();
}

void CrepVoiceSheet::removeDetected(int index) {
  // An index of -1 arrives when a card's key is no longer in detectedKeys_; it is ignored like any
  // other out of range.
  if (!detected_ || index < 0 || index >= detected_->size()) return;
  detected_->removeAt(index);
  detectedKeys_.removeAt(index);
  // An empty list is never kept: having no value is what brings the input box back, with its text
  // intact. Hence confirm has at least one unit whenever detected_ is set.
  if (detected_->isEmpty()) detected_.reset();
  followInput();
  refresh();
}

// Drops the units found but not the text, which can be completed and analysed again.
void CrepVoiceSheet::reprendre() {
  detected_.reset();
  detectedKeys_.clear();
  followInput();
  refresh();
}

void CrepVoiceSheet::followInput() {
  // Text made only of spaces is nothing to lose. Units found count as input even if the text has
  // been emptied.
  if (transcript().trimmed().isEmpty() && !detected_) edits_->revert();
  else edits_->changed();
}

// Derives the whole display from the fields and changes none of them, so it can be called after
// any change, in any order.
void CrepVoiceSheet::refresh() {
  const AppTheme& theme = appTheme();
  inputBox_->setVisible(!detected_);
  resultBox_->setVisible(detected_.has_value());
  mic_->setIcon(MaterialIcons::icon(listening_ ? "stop" : "mic", 32, Qt::white));
  mic_->setToolTip(listening_ ? "Arrêter la dictée" : "Dicter");
  // Qt does not re-evaluate a style sheet selector when a property changes, so a polished button
  // has to be unpolished and polished again to take the other colour. Before its first polish this
  // is needless: the rules will then read the property as set here.
  if (mic_->property("listening").toBool() != listening_) {
    mic_->setProperty("listening", listening_);
    if (mic_->testAttribute(Qt::WA_WState_Polished)) {
      mic_->style()->unpolish(mic_);
      mic_->style()->polish(mic_);
    }
  }
  status_->setText(listening_                      ? "Écoute en cours… Appuyez pour arrêter"
                   : !transcript().isEmpty() ? "Appuyez pour compléter"
                                                   : "Appuyez pour dicter les composants");
  errorBanner_->setVisible(error_.has_value());
  if (error_) errorBanner_->setText(*error_);
  modifier_->setText(editing_ ? "Terminé" : "Modifier");
  editor_->setVisible(editing_);
  transcriptLabel_->setVisible(!editing_);
  transcriptLabel_->setText(transcript().isEmpty() ? "Le texte dicté apparaîtra ici..." : transcript());
  transcriptLabel_->setProperty("muted", transcript().isEmpty());
  const bool ok = configured();
  notConfigured_->setVisible(!ok);
  analyserButton_->setText(analysing_ ? "Analyse en cours..." : "Analyser avec l'IA");
  analyserButton_->setIcon(MaterialIcons::icon("auto_awesome", 18, theme.scheme.onPrimary));
  // Needs a configured provider as well as no analysis under way; the banner above tells the user
  // when the provider is what is lacking.
  analyserButton_->setEnabled(!analysing_ && ok);
  showResults();
}

QWidget* CrepVoiceSheet::makeResults() {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  resultHeader_ = new SectionHeader({});
  resultHeader_->setObjectName("udsDetectees");
  col->addWidget(resultHeader_);
  resultLines_ = KeyedWidgets::inColumn(col, "lignesUdsDetectees", 8);
  auto* buttons = new QHBoxLayout;
  auto* reprendreButton = new QPushButton("Reprendre la dictée");
  reprendreButton->setObjectName("reprendreDictee");
  reprendreButton->setProperty("variant", "outlined");
  connect(reprendreButton, &QPushButton::clicked, this, &CrepVoiceSheet::reprendre);
  ajouter_ = new QPushButton;
  ajouter_->setObjectName("ajouterUds");
  ajouter_->setProperty("variant", "filled");
  connect(ajouter_, &QPushButton::clicked, this, &CrepVoiceSheet::confirm);
  buttons->addWidget(reprendreButton, 1);
  buttons->addWidget(ajouter_, 1);
  auto* holder = new QWidget;
  holder->setLayout(buttons);
  col->addWidget(holder);
  return box;
}

// Places a line for each unit, then finish closes the pass and drops the lines not placed. Without
// detected_ the list is empty and all lines go. The card builder borrows the loop's locals, so it
// is valid only during the call to place.
void CrepVoiceSheet::showResults() {
  const QList<Json> units = detected_.value_or(QList<Json>{});
  for (int i = 0; i < units.size(); ++i)
    resultLines_->place(QString::number(detectedKeys_[i]), {}, [&] { return detectedCard(units[i], detectedKeys_[i]); });
  resultLines_->finish();
  resultHeader_->setTitle(QString("%1 UD(s) détectée(s) — vérifiez avant d'ajouter").arg(units.size()));
  ajouter_->setText(QString("Ajouter %1 UD(s)").arg(units.size()));
}

QWidget* CrepVoiceSheet::detectedCard(const Json& d, int key) {
  QVBoxLayout* cardCol = nullptr;
  QFrame* card = survey_widgets::card("udDetectee", &cardCol);
  auto* row = new QHBoxLayout;
  const int cls = classOf(d);
  QLabel* avatar = crepClassAvatar(cls);
  avatar->setText(QString::number(cls));
  row->addWidget(avatar, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* title = crepLabel(textOf(d, "nom_ud_label"), 14, 700);
  title->setObjectName("udDetecteeTitre");
  texts->addWidget(title);
  // Gives for instance "Plâtre · Peinture · Fissure" for a unit with no first measure. The measure
  // is shown as received, without going through mesureOf.
  QStringList parts{textOf(d, "substrat") + " · " + textOf(d, "revetement_apparent")};
  if (auto it = d.find("mesure1"); it != d.end() && !it->is_null()) parts << "M1 " + json::textForm(*it);
  if (const QString obs = textOf(d, "observations"); !obs.isEmpty()) parts << obs;
  QLabel* subtitle = crepLabel(parts.join(" · "), 12);
  subtitle->setProperty("muted", true);
  subtitle->setObjectName("udDetecteeDetail");
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Retirer", appTheme().semantic.danger, 20);
  del->setObjectName("retirerUd");
  // The key is captured, not the position, which shifts as cards go: with keys 0, 1 and 2, once
  // the first card is removed the one with key 2 is at index 1.
  connect(del, &QToolButton::clicked, this, [this, key] { removeDetected(int(detectedKeys_.indexOf(key))); });
  row->addWidget(del, 0, Qt::AlignTop);
  cardCol->addLayout(row);
  return card;
}

BottomSheet* showCrepVoiceSheet(QWidget* context, ProviderScope& scope, const QString& pieceNom,
                                std::shared_ptr<CrepRepository> repo, std::function<void(bool added)> onClosed) {
  auto* content = new CrepVoiceSheet(scope, pieceNom, std::move(repo));
  BottomSheet* sheet = BottomSheet::open(context, content);
  sheet->setDraggableHeight(0.9, 0.25, 0.95);
  const QPointer<BottomSheet> guard(sheet);
  // The sheet is the connection's context, so the link ends with it.
  QObject::connect(content, &CrepVoiceSheet::closeRequested, sheet, [guard] {
    if (guard) guard->done(0);
  });
  // added() is read at closing time, not here; if the form is already gone by then, onClosed is
  // told false.
  const QPointer<CrepVoiceSheet> form(content);
  if (onClosed)
    QObject::connect(sheet, &BottomSheet::finished, sheet, [onClosed, form](int) { onClosed(form && form->added()); });
  return sheet;
}
