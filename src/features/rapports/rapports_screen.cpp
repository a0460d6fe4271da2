/*
 * Shows the reports page of one mission: cards that print a diagnostic to PDF, the merged DDT,
 * Word reports made in batches, and the list of generated documents with their actions. build()
 * reads the entered diagnostics, lays the page out once and then refreshes its parts by comparing
 * short descriptions of what they show. Long jobs share the busy_ flag: they raise it through
 * setBusy(), which rebuilds the page, and lower it in their callback before giving a message.
 * Dialogs and sheets answer later, so their handlers hold a QPointer to the screen and check it
 * first.
 */
#include "features/rapports/rapports_screen.h"

#include "data/db/sqlite_db.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "data/db/drift_db.h"
#include "features/clients/client_detail_texts.h"
#include "features/rapports/ddt_sheet.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/report_context.h"
#include "features/missions/mission_bien.h"
#include "features/rapports/report_email_dialog.h"
#include "features/rapports/templates/templates_screen.h"
#include "features/rapports/word_batch.h"
#include "features/rapports/word_reports.h"
#include "features/rapports/report_kinds.h"
#include "features/shared/documents_dir_provider.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "services/email_service.h"
#include "services/email_templates.h"
#include "shared/json_variant.h"
#include "shared/bottom_sheet.h"
#include "shared/card_style.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/elided_label.h"
#include "shared/empty_state.h"
#include "platform/error_text.h"
#include "shared/flow_layout.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

// Shown when buildReportContext gives no records, and by openDdt also when the mission itself
// cannot be found.
const QString kNoProfile = QStringLiteral("Configurez d'abord le profil diagnostiqueur.");

// The green buttons, named by property.
const AppStyleRules reportRules([](const AppTheme&) {
  return QStringLiteral("QPushButton[reportGreen=\"true\"] { background: #16A34A; color: white; border: none; }\n"
                        "QPushButton[reportGreen=\"true\"]:disabled { background: #86CFA0; color: white; }\n");
});

// The name "reportDdt" must be the same as the one given to CardStyle::setFill for the DDT card in
// build().
const CardStyle::Fill ddtFill("reportDdt", [](const AppTheme& t) { return t.scheme.primaryContainer; });

QPushButton* greenButton(const QString& icon, const QString& text) {
  auto* button = new QPushButton(text);
  button->setIcon(MaterialIcons::icon(icon, 18, Qt::white));
  // This property is what the style rules above select on; without it the button has the ordinary
  // look.
  button->setProperty("reportGreen", true);
  return button;
}

// A wrapping label, its size (px) and weight from the application's style sheet (0: as it is).
QLabel* styledLabel(const QString& text, int px, int weight = 0) {
  auto* label = new QLabel(text);
  survey_widgets::textLook(label, px, weight);
  label->setWordWrap(true);
  return label;
}

// A card with an icon, a title, a subtitle and an optional chevron.
ClickableCard* actionCard(const QString& icon, const QString& title, const QString& subtitle, bool chevron) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard;
  card->setProperty("card", true);
  card->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  auto* glyph = new QLabel;
  glyph->setPixmap(MaterialIcons::pixmap(icon, 26, theme.scheme.primary));
  row->addWidget(glyph);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* t = new QLabel(title);
  t->setProperty("textStyle", "titleSmall");
  texts->addWidget(t);
  auto* s = new QLabel(subtitle);
  s->setProperty("textStyle", "bodySmall");
  s->setWordWrap(true);
  texts->addWidget(s);
  // The stretch of 1 gives the texts all the spare width, which keeps the chevron at the right
  // edge and lets the subtitle wrap.
  row->addLayout(texts, 1);
  if (chevron) {
    auto* c = new QLabel;
    c->setPixmap(MaterialIcons::pixmap("chevron_right", 22, theme.scheme.onSurfaceVariant));
    row->addWidget(c);
  }
  return card;
}

}  // namespace

// The print button is created and named before the first rebuild(), because build() finds it by
// that name to enable or disable it. Its click handler reads words_ when clicked, so it offers the
// entries of the latest build and not those known at construction.
RapportsScreen::RapportsScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent), generator_(new ReportGenerator(scope, missionId, this)) {
  setObjectName("rapportsScreen");
  auto* print = greenButton("print", QStringLiteral("Imprimer"));
  print->setObjectName("imprimer");
  connect(print, &QPushButton::clicked, this, [this] {
    if (!busy_ && !words_.isEmpty()) pickAndGenerateWord(words_);
  });
  addPageAction(print);
  rebuild();
}

RapportsScreen::~RapportsScreen() = default;

// Ignores an empty text, so callers can pass on an outcome's message without testing it. The
// signal carries the same text as the snack bar.
void RapportsScreen::message(const QString& text) {
  if (text.isEmpty()) return;
  SnackBar::showMessage(this, text);
  Q_EMIT messageShown(text);
}

// Rebuilds at once, because several buttons take their enabled state or label from busy_ while the
// page is being built.
void RapportsScreen::setBusy(bool busy) {
  busy_ = busy;
  rebuild();
}

