/*
 * Edits the two mission reference masks and shows, under each field, the reference its text would
 * give. Every text change, typed or set by code, refreshes both previews, while typing and chip
 * clicks also report an edit to the session. The session calls store() to write the masks, whether
 * the button or leaving the page triggers it. An event filter on the two fields remembers in
 * target_ which one a chip should extend.
 */
#include "features/diagnostiqueur/naming_mask_screen.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/missions/mission_reference.h"
#include "services/app_settings.h"
#include "shared/edit_session.h"
#include "shared/flow_layout.h"
#include "shared/snack_bar.h"
#include "shared/state_error.h"

namespace {

// Every typed character in capitals, the cursor kept where it was.
void keepUpperCase(QLineEdit* field) {
  // textEdited fires for typing but not for setText(), so the correction below does not call this
  // handler again. setText() moves the cursor to the end, hence its restoration: with "MaIS" and
  // the cursor at 2, the text becomes "MAIS" and the cursor returns to 2.
  QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    const int cursor = field->cursorPosition();
    field->setText(upper);
    field->setCursorPosition(cursor);
  });
}

}  // namespace

const QList<QPair<QString, QString>>& NamingMaskScreen::variables() {
  static const QList<QPair<QString, QString>> list{
      {"[YYYY]", "année 4 chiffres"}, {"[YY]", "année 2 chiffres"}, {"[MM]", "mois"},
      {"[DD]", "jour"},               {"[CLIENT]", "nom client"},   {"[INITIALES]", "initiales"},
      {"[VILLE]", "ville bien"},      {"[LOT]", "n° lot"},          {"[BC]", "n° bon de commande"},
      {"[NUM]", "numéro"}};
  return list;
}

QString NamingMaskScreen::preview(const QString& maskText, const QString& hint) {
  // A mask made of spaces counts as empty and takes the hint, the same text the field shows as its
  // placeholder.
  const QString mask = maskText.trimmed().isEmpty() ? hint : maskText.trimmed();
  MissionReferenceInputs inputs;
  inputs.numRef = 123;
  return resolveMissionReference(mask, inputs);
}

NamingMaskScreen::NamingMaskScreen(std::shared_ptr<AppSettings> settings, QWidget* parent)
    : PageScaffold(QStringLiteral("Masque de nommage"), parent), settings_(std::move(settings)) {
  auto* save = new QPushButton(QStringLiteral("Enregistrer"), this);
  save->setProperty("variant", "text");
  save->setObjectName("saveMasks");
  addActionWidget(save);
  connect(save, &QPushButton::clicked, this, &NamingMaskScreen::save);
  // Leaving the page stores what was typed, as "Enregistrer" does.
  session_ = new EditSession(this, [this] { store(); });

  auto* body = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(6);
  // Builds one label, field and preview group and hands the field and preview back through the
  // reference parameters. Qt runs slots in the order they were connected, so the capitals are in
  // place before the session hears of the edit.
  const auto addField = [&](const QString& label, const char* hint, QLineEdit*& field, QLabel*& previewLabel) {
    auto* l = new QLabel(label, body);
    l->setProperty("textStyle", "bodySmall");
    col->addWidget(l);
    field = new QLineEdit(body);
    field->setPlaceholderText(hint);
    field->setAccessibleName(label);
    keepUpperCase(field);
    field->installEventFilter(this);
    col->addWidget(field);
    previewLabel = new QLabel(body);
    previewLabel->setProperty("fontPx", 12);
    previewLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(previewLabel);
    col->addSpacing(12);
    // textChanged also covers text set by code, such as the stored masks and chip insertions;
    // textEdited on the next line covers typing alone.
    connect(field, &QLineEdit::textChanged, this, &NamingMaskScreen::refreshPreviews);
    connect(field, &QLineEdit::textEdited, this, [this] { session_->changed(); });
  };
  addField(QStringLiteral("Modèle principal (client connu)"), kMainHint, main_, mainPreview_);
  addField(QStringLiteral("Modèle par défaut (client inconnu)"), kDefaultHint, default_, defaultPreview_);
  main_->setObjectName("mainMask");
  default_->setObjectName("defaultMask");

  auto* heading = new QLabel(QStringLiteral("Variables"), body);
  heading->setProperty("bold", true);
  col->addWidget(heading);
  auto* chips = new QWidget(body);
  auto* flow = new FlowLayout(chips, 0, 6, 6);
  for (const auto& [placeholder, description] : variables()) {
    auto* chip = new QPushButton(placeholder + " — " + description, chips);
    chip->setProperty("chip", true);
    chip->setCursor(Qt::PointingHandCursor);
    // A chip must not take the focus, so the user can go on typing in the field after a click.
    chip->setFocusPolicy(Qt::NoFocus);
    connect(chip, &QPushButton::clicked, this, [this, p = placeholder] { insertVariable(p); });
    flow->addWidget(chip);
  }
  col->addWidget(chips);
  col->addStretch(1);
  setBody(body, true);

  // Filled only once both groups exist, because each setText() runs refreshPreviews(), which reads
  // both fields and both preview labels.
  main_->setText(settings_->missionNamingMask());
  default_->setText(settings_->missionNamingMaskDefault());
  refreshPreviews();
  session_->begin(false);
}

bool NamingMaskScreen::eventFilter(QObject* watched, QEvent* event) {
  // The target stays set after the field loses focus. The event itself is only observed and goes
  // on to the base class.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
    if (watched == main_) target_ = 0;
    if (watched == default_) target_ = 1;
  }
  return PageScaffold::eventFilter(watched, event);
}

void NamingMaskScreen::insertVariable(const QString& placeholder) {
  QLineEdit* field = target_ == 1 ? default_ : main_;
  // The placeholder goes at the end, wherever the cursor is. setText() does not emit textEdited,
  // so the edit has to be reported by hand on the next line; the previews follow through
  // textChanged.
  field->setText(field->text() + placeholder);
  session_->changed();
}

void NamingMaskScreen::refreshPreviews() {
  mainPreview_->setText(QStringLiteral("Aperçu : ") + preview(main_->text(), kMainHint));
  defaultPreview_->setText(QStringLiteral("Aperçu : ") + preview(default_->text(), kDefaultHint));
}

void NamingMaskScreen::store() {
  // The second mask is written only if the first one was, and either failure ends in the exception
  // that tells the session the write failed.
  const bool ok = settings_->setMissionNamingMask(main_->text().trimmed().toUpper()) &&
                  settings_->setMissionNamingMaskDefault(default_->text().trimmed().toUpper());
  if (!ok) throw StateError(QStringLiteral("préférences non écrites"));
}

void NamingMaskScreen::save() {
  // A failure says why over the page, and what was typed stays.
  if (session_->submit()) SnackBar::showMessage(this, QStringLiteral("Masques enregistrés"));
}
