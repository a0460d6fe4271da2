/*
 * Edits the email templates kept as JSON in the profile row, with a single subject and body form
 * shared by the template kinds. templates_ is the working copy: switching kind first captures the
 * fields into it, then loads the other entry, so unsaved text survives the switch. load() reads
 * the row, builds the form, fills it and only then starts the edit session. From there edits are
 * reported to the session, and store() writes the whole map back. Tag chips insert at the cursor
 * of whichever field was used last.
 */
#include "features/reglages/email_templates_screen.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "data/db/drift_db.h"
#include "shared/chips.h"
#include "shared/clock.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/progress_spinner.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/state_error.h"
#include "shared/theme.h"
#include "platform/error_text.h"

namespace {

// Keeps what stands before the first " (", so "Relance (client)" gives "Relance" on the chip. A
// label without a parenthesis is kept whole.
QString shortLabel(const char* label) { return QString::fromUtf8(label).section(QStringLiteral(" ("), 0, 0); }

// Falls back to the key itself for an unknown kind, so the caption is not left blank.
QString kindLabel(const QString& key) {
  for (const EmailTemplateKind& kind : emailTemplateKinds())
    if (key == QLatin1String(kind.key)) return QString::fromUtf8(kind.label);
  return key;
}

}  // namespace

EmailTemplatesScreen::EmailTemplatesScreen(std::shared_ptr<DriftDb> db, QWidget* parent)
    : PageScaffold(QString::fromUtf8(kTitle), parent), db_(std::move(db)) {
  setObjectName("emailTemplatesScreen");
  QToolButton* saveAction = addAction(QStringLiteral("save"), QStringLiteral("Enregistrer"));
  saveAction->setObjectName("saveTemplates");
  connect(saveAction, &QToolButton::clicked, this, [this] {
    // The button exists before the form does, and storing reads the subject and body fields, so a
    // click while loading is ignored.
    if (!isLoading()) save();
  });
  // Leaving the page stores what was typed, as "Enregistrer" does.
  session_ = new EditSession(this, [this] { store(); });
  auto* waiting = new QWidget;
  auto* centre = new QVBoxLayout(waiting);
  centre->addWidget(new ProgressSpinner(36, [](const AppTheme& t) { return t.scheme.primary; }), 0, Qt::AlignCenter);
  setBody(waiting);
  load();
}

void EmailTemplatesScreen::load() {
  try {
    // Takes the first profile not marked deleted, in rowid order. With no such row, profileId_
    // stays empty: the form still opens, but store() will refuse to write.
    const auto row = db_->db().selectOne(
        "SELECT id, email_templates_json FROM diagnostiqueur WHERE deleted_at IS NULL ORDER BY rowid LIMIT 1");
    if (row) {
      profileId_ = row->value("id").toString();
      templates_ = loadEmailTemplates(row->value("email_templates_json").toString());
    }
  } catch (const std::exception& e) {
    // The message takes the place of the form, and the return leaves the edit session unstarted.
    setBodyMessage(QStringLiteral("Erreur : ") + userErrorText(e));
    return;
  }
  buildForm();
  applyToFields();
  // Begins last, once the fields hold the stored text, so the session starts from that state as
  // unchanged.
  session_->begin(false);
}