bool RapportsScreen::concernsMain(const TableChanges& changes) const {
  // The mission's folder locates every report file.
  return changes.touches(QStringLiteral("documents_generes")) || changes.touches(QStringLiteral("missions"));
}

void RapportsScreen::build() {
  setTitle(QStringLiteral("Generer des Rapports"));
  SqliteDb* dossier = nullptr;
  try {
    // The read throws when the mission has no dossier. The pointer then stays null, and both
    // enteredDiagnostics and wordEntries are called with it.
    dossier = &scope_.read(dossierDbProvider, missionId_)->db();
  } catch (const std::exception&) {
    // No dossier yet: nothing is entered.
  }
  const QSet<QString> entered = enteredDiagnostics(dossier);
  // Kept in the member for the buttons, whose handlers run long after this build.
  words_ = wordEntries(entered, dossier);
  const QList<WordEntry> words = words_;
  if (auto* print = findChild<QPushButton*>("imprimer")) print->setEnabled(!busy_ && !words.isEmpty());

  // The page is made once; its parts follow what they show, the scroll position stays.
  QVBoxLayout* col = content_.renew(body(), {12, 12, 12, 12}, 10, this);
  // A column comes back when the page has to be laid out; on later builds it is null, and the
  // members set here (cards_, busyIndicator_, word_, documents_) are used again. A widget added in
  // this block is therefore created once and must be updated further down if it can change.
  if (col) {
    content_.widget()->setObjectName("rapportsBody");
    col->addWidget(new SectionHeader(QStringLiteral("Selectionnez les diagnostics")));
    col->addWidget(styledLabel(QStringLiteral("Chaque diagnostic selectionne generera un rapport distinct."), 12));
    cards_ = KeyedWidgets::inColumn(col, {}, 0);
    busyIndicator_ = new QWidget;
    busyIndicator_->setObjectName("busyIndicator");
    auto* row = new QHBoxLayout(busyIndicator_);
    row->setContentsMargins(12, 12, 12, 12);
    row->addStretch(1);
    row->addWidget(new ProgressSpinner(28, ThemeColor([](const AppTheme& t) { return t.scheme.primary; })));
    row->addStretch(1);
    col->addWidget(busyIndicator_);

    ClickableCard* ddt =
        actionCard("merge_type", QStringLiteral("Générer le DDT"),
                   QStringLiteral("Fusionne les rapports imprimés en un seul PDF avec page de garde"), false);
    ddt->setObjectName("ddtCard");
    CardStyle::setFill(ddt, "reportDdt");
    CardStyle::setShape(ddt, CardStyle::kRadius, false);
    // The card is not disabled during a job, so the handler itself checks busy_.
    connect(ddt, &ClickableCard::clicked, this, [this] {
      if (!busy_) openDdt();
    });
    col->addWidget(ddt);

    col->addWidget(new SectionHeader(QStringLiteral("Modèles de rapport")));
    ClickableCard* templates = actionCard("description", QStringLiteral("Gérer les modèles Word"),
                                          QStringLiteral("Personnaliser, importer, éditer, voir les variables"), true);
    templates->setObjectName("templatesCard");
    connect(templates, &ClickableCard::clicked, this, &RapportsScreen::openTemplates);
    col->addWidget(templates);
    word_ = KeyedWidgets::inColumn(col, {}, 10);
    col->addWidget(new SectionHeader(QStringLiteral("Rapports generes")));
    documents_ = KeyedWidgets::inColumn(col, "documentsList", 6);
    col->addSpacing(32);
    col->addStretch(1);
  }
  QStringList shownEntered(entered.begin(), entered.end());
  // A QSet has no fixed order. Sorting makes the same set give the same text each time, so the
  // cards are not taken as changed without reason.
  shownEntered.sort();
  cards_->place("cartes", shownEntered.join(','), [&] { return diagnosticCards(entered); });
  cards_->finish();
  busyIndicator_->setVisible(busy_);
  if (!words.isEmpty()) {
    QStringList labels;
    for (const WordEntry& e : words) labels << e.label;
    // The text lists what the section depends on: the labels, one "#" while busy and another while
    // a batch runs. Labels A and B give "A\x1fB" at rest and "A\x1fB##" during a batch. The
    // separator keeps two short labels from reading as one long label. The count of finished
    // reports is left out on purpose of the comparison: it is written straight into the label by
    // showBatchProgress().
    word_->place("word", labels.join('\x1f') + (busy_ ? "#" : "") + (batch_ ? "#" : ""),
                 [&] { return wordSection(labels); });
  }
  word_->finish();
  showDocuments();
  // The body is handed over on the first layout, after its parts have been filled.
  if (col) setBody(content_.widget(), true);
}

// Builds the Word section for the present state: a disabled button with a spinner while busy, and
// a progress line with a cancel button while a batch runs. It reads busy_ and batch_ at creation,
// so both have to be part of the text that build() compares.
QWidget* RapportsScreen::wordSection(const QStringList& labels) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  col->addWidget(new SectionHeader(QStringLiteral("Rapports Word (éditable)")));
  QPushButton* word = busy_ ? greenButton(QString(), QStringLiteral("Génération en cours…"))
                            : greenButton("description", QStringLiteral("Générer rapport"));
  word->setObjectName("wordButton");
  word->setProperty("entries", labels);
  if (busy_) {
    word->setEnabled(false);
    // The spinner is a child of the button, placed by fixed coordinates over its left side, and
    // not part of a layout.
    auto* spinner = new ProgressSpinner(16, ThemeColor(Qt::white), word);
    spinner->move(12, 15);
  }
  connect(word, &QPushButton::clicked, this, [this] {
    if (!busy_) pickAndGenerateWord(words_);
  });
  col->addWidget(word);
  if (batch_) {
    auto* row = new QHBoxLayout;
    auto* progress = new QLabel;
    progress->setObjectName("wordProgress");
    progress->setWordWrap(true);
    row->addWidget(progress, 1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName("annulerGeneration");
    cancel->setProperty("variant", "text");
    connect(cancel, &QPushButton::clicked, this, [this, cancel] {
      if (!batch_) return;
      // Cancelling does not stop the report being made; the batch ends after it. The button is
      // disabled at once so that the request is visible, and the progress line changes to say the
      // same.
      batch_->cancel();
      cancel->setEnabled(false);
      showBatchProgress();
    });
    row->addWidget(cancel);
    col->addLayout(row);
  }
  return box;
}

// Writes the progress into the existing label. It does nothing without a batch or when the label
// is not on the page, so it can be called after any rebuild.
void RapportsScreen::showBatchProgress() {
  if (!batch_) return;
  auto* progress = findChild<QLabel*>("wordProgress");
  if (!progress) return;
  if (batch_->cancelled())
    progress->setText(QStringLiteral("Arrêt après le rapport en cours…"));
  else
    progress->setText(QStringLiteral("Rapports Word : %1 sur %2 terminé(s)").arg(batch_->done()).arg(batch_->total()));
}

// Makes one card for each report kind that has a card label; kinds without one are skipped. The
// cards hold the entered state they were created with, which stays right because build() makes the
// sorted list of entered keys part of its comparison.
QWidget* RapportsScreen::diagnosticCards(const QSet<QString>& entered) {
  const AppTheme& theme = appTheme();
  auto* holder = new QWidget;
  holder->setObjectName("diagnosticCards");
  auto* flow = new FlowLayout(holder, 0, 8, 8);
  for (const ReportKind& kind : reportKinds()) {
    if (kind.cardLabel.isEmpty()) continue;
    const bool done = entered.contains(kind.key);
    auto* card = new ClickableCard;
    card->setObjectName("card_" + kind.key);
    card->setProperty("entered", done);
    CardStyle::setShape(card, 10);
    card->setFixedWidth(168);
    if (done) card->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap(kind.icon, 20, done ? theme.scheme.primary : QColor(Qt::gray)));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* label = new ElidedLabel(kind.cardLabel, 2);
    label->setObjectName("cardLabel");
    QFont f = label->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    label->setFont(f);
    texts->addWidget(label);
    if (!done) {
      auto* not_done = new QLabel(QStringLiteral("Non effectué"));
      not_done->setObjectName("notDone");
      not_done->setProperty("muted", true);
      survey_widgets::textLook(not_done, 10);
      texts->addWidget(not_done);
    }
    row->addLayout(texts, 1);
    const QString key = kind.key;
    connect(card, &ClickableCard::clicked, this, [this, key, done] {
      // A card for a diagnostic not entered is still clickable, so the click is dropped here.
      // busy_ is read at click time because the cards are not rebuilt when it changes.
      if (!done || busy_) return;
      // Two kinds leave the common path: "mesurage" first needs a choice of variant, and "dpeic"
      // has a generator call of its own. The others go through generate() with their key.
      if (key == QLatin1String("mesurage"))
        pickMesurageVariant();
      else if (key == QLatin1String("dpeic"))
        generateDpeic();
      else
        generate(key);
    });
    flow->addWidget(card);
  }
  return holder;
}

void RapportsScreen::showDocuments() {
  const QString documentsDir = *scope_.read(documentsDirProvider);
  QList<DocumentWithFile> items;
  try {
    // Created at the first listing and kept by the screen, so later rebuilds use the same locator.
    if (!locator_) locator_ = std::make_unique<DocumentLocator>(documentsDir);
    DocumentsGeneresRepository repo(scope_.read(driftDbProvider)->db());
    items = reportsWithFiles(repo, missionId_, *locator_, documentsDir);
  } catch (const std::exception&) {
    // A failed listing leaves items empty, so the page shows the message together with the empty
    // state.
    message("Erreur : " + errorText(std::current_exception()));
  }
  if (items.isEmpty())
    documents_->place("aucun", {}, [] {
      return new EmptyState("description", QStringLiteral("Aucun rapport généré"),
                            QStringLiteral("Sélectionnez un diagnostic ci-dessus pour générer son rapport."));
    });
  for (const DocumentWithFile& item : items) {
    // A missing file is written as "\x1e", which no real path would be, so the line changes when
    // its file disappears or comes back.
    const QString shown = QStringList{item.doc.label, documentSubtitle(item.doc), item.doc.format,
                                      item.file.value_or(QStringLiteral("\x1e"))}
                              .join('\x1f');
    // Keyed by the document's id, so a line keeps its identity when its label or position changes.
    QWidget* line = documents_->place("document:" + item.doc.id, shown, [&] { return documentLine(item); });
    // Nothing is converted while a report is being made.
    if (auto* convert = line->findChild<QToolButton*>("convertir")) convert->setEnabled(item.file && !busy_);
  }
  documents_->finish();
}