void EmailTemplatesScreen::buildForm() {
  auto* page = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(8);
  if (profileId_.isEmpty())
    col->addWidget(new InfoBanner(QStringLiteral("Aucun profil diagnostiqueur : créez d'abord votre profil dans "
                                                 "Paramètres entreprise pour enregistrer vos templates."),
                                  BannerKind::warning));

  ChipOptions options;
  for (const EmailTemplateKind& kind : emailTemplateKinds())
    options.append(ChipOption(QString::fromLatin1(kind.key), shortLabel(kind.label)));
  // A chip shows the short label and carries the kind's key, which selectTemplate() receives. The
  // full label appears in the caption below.
  chips_ = new ChoiceChips(options);
  chips_->setObjectName("templateChips");
  col->addWidget(chips_);
  connect(chips_, &ChoiceChips::chosen, this, &EmailTemplatesScreen::selectTemplate);
  fullLabel_ = form_fields::caption(QString());
  col->addWidget(fullLabel_);

  col->addSpacing(8);
  col->addWidget(new SectionHeader(QStringLiteral("Objet")));
  subject_ = new QLineEdit;
  subject_->setObjectName("templateSubject");
  subject_->setAccessibleName(QStringLiteral("Objet"));
  subject_->installEventFilter(this);
  col->addWidget(subject_);
  connect(subject_, &QLineEdit::textChanged, this, &EmailTemplatesScreen::edited);

  col->addWidget(new SectionHeader(QStringLiteral("Corps du message")));
  body_ = new QPlainTextEdit;
  body_->setObjectName("templateBody");
  body_->setAccessibleName(QStringLiteral("Corps du message"));
  // The viewport is watched as well as the editor: in a QPlainTextEdit mouse presses arrive at the
  // viewport, while focus events go to the widget itself.
  body_->viewport()->installEventFilter(this);
  body_->installEventFilter(this);
  const int line = body_->fontMetrics().lineSpacing();
  // Height taken by borders and margins, added to the text lines. With a 16 px line, a frame of 1
  // and a margin of 4, it is 2 * (1 + 4) + 4 = 14, so the editor is between 8 * 16 + 14 = 142 and
  // 12 * 16 + 14 = 206 px high.
  const int frame = 2 * (body_->frameWidth() + int(body_->document()->documentMargin())) + 4;
  body_->setMinimumHeight(8 * line + frame);
  body_->setMaximumHeight(12 * line + frame);
  col->addWidget(body_);
  connect(body_, &QPlainTextEdit::textChanged, this, &EmailTemplatesScreen::edited);

  reset_ = new QPushButton(QStringLiteral("Réinitialiser ce template"));
  reset_->setObjectName("resetTemplate");
  connect(reset_, &QPushButton::clicked, this, &EmailTemplatesScreen::resetTemplate);
  col->addWidget(reset_, 0, Qt::AlignLeft);

  col->addSpacing(8);
  col->addWidget(new SectionHeader(QStringLiteral("Insérer un tag")));
  col->addWidget(form_fields::text(QStringLiteral("Placez le curseur dans l'objet ou le corps, puis touchez un tag. "
                                                  "Les tags non applicables restent vides à l'envoi."),
                                   "bodySmall"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The catalogue is scanned again for each category, so headings follow the category list and
  // tags keep their catalogue order beneath them. A tag whose category has no heading is not
  // shown.
  for (const auto& [category, heading] : emailTagCategories()) {
    auto* title = new QLabel(heading);
    title->setProperty("bold", true);
    col->addWidget(title);
    auto* wrap = new ChipWrap;
    wrap->setObjectName(QStringLiteral("tags_") + category);
    for (const EmailTagDef& def : emailTagCatalogue()) {
      if (category != QLatin1String(def.category)) continue;
      Chip* chip = wrap->addAction(QString::fromUtf8(def.tag));
      chip->setFont(mono);
      chip->setToolTip(QString::fromUtf8(def.label));
      // A click on a chip must not take the focus from the field, so the user can go on typing
      // right after the inserted tag.
      chip->setFocusPolicy(Qt::NoFocus);
      connect(chip, &Chip::clicked, this, [this, tag = QString::fromUtf8(def.tag)] { insertTag(tag); });
    }
    tagChips_.append({category, wrap});
    col->addWidget(wrap);
  }
  col->addStretch(1);
  setBody(page, true);
}

// Returns null for an unknown category, and also before buildForm() has filled the list.
ChipWrap* EmailTemplatesScreen::tagChips(const QString& category) const {
  for (const auto& [key, wrap] : tagChips_)
    if (key == category) return wrap;
  return nullptr;
}

bool EmailTemplatesScreen::eventFilter(QObject* watched, QEvent* event) {
  // Both events are needed: entering a field with Tab brings no mouse press, and clicking in a
  // field that already has the focus brings no FocusIn.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
    if (watched == subject_) {
      bodyIsTarget_ = false;
      subjectHasCursor_ = true;
    } else if (watched == body_ || (body_ && watched == body_->viewport())) {
      bodyIsTarget_ = true;
      bodyHasCursor_ = true;
    }
  }
  // The event is only observed and goes on to the base class, so the fields react to it as usual.
  return PageScaffold::eventFilter(watched, event);
}

// Overwrites the entry of currentKey_, so it must run before that key changes; otherwise one
// kind's text would land under another.
void EmailTemplatesScreen::captureFields() {
  templates_.insert(currentKey_, {subject_->text(), body_->toPlainText()});
}

void EmailTemplatesScreen::edited() {
  // Nothing typed here can be stored without a profile: leaving then loses nothing.
  if (!applying_ && !profileId_.isEmpty()) session_->changed();
}

// Shows the entry of currentKey_. setText() and setPlainText() emit textChanged, and applying_
// keeps edited() from taking that for typing.
void EmailTemplatesScreen::applyToFields() {
  const EmailTemplate t = templates_.value(currentKey_);
  chips_->setSelected(currentKey_);
  fullLabel_->setText(kindLabel(currentKey_));
  applying_ = true;
  subject_->setText(t.subject);
  body_->setPlainText(t.body);
  applying_ = false;
  // New text: no cursor until the user puts one there.
  subjectHasCursor_ = false;
  bodyHasCursor_ = false;
}

// Includes what is typed in the fields right now, without storing anything.
EmailTemplateMap EmailTemplatesScreen::workingTemplates() {
  if (!isLoading()) captureFields();
  return templates_;
}

// Capture, change of key, then display: the order keeps the text of the kind being left. Choosing
// the current kind again keeps its text but forgets the cursor position.
void EmailTemplatesScreen::selectTemplate(const QString& key) {
  if (isLoading()) return;
  captureFields();
  currentKey_ = key;
  applyToFields();
}

void EmailTemplatesScreen::resetTemplate() {
  templates_.insert(currentKey_, defaultEmailTemplate(currentKey_));
  applyToFields();
  // applyToFields() silences the change signals, so the reset is reported here. It reaches the
  // database only when the session stores.
  edited();
}

void EmailTemplatesScreen::insertTag(const QString& tag) {
  if (isLoading()) return;
  if (bodyIsTarget_) {
    QTextCursor cursor = body_->textCursor();
    // setPlainText() leaves the cursor at the start, so without this move a tag would land before
    // the text of a body nobody has clicked in.
    if (!bodyHasCursor_) cursor.movePosition(QTextCursor::End);
    cursor.insertText(tag);  // replaces the selection, if any
    body_->setTextCursor(cursor);
    bodyHasCursor_ = true;
  } else {
    if (!subjectHasCursor_) {
      subject_->deselect();
      subject_->end(false);
    }
    subject_->insert(tag);  // replaces the selection, if any
    // From now on the cursor counts as placed, so a second tag goes right after the first.
    subjectHasCursor_ = true;
  }
}

void EmailTemplatesScreen::store() {
  // Captured before the profile check, so the working copy has the latest text even when the store
  // is refused.
  captureFields();
  if (profileId_.isEmpty()) throw StateError(QStringLiteral("aucun profil diagnostiqueur."));
  // Writes the templates of every kind in the map, not just the one on display, and stamps the row
  // with the current UTC time.
  db_->db().execute("UPDATE diagnostiqueur SET email_templates_json = ?, updated_at = ? WHERE id = ?",
                    {saveEmailTemplates(templates_), timestamps::isoUtcNow(), profileId_});
}

void EmailTemplatesScreen::save() {
  // A failure says why over the page, and what was typed stays.
  if (session_->submit()) SnackBar::showMessage(this, QStringLiteral("Templates enregistrés."));
}

// Registered during static initialisation, so the screen can be opened by name without other code
// building it. The route arguments are not used.
static const ScreenRegistration emailTemplatesRegistration(
    "EmailTemplatesScreen",
    [](const ScreenContext& c, const RouteArgs&) {
      return new EmailTemplatesScreen(c.scope.read(driftDbProvider), c.parent);
    });