// Builds the line of one document. Conversion is offered for DOCX only; converting, sharing and
// mailing need the file on disk and are disabled without it. Deleting stays possible when the file
// is missing, so that a stale entry can be taken off the list.
QWidget* RapportsScreen::documentLine(const DocumentWithFile& item) {
  const AppTheme& theme = appTheme();
  const bool docx = item.doc.format == QLatin1String("docx");
  auto* card = new ClickableCard;
  card->setObjectName("document");
  card->setProperty("card", true);
  card->setProperty("documentId", item.doc.id);
  card->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 8, 6, 8);
  row->setSpacing(12);
  auto* icon = new QLabel;
  icon->setPixmap(MaterialIcons::pixmap(docx ? "description" : "picture_as_pdf", 28,
                                        docx ? QColor(0x2B, 0x57, 0x9A) : QColor(0xDC, 0x26, 0x26)));
  row->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = styledLabel(item.doc.label, 13, 600);
  title->setObjectName("documentTitle");
  texts->addWidget(title);
  auto* subtitle = styledLabel(documentSubtitle(item.doc), 11);
  subtitle->setObjectName("documentSubtitle");
  subtitle->setProperty("muted", true);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);

  const bool exists = item.file.has_value();
  const auto button = [&](const QString& name, const QString& glyph, const QString& tip, const QColor& colour,
                          int size) {
    QToolButton* b = survey_widgets::iconButton(glyph, tip, colour, size);
    b->setObjectName(name);
    row->addWidget(b);
    return b;
  };
  if (docx) {
    QToolButton* convert =
        button("convertir", "picture_as_pdf", QStringLiteral("Convertir en PDF"), theme.scheme.primary, 22);
    // This sets the state at creation. showDocuments() sets it again at each rebuild, since busy_
    // is not part of the text compared for the line.
    convert->setEnabled(exists && !busy_);
    if (exists)
      connect(convert, &QToolButton::clicked, this, [this, file = *item.file, label = item.doc.label] {
        if (!busy_) convertWordToPdf(file, label);
      });
  }
  QToolButton* share = button("partager", "share", QStringLiteral("Voir / Partager"), theme.scheme.primary, 22);
  share->setEnabled(exists);
  QToolButton* mail = button("email", "email", QStringLiteral("Envoyer par email"), theme.scheme.primary, 22);
  mail->setEnabled(exists);
  QToolButton* remove = button("supprimer", "delete", QStringLiteral("Supprimer"), theme.scheme.error, 20);
  if (exists) {
    const QString file = *item.file;
    const QString format = item.doc.format;
    const QString label = item.doc.label;
    connect(share, &QToolButton::clicked, this, [this, file, format] { shareDocument(file, format); });
    connect(mail, &QToolButton::clicked, this, [this, file, label] { emailDocument(file, label); });
  }
  connect(card, &ClickableCard::clicked, this, [this, item] { openDocument(item); });
  connect(remove, &QToolButton::clicked, this, [this, item] { deleteDocument(item); });
  return card;
}

// Collects what the user should know before printing the report of this key. An empty list means
// either nothing to warn of or that the data could not be read, so it must not be taken as proof
// that the report is complete.
QStringList RapportsScreen::warningsFor(const QString& key) {
  try {
    const auto main = scope_.read(driftDbProvider);
    const std::optional<ReportRecords> records = buildReportContext(*main, missionId_);
    if (!records) return {};
    const QString documentsDir = *scope_.read(documentsDirProvider);
    // The building's report has no survey of the mission to warn of: only its signature.
    if (key == QLatin1String("dpeic")) {
      const std::optional<QString> unsigned_ = missingSignatureWarning(records->profile, documentsDir);
      return unsigned_ ? QStringList{*unsigned_} : QStringList{};
    }
    // The provider results stay in local variables while reportWarnings works with plain pointers
    // taken from them.
    const auto dossier = scope_.read(dossierDbProvider, missionId_);
    return reportWarnings(key, {missionId_, *records, &dossier->db(), main.get(), documentsDir});
  } catch (const std::exception&) {
    return {};  // the generation itself tells what went wrong
  }
}

// Runs go at once when there is nothing to warn of, otherwise after the user confirms. The
// warnings are shown one to a line.
void RapportsScreen::afterWarnings(const QStringList& warnings, std::function<void()> go) {
  if (warnings.isEmpty()) return go();
  QPointer<RapportsScreen> self(this);
  confirmAction(
      this, QStringLiteral("Imprimer ce rapport ?"), QStringLiteral("Imprimer quand même"),
      [self, go] {
        // Another job may have begun while the dialog was open, so busy_ is tested again at the
        // moment of the answer.
        if (self && !self->busy_) go();
      },
      warnings.join(QLatin1Char('\n')));
}

// First step of printing a single report: gather the warnings, ask if there are some, then call
// print(). For "mesurage" the variant says which attestation is wanted; other cards leave it at
// its default.
void RapportsScreen::generate(const QString& key, const QString& variant) {
  const QStringList warnings = warningsFor(key);
  if (!warnings.isEmpty()) {
    QPointer<RapportsScreen> self(this);
    return afterWarnings(warnings, [self, key, variant] {
      if (self) self->print(key, variant);
    });
  }
  print(key, variant);
}

// The report is made once the click (or the dialog's answer) that asked for it has returned.
void RapportsScreen::print(const QString& key, const QString& variant) {
  // Raised before the timer fires, so a second click in between finds the page busy. The timer has
  // the screen as its context and is dropped if the screen is destroyed first.
  setBusy(true);
  QTimer::singleShot(0, this, [this, key, variant] {
    generator_->generate(key, variant, [this](const GenerationOutcome& outcome) { generated(outcome); });
  });
}

// Common end of generate() and generateDpeic(). The busy state is cleared first, and that rebuild
// also brings a new document into the list. When there is a file, it is offered for sharing as a
// PDF.
void RapportsScreen::generated(const GenerationOutcome& outcome) {
  setBusy(false);
  message(outcome.message);
  if (outcome.file) shareDocument(*outcome.file, QStringLiteral("pdf"));
}

void RapportsScreen::pickMesurageVariant() {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 8, 0, 24);
  col->setSpacing(0);
  BottomSheet* sheet = nullptr;
  const QList<QPair<QString, QString>> variants{{QStringLiteral("Loi Carrez"), QStringLiteral("carrez")},
                                                {QStringLiteral("Loi Boutin"), QStringLiteral("boutin")},
                                                {QStringLiteral("Surface Habitable"), QStringLiteral("habitable")}};
  QList<QPushButton*> rows;
  for (const auto& [label, variant] : variants) {
    // Rows are added in the order of variants, and the index of the clicked row becomes the result
    // of the sheet. Clicking "Loi Boutin" calls done(1), and variants[1].second gives "boutin".
    // Reordering one list without the other would print the wrong attestation.
    QPushButton* row = BottomSheet::listRow("square_foot", label);
    row->setObjectName("variant_" + variant);
    col->addWidget(row);
    rows << row;
  }
  sheet = BottomSheet::open(this, content);
  sheet->setObjectName("mesurageVariantSheet");
  for (int i = 0; i < rows.size(); ++i) connect(rows[i], &QPushButton::clicked, sheet, [sheet, i] { sheet->done(i); });
  QPointer<RapportsScreen> self(this);
  connect(sheet, &BottomSheet::finished, this, [self, variants](int result) {
    // The range test filters out a sheet closed without a choice whenever its result is not an
    // index of the list. busy_ is checked because the sheet may have stayed open while a job
    // began.
    if (!self || result < 0 || result >= variants.size() || self->busy_) return;
    self->generate(QStringLiteral("mesurage"), variants[result].second);
  });
}

void RapportsScreen::generateDpeic() {
  setBusy(true);
  QTimer::singleShot(0, this, [this] {
    generator_->generateDpeic([this](const GenerationOutcome& outcome) { generated(outcome); });
  });
}

// Gathers what the DDT sheet needs and opens it. All reads are done first inside one try block, so
// a failure gives a message and no sheet half filled.
void RapportsScreen::openDdt() {
  DdtArgs args;
  try {
    args.main = scope_.read(driftDbProvider);
    const std::optional<ReportRecords> records = buildReportContext(*args.main, missionId_);
    if (!records) return message(kNoProfile);
    const auto mission = args.main->missions().byId(missionId_);
    if (!mission) return message(kNoProfile);
    const QList<MissionBien> biens = parseMissionBiens(mission->biens);
    // When the mission has several properties, the first one gives the property id and the planned
    // diagnostics.
    if (!biens.isEmpty()) {
      args.bienId = biens.first().bienId;
      args.plannedDiagnostics = biens.first().diagnostics;
    }
    args.reportsDir = scope_.read(dossierDbProvider, missionId_)->dir() + QStringLiteral("/rapports");
    const Json& client = records->client;
    const Json& bien = records->bien;
    const Json& diag = records->profile;
    // Joins two fields with a space and trims the result, so an empty field leaves no stray space:
    // "12" with an empty street gives "12", and two empty fields give an empty text.
    const auto joined = [](const Json& map, const char* a, const char* b) {
      return (json::text(map, a) + QLatin1Char(' ') + json::text(map, b)).trimmed();
    };
    args.missionId = missionId_;
    args.reference = json::text(records->mission, "reference");
    args.address = joined(bien, "adresse_numero", "adresse_rue");
    args.town = joined(bien, "code_postal", "ville");
    // A professional client is named by its company name; any other type by first name and last
    // name.
    args.clientName = json::text(client, "type_client") == QLatin1String("Professionnel")
                          ? json::text(client, "raison_sociale")
                          : joined(client, "prenom", "nom");
    args.diagnosticianName = joined(diag, "prenom", "nom");
  } catch (const std::exception&) {
    return message("Erreur : " + errorText(std::current_exception()));
  }
  QPointer<RapportsScreen> self(this);
  DdtSheet* sheet = DdtSheet::open(this, std::move(args), [self](std::optional<DdtSheetResult> result) {
    // An empty result means that the sheet produced nothing, so the page is left as it is.
    // Otherwise the rebuild lists the new document, and the remarks on omitted reports and on
    // those kept whole are joined into one message, because separate messages would follow each
    // other at once.
    if (!self || !result) return;
    self->rebuild();
    QStringList said;
    if (!result->omitted.isEmpty())
      said << QStringLiteral("DDT généré sans : ") + result->omitted.join(QStringLiteral("; ")) + QStringLiteral(".");
    if (!result->whole.isEmpty()) said << ddtWholeReportsNote(result->whole);
    if (!said.isEmpty()) self->message(said.join(QLatin1Char(' ')));
  });
  connect(sheet, &DdtSheet::messageShown, this, &RapportsScreen::messageShown);
}

void RapportsScreen::openTemplates() {
  // The templates page is created only once a router is known, as the router takes charge of it.
  if (Router* router = Router::of(this)) router->pushPage(new TemplatesScreen, this);
}

// Lets the user tick the Word reports to make and starts the batch. The boxes are created in the
// order of entries, and the two lists are read side by side by index at the end, so each entry
// must add exactly one box.
void RapportsScreen::pickAndGenerateWord(const QList<WordEntry>& entries) {
  auto* content = new QWidget;
  content->setObjectName("wordChoice");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(12, 8, 12, 16);
  col->setSpacing(6);
  auto* title = styledLabel(QStringLiteral("Rapports à générer (Word)"), 16, 800);
  col->addWidget(title);
  col->addWidget(styledLabel(QStringLiteral("Chaque diagnostic coché produit un .docx éditable depuis vos modèles."),
                             12));
  QList<QCheckBox*> boxes;
  SegmentedSelector* choice = nullptr;
  for (const WordEntry& e : entries) {
    auto* box = new QCheckBox(QStringLiteral("Imprimer ") + e.label);
    box->setObjectName("word_" + e.key);
    box->setChecked(true);
    col->addWidget(box);
    boxes << box;
    if (e.key == QLatin1String("electricite")) {
      choice = new SegmentedSelector({{"norme", "Norme"}, {"arrete", "Arrêté"}});
      choice->setObjectName("electriciteChoice");
      choice->segment("norme")->setToolTip(QStringLiteral("NF C 16-600 (juillet 2017)"));
      choice->segment("arrete")->setToolTip(QStringLiteral("Arrêté du 28/09/2017"));
      // Starts from the last choice, which the screen remembers in electriciteArrete_. The handler
      // below stores a new choice immediately, so it is kept even when the sheet is then
      // cancelled.
      choice->setValue(electriciteArrete_ ? "arrete" : "norme");
      auto* row = new QHBoxLayout;
      row->addWidget(choice);
      row->addStretch(1);
      col->addLayout(row);
      // The choice concerns this report alone, so it is hidden while the box is unticked.
      connect(box, &QCheckBox::toggled, choice, &QWidget::setVisible);
      connect(choice, &SegmentedSelector::chosen, this, [this, choice](const QString& v) {
        choice->setValue(v);
        electriciteArrete_ = v == QLatin1String("arrete");
      });
    }
  }
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Annuler"));
  cancel->setObjectName("annulerWord");
  auto* go = new QPushButton;
  go->setObjectName("genererWord");
  go->setProperty("variant", "filled");
  go->setIcon(MaterialIcons::icon("description", 18, appTheme().scheme.onPrimary));
  buttons->addWidget(cancel, 1);
  buttons->addWidget(go, 1);
  col->addSpacing(8);
  col->addLayout(buttons);
  const auto recount = [boxes, go] {
    int n = 0;
    // A ticked box counts as 1, so with three boxes of which two are ticked the button reads
    // "Générer (2)". At zero it is disabled, which keeps an empty batch from being started here.
    for (QCheckBox* b : boxes) n += b->isChecked();
    go->setText(QStringLiteral("Générer (%1)").arg(n));
    go->setEnabled(n > 0);
  };
  for (QCheckBox* b : boxes) connect(b, &QCheckBox::toggled, go, recount);
  // The boxes were ticked before the signal was connected, so the first count has to be made by
  // hand.
  recount();

  BottomSheet* sheet = BottomSheet::open(this, content);
  sheet->setObjectName("wordSheet");
  connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->done(0); });
  connect(go, &QPushButton::clicked, sheet, [sheet] { sheet->done(1); });
  QPointer<RapportsScreen> self(this);
  connect(sheet, &BottomSheet::finished, this, [self, entries, boxes](int result) {
    // Only the generate button ends with 1; the cancel button gives 0, and any other result is
    // treated like it.
    if (!self || result != 1) return;
    QList<WordEntry> chosen;
    for (int i = 0; i < entries.size(); ++i)
      if (boxes[i]->isChecked()) chosen << entries[i];
    QStringList warnings;
    for (const WordEntry& e : chosen)
      for (const QString& w : self->warningsFor(e.key)) {
        // The same profile signs every report: said once.
        const QString line = w == QString::fromUtf8(kMissingSignature) ? w : e.label + QStringLiteral(" : ") + w;
        if (!warnings.contains(line)) warnings << line;
      }
    self->afterWarnings(warnings, [self, chosen] {
      if (self) self->generateWords(chosen);
    });
  });
}

// Makes the chosen reports through a WordBatch and follows it by two signals: one after each
// report, one at the end. It returns without effect when a batch is already running or nothing was
// chosen.
void RapportsScreen::generateWords(const QList<WordEntry>& chosen) {
  if (batch_ || chosen.isEmpty()) return;
  // Copied now, so that a later change of the electrical choice does not affect reports still
  // waiting in this batch.
  const bool arrete = electriciteArrete_;
  auto* batch = new WordBatch(
      chosen,
      [this, arrete](const WordEntry& e, std::function<void(WordOutcome)> done) {
        generateWordReportAsync(scope_, missionId_, e.key, arrete, this, std::move(done));
      },
      this);
  batch_ = batch;
  connect(batch, &WordBatch::stepped, this, [this, batch](const WordEntry& e, const WordOutcome& outcome) {
    if (outcome.written)
      message(e.label + QStringLiteral(" généré (") + QString::number(batch->done()) + QStringLiteral(")…"));
    else
      message(outcome.message);
    // The rebuild puts the new document in the list. The progress line is written afterwards, so
    // it goes into whichever label is on the page at that point.
    rebuild();
    showBatchProgress();
  });
  // Sums the batch up in one message. With 5 reports chosen, a cancel after 3 done and 2 of them
  // written, it says 2 generated, names the failed one and counts 2 not generated.
  connect(batch, &WordBatch::finished, this, [this, batch] {
    QString summary = QString::number(batch->written()) +
                      QStringLiteral(" rapport(s) Word généré(s) — retrouvez-les dans « Rapports générés ».");
    if (!batch->failed().isEmpty()) summary += QStringLiteral(" — échec : ") + batch->failed().join(QStringLiteral(", "));
    // A cancel that comes during the last report changes nothing in the result, so it is not
    // mentioned when everything was done.
    if (batch->cancelled() && batch->done() < batch->total())
      summary += QStringLiteral(" — annulé : %1 non généré(s)").arg(batch->total() - batch->done());
    // Cleared before setBusy(false), whose rebuild would otherwise still show the progress line
    // and the cancel button. The batch is still sending its signal at this point, hence
    // deleteLater() and not delete.
    batch_ = nullptr;
    batch->deleteLater();
    setBusy(false);
    message(summary);
  });
  // batch_ is already set here, so this rebuild creates the progress label that the next line
  // fills. The batch starts last, with its signals connected and the page ready.
  setBusy(true);
  showBatchProgress();
  batch->start();
}

// Converts a Word report into a PDF in the same folder and records it among the mission's
// documents. The converter is looked for first, so that the page does not turn busy when none is
// installed.
void RapportsScreen::convertWordToPdf(const QString& file, const QString& label) {
  static const QString noOffice = QStringLiteral(
      "Installez LibreOffice pour convertir le Word en PDF sur ordinateur, ou ouvrez le .docx et exportez-le en PDF.");
  if (!isOfficeAvailable()) return message(noOffice);
  setBusy(true);
  convertDocxToPdfWithCause(file, QFileInfo(file).absolutePath(), this, [this, label](std::optional<QString> pdf,
                                                                                       const QString& error) {
    setBusy(false);
    // An empty error means that no converter was found, for example because it was removed since
    // the check above; the installation advice then fits better than a failure text.
    if (!pdf) return message(error.isEmpty() ? noOffice : QStringLiteral("Conversion impossible : ") + error + '.');
    try {
      auto main = scope_.read(driftDbProvider);
      QString bienId;
      if (const auto mission = main->missions().byId(missionId_)) {
        // The document is recorded under the mission's first property, or under an empty id when
        // there is none.
        const QList<MissionBien> biens = parseMissionBiens(mission->biens);
        if (!biens.isEmpty()) bienId = biens.first().bienId;
      }
      DocumentsGeneresRepository repo(main->db());
      repo.replaceOrInsert({missionId_, bienId, "rapport_pdf", pdfLabelOf(label), "pdf"}, *pdf, QFileInfo(*pdf).size());
      // setBusy(false) rebuilt the page before the PDF was recorded, so a second rebuild is needed
      // to list it.
      rebuild();
      message(QStringLiteral("Converti en PDF via LibreOffice."));
    } catch (const std::exception&) {
      message(QStringLiteral("Conversion impossible : ") + errorText(std::current_exception()));
    }
  });
}

void RapportsScreen::openDocument(const DocumentWithFile& item) {
  if (!item.file) return;
  // Falls back to sharing the file when no application could be started for it.
  if (!openWithDefaultApp(*item.file)) shareDocument(*item.file, item.doc.format);
}

void RapportsScreen::shareDocument(const QString& file, const QString& format) {
  // Any format other than "pdf" is shared with the Word MIME type, so a new document format needs
  // a case of its own here.
  const bool pdf = format == QLatin1String("pdf");
  Platform::fileSharer().share(
      this, {file,
             pdf ? QStringLiteral("application/pdf")
                 : QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
             QString()});
}

// Prepares the message that goes with a report, from the profile's "rapport" template and the
// mission's data, and opens it for editing. Sending starts when the dialog is accepted, and its
// result comes back as a message.
void RapportsScreen::emailDocument(const QString& file, const QString& label) {
  std::optional<ReportRecords> records;
  try {
    records = buildReportContext(*scope_.read(driftDbProvider), missionId_);
  } catch (const std::exception&) {
    return message(QStringLiteral("Envoi impossible : ") + errorText(std::current_exception()));
  }
  if (!records) return message(kNoProfile);
  const EmailTemplate tpl = loadEmailTemplates(json::text(records->profile, "email_templates_json")).value("rapport");

  const Json& client = records->client;
  const Json& bien = records->bien;
  const Json& diag = records->profile;
  EmailResolveContext ctx;
  ctx.clientCivilite = json::text(client, "civilite");
  ctx.clientNom = json::text(client, "nom");
  ctx.clientPrenom = json::text(client, "prenom");
  ctx.bienAdresse = (json::text(bien, "adresse_numero") + ' ' + json::text(bien, "adresse_rue")).trimmed();
  ctx.bienVille = json::text(bien, "ville");
  ctx.bienCp = json::text(bien, "code_postal");
  ctx.missionRef = json::text(records->mission, "reference");
  ctx.missionDate = emailMissionDate(json::text(records->mission, "date_rdv"));
  ctx.diagNom = json::text(diag, "nom");
  ctx.diagPrenom = json::text(diag, "prenom");
  ctx.diagTel = json::text(diag, "telephone_mobile");
  // The landline stands in when the profile has no mobile number.
  if (ctx.diagTel.isEmpty()) ctx.diagTel = json::text(diag, "telephone_fixe");
  ctx.diagEmail = json::text(diag, "email");
  ctx.diagSociete = json::text(diag, "raison_sociale");
  ctx.diagSiret = json::text(diag, "siret");
  ctx.diagType = label;

  // Clients keep their addresses in a list: the main one stands in for a single `email`.
  QString recipient = json::text(client, "email");
  // The address on the record goes first; the client's list is consulted when it is empty. Without
  // either, the dialog opens with an empty recipient for the user to fill in.
  if (recipient.isEmpty())
    if (const auto c = scope_.read(driftDbProvider)->clients().byId(json::text(records->mission, "client_id")))
      recipient = client_detail::mainEmail(*c).value_or(QString());
  auto* dialog = new ReportEmailDialog(label, recipient, resolveEmailTags(tpl.subject, ctx),
                                       resolveEmailTags(tpl.body, ctx), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Copied into a map that the handler keeps, since records is local and gone by the time the user
  // accepts.
  const QVariantMap profile = variantFromJson(records->profile).toMap();
  connect(dialog, &QDialog::accepted, this, [this, dialog, file, profile] {
    // The fields are read as soon as the dialog is accepted and put into the request, because the
    // dialog deletes itself on closing and the sending may outlast it.
    const QString to = dialog->recipient().trimmed();
    if (to.isEmpty()) return message(QStringLiteral("Renseignez le destinataire."));
    message(QStringLiteral("Envoi en cours…"));
    EmailRequest request;
    request.to = to;
    request.subject = dialog->subject().trimmed();
    request.body = dialog->body();
    request.attachmentName = QFileInfo(file).fileName();
    request.attachmentPath = file;
    request.profile = profile;
    scope_.read(emailServiceProvider)
        ->send(request, this, [this](const std::optional<QString>& confirmation, const QString& error) {
          if (confirmation) return message(*confirmation);
          QString cause = error;
          // Takes a technical "Exception: " out of the text shown to the user; 11 is its length,
          // so "Exception: délai dépassé" becomes "délai dépassé".
          const int at = cause.indexOf(QStringLiteral("Exception: "));
          if (at >= 0) cause.remove(at, 11);
          message(QStringLiteral("Envoi impossible : ") + cause);
        });
  });
  dialog->open();
}

void RapportsScreen::deleteDocument(const DocumentWithFile& item) {
  try {
    DocumentsGeneresRepository repo(scope_.read(driftDbProvider)->db());
    deleteGeneratedDocument(repo, item, *scope_.read(documentsDirProvider));
  } catch (const std::exception&) {
    message("Erreur : " + errorText(std::current_exception()));
  }
  // Done after a failure too, so the list shows what is really stored and not what the click was
  // meant to do.
  rebuild();
}

// Each report's line shows what its survey holds.
bool RapportsScreen::concerns(const TableChanges& changes) const {
  if (changes.touches(QStringLiteral("pieces_mesures")) || changes.touches(QStringLiteral("logements_dpeic")))
    return true;
  // Survey tables are recognised by their prefix, so a new table named "diag_..." refreshes this
  // page without being listed here. Tables named otherwise must be added by hand, like the two
  // above.
  for (const QString& table : changes.tables)
    if (table.startsWith(QLatin1String("diag_"))) return true;
  return false;
}
