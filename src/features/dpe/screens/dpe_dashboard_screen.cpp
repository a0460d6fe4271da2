#include "features/dpe/screens/dpe_dashboard_screen.h"

#include "data/db/sqlite_db.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStylePainter>
#include <QThreadPool>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/dpe/ademe/ademe_download.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/dpe_dashboard_model.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/screens/dpe_form_widgets.h"
#include "features/shared/survey_widgets.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "platform/error_text.h"
#include "shared/impression_button.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/theme.h"
#include "shared/widget_picture.h"
#include "platform/background_pool.h"

namespace {

// The square of a section tile's icon, tinted by the section's colour.
const AppStyleRules tileRules([](const AppTheme&) {
  QString css;
  for (const DpeSectionTile& tile : dpeSectionTiles())
    css += QString("QLabel[dpeSquare=\"true\"][dpeAccent=\"%1\"] { background: %2; border-radius: 10px; }\n")
               .arg(tile.accent.name(), cssColor(withOpacity(tile.accent, 0.15)));
  return css;
});

// The completion ring: 52 × 52, stroke 5, the percentage in its centre.
class ProgressRing : public QWidget {
 public:
  ProgressRing() {
    setFixedSize(52, 52);
    setObjectName("progressRing");
    keepPercentFont();
  }
  void setPercent(int percent) {
    if (percent == percent_) return;
    percent_ = percent;
    setAccessibleName(QString("%1%").arg(percent));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& t = appTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    p.setPen(QPen(withOpacity(t.scheme.primary, 0.15), 5));
    p.drawEllipse(box);
    p.setPen(QPen(t.scheme.primary, 5, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(box, 90 * 16, -int(360 * 16 * percent_ / 100.0));
    p.setPen(t.scheme.onSurface);
    p.setFont(percentFont_);
    p.drawText(rect(), Qt::AlignCenter, accessibleName());
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) keepPercentFont();
    QWidget::changeEvent(event);
  }

 private:
  // The percentage's font is kept loaded with the ring: made at each paint and used by
  // nothing else, it had its engine dropped by Qt's font cache between two visits and
  // loaded again from the system's fonts (some 1.6 M instructions, a seventh of a back
  // to this page).
  void keepPercentFont() {
    percentFont_ = font();
    percentFont_.setBold(true);
    percentFont_.setPixelSize(13);
    QFontMetricsF(percentFont_).height();
  }

  int percent_ = -1;  // none set yet
  QFont percentFont_;
};

// A section tile painted from one picture of its card, icon, texts and chevron, drawn over
// what is under it: otherwise the sheet's bordered card, the icon and the texts of every tile
// in sight are drawn again at each visit of the page. Its labels stay (what they say is read
// from them) but paint nothing of their own; the picture is drawn again when the count, the
// size, the look or what is under the tile changes.
class PicturedTile : public ClickableCard {
 public:
  // Its labels, once in place, are drawn with it; count is the one whose text changes.
  void drawLabelsWithIt(QLabel* count) {
    count_ = count;
    parts_ = findChildren<QWidget*>();
    for (QWidget* part : parts_) part->installEventFilter(this);
    parts_ << this;
    setDrawnByQt(false);
  }

 protected:
  bool event(QEvent* event) override {
    if (WidgetPicture::changesFace(event)) picture_.forget();
    return ClickableCard::event(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) return !drawingFace_;
    if (WidgetPicture::changesFace(event)) picture_.forget();
    return ClickableCard::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent* event) override {
    if (drawingFace_) return ClickableCard::paintEvent(event);
    WidgetPicture::Look look{size(), devicePixelRatioF(), isEnabled() ? 1 : 0};
    if (count_) look.text = count_->text();
    picture_.paint(this, look, [this](QStylePainter& painter) { drawFace(painter); }, WidgetPicture::Under::Painted);
  }

 private:
  // Qt paints the backgrounds the sheet gives the tile and its labels before their paint
  // events: those are in the picture, so only the face drawn for it lets Qt paint them.
  void setDrawnByQt(bool drawn) {
    for (QWidget* part : parts_) part->setAttribute(Qt::WA_NoSystemBackground, !drawn);
  }
  // The tile and its labels as Qt paints them, over what the painter's image holds.
  void drawFace(QPainter& painter) {
    drawingFace_ = true;
    setDrawnByQt(true);
    // Rendered from this tile's own paint event: not a repaint of it.
    const bool inPaint = testAttribute(Qt::WA_WState_InPaintEvent);
    setAttribute(Qt::WA_WState_InPaintEvent, false);
    render(&painter, QPoint(), QRegion(rect()), QWidget::DrawChildren);
    setAttribute(Qt::WA_WState_InPaintEvent, inPaint);
    setDrawnByQt(false);
    drawingFace_ = false;
  }

  WidgetPicture picture_;
  QList<QWidget*> parts_;
  QPointer<QLabel> count_;
  bool drawingFace_ = false;
};

using dpe_widgets::label;

QLabel* iconLabel(const QString& icon, int size, const QColor& color) {
  auto* l = new QLabel;
  l->setPixmap(MaterialIcons::pixmap(icon, size, color));
  return l;
}

// The refinement card in its tint: every component refined or not; its texts are set after.
QWidget* refinementCard(bool allRefined) {
  const AppTheme& theme = appTheme();
  QVBoxLayout* c = nullptr;
  auto* card = dpe_widgets::tintedCard("refinementCard", allRefined ? "success" : "tertiary", &c);
  auto* row = new QHBoxLayout;
  row->addWidget(iconLabel(allRefined ? "check_circle" : "warning_amber", 22,
                           allRefined ? theme.semantic.success : theme.scheme.onTertiaryContainer),
                 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  auto* title = label({}, 0, 700);
  title->setObjectName("refinementTitle");
  texts->addWidget(title);
  auto* line = label({}, 12);
  line->setObjectName("refinementLine");
  texts->addWidget(line);
  row->addLayout(texts, 1);
  c->addLayout(row);
  return card;
}

}  // namespace

DpeDashboardScreen::DpeDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeDashboardScreen");
  // The engine's process starts while the survey is entered, so that the first calculation finds it.
  DpeCalcService::warmUp();
  addPageAction(new ImpressionButton(missionId));
  QToolButton* import = addAction("cloud_download", "Importer un DPE ADEME");
  import->setObjectName("importAdeme");
  addPageAction(import);
  connect(import, &QToolButton::clicked, this, &DpeDashboardScreen::startImport);
  rebuild();
}

void DpeDashboardScreen::open(const QString& subPath) {
  Router* router = Router::of(this);
  if (!router) return;
  router->push("/missions/" + missionId_ + "/dpe" + subPath, {}, this, [this](const QVariant&) { catchUp(); });
}

void DpeDashboardScreen::build() { showStored(); }

void DpeDashboardScreen::showOwnWrite() {
  try {
    showStored();
  } catch (const std::exception&) {
    rebuild();  // which shows the failure
  }
  bumpOthers();
}

void DpeDashboardScreen::showStored() {
  state_.read(*scope_.read(dpeRepoProvider, missionId_));
  showState();
}

bool DpeDashboardScreen::patch(const TableChanges& changes) {
  // After a failure shown, or before a first page, a build shows it all.
  if (!ring_ || body() != content_.widget()) return false;
  auto repository = scope_.read(dpeRepoProvider, missionId_);
  // Writes that do not name all their rows (an import) are read whole, still shown in place.
  if (!state_.follow(*repository, changes)) state_.read(*repository);
  showState();
  return true;
}

void DpeDashboardScreen::showState() {
  const auto& counts = state_.counts();
  const int percent = dpeCompletionPercent(counts);
  const RefinementSummary refinement = state_.refinement();
  setTitle("Diagnostic DPE");
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 10, this);
  if (col) makePage(col);

  static_cast<ProgressRing*>(ring_.data())->setPercent(percent);

  const std::optional<RefinementCardText> text = refinementCardText(refinement);
  if (text) {
    QWidget* card = refinement_->place(text->allRefined ? "refined" : "toRefine", {},
                                       [&] { return refinementCard(text->allRefined); });
    card->findChild<QLabel*>("refinementTitle")->setText(text->title);
    card->findChild<QLabel*>("refinementLine")->setText(text->line);
  }
  refinement_->finish();
  refinementBox_->setVisible(text.has_value());

  for (const DpeSectionTile& tile : dpeSectionTiles()) {
    const QString key = tile.key;
    const int count = counts.at(key);
    QWidget* card = sections_->place(key, count > 0 ? "done" : "", [&] { return sectionCard(tile, count > 0); });
    if (count > 0)
      card->findChild<QLabel*>("count_" + key)
          ->setText(key == "generalites" ? QString("%1/5").arg(count) : QString("%1 ✓").arg(count));
  }
  sections_->finish();

  calculer_->setEnabled(dpeCanCalculate(percent));
  calculerHint_->setVisible(!dpeCanCalculate(percent));
  // A new page is shown once whole, its cards in.
  if (col) setBody(content_.widget(), true);
}

void DpeDashboardScreen::makePage(QVBoxLayout* col) {
  const AppTheme& theme = appTheme();

  // Progress.
  {
    QVBoxLayout* c = nullptr;
    auto* card = survey_widgets::card("progressCard", &c);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    ring_ = new ProgressRing;
    row->addWidget(ring_);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label("Diagnostic de Performance Énergétique", 0, 700));
    auto* sub = label("Méthode 3CL-DPE v1.3 — Arrêté 2024");
    sub->setProperty("muted", true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    c->addLayout(row);
    col->addWidget(card);
  }

  // Refinement: a place of no size when there is no component.
  refinementBox_ = new QWidget;
  refinementBox_->setObjectName("refinementBox");
  col->addWidget(refinementBox_);
  refinement_ = KeyedWidgets::inColumn(refinementBox_, 0);

  // Quick entry.
  {
    auto* card = dpe_widgets::linkCard("quickEntryCard", "bolt", "Saisie rapide guidée",
                                       "5 étapes simples → murs orientés, toiture, plancher, menuiseries et "
                                       "systèmes générés automatiquement",
                                       false);
    connect(card, &ClickableCard::clicked, this, [this] { open("/saisie-rapide"); });
    col->addWidget(card);
  }

  sections_ = KeyedWidgets::inColumn(col, "sectionCards", 10);

  // Calculation, audit, reset.
  calculer_ = new QPushButton(MaterialIcons::icon("calculate", 18, theme.scheme.onPrimary), "Calculer le DPE");
  calculer_->setObjectName("calculer");
  calculer_->setProperty("variant", "filled");
  connect(calculer_, &QPushButton::clicked, this, [this] { open("/resultats"); });
  col->addSpacing(6);
  col->addWidget(calculer_);
  calculerHint_ = label("Complétez au moins 50% des sections pour calculer", 12);
  calculerHint_->setObjectName("calculerHint");
  calculerHint_->setProperty("muted", true);
  calculerHint_->setAlignment(Qt::AlignCenter);
  col->addWidget(calculerHint_);
  auto* audit = new QPushButton(MaterialIcons::icon("insights", 18, theme.scheme.primary), "Audit énergétique (beta)");
  audit->setObjectName("audit");
  connect(audit, &QPushButton::clicked, this, [this] { open("/audit"); });
  col->addWidget(audit);
  auto* reset = new QPushButton(MaterialIcons::icon("restart_alt", 18, theme.semantic.danger), "Réinitialiser le DPE");
  reset->setObjectName("reset");
  reset->setProperty("dangerOutline", true);
  connect(reset, &QPushButton::clicked, this, &DpeDashboardScreen::askReset);
  col->addWidget(reset);
  col->addStretch(1);
}

// A section's tile; a done one has the success border and its count (set after).
QWidget* DpeDashboardScreen::sectionCard(const DpeSectionTile& tile, bool done) {
  const AppTheme& theme = appTheme();
  const QString key = tile.key;
  auto* card = new PicturedTile;
  card->setProperty("section", key);
  survey_widgets::styleAccentCardOn(card, "section_" + key, done ? theme.semantic.success : tile.accent, 5,
                                    withOpacity(tile.accent, 0.04));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 10, 10);
  auto* square = new QLabel;
  square->setFixedSize(40, 40);
  square->setAlignment(Qt::AlignCenter);
  square->setPixmap(MaterialIcons::pixmap(tile.icon, 20, tile.accent));
  square->setProperty("dpeSquare", true);
  square->setProperty("dpeAccent", tile.accent.name());
  row->addWidget(square);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* title = label(tile.title);
  title->setProperty("bold", true);
  texts->addWidget(title);
  QLabel* sub = label(tile.subtitle);
  survey_widgets::textLook(sub, 12);
  sub->setProperty("muted", true);
  texts->addWidget(sub);
  row->addLayout(texts, 1);
  QLabel* count = nullptr;
  if (done) {
    count = new QLabel;
    count->setObjectName("count_" + key);
    count->setProperty("bold", true);
    survey_widgets::textLook(count, 0, "success");
    row->addWidget(count);
  }
  row->addWidget(iconLabel("chevron_right", 20, theme.scheme.onSurfaceVariant));
  card->drawLabelsWithIt(count);
  connect(card, &ClickableCard::clicked, this, [this, key] { open("/" + key); });
  return card;
}

void DpeDashboardScreen::askReset() {
  QDialog* dialog = dialogFrame(this, "Réinitialiser le DPE", "resetDialog");
  dialog->layout()->addWidget(label("Toutes les données saisies seront supprimées."));
  QPushButton* ok = addDialogButtons(dialog, "Réinitialiser", "danger");
  connect(ok, &QPushButton::clicked, this, [this] {
    std::shared_ptr<DpeRepository> repo;
    if (!read([&] { repo = scope_.read(dpeRepoProvider, missionId_); })) return;
    const QPointer<DpeDashboardScreen> self(this);
    write("resetAll", [repo] { repo->resetAll(); }, [self] {
      if (self) self->showOwnWrite();
    });
  });
  dialog->open();
}

void DpeDashboardScreen::startImport() {
  QDialog* dialog = dialogFrame(this, "Importer un DPE ADEME", "importDialog");
  dialog->layout()->addWidget(label("Saisissez le numéro du DPE (13 chiffres) publié sur l'observatoire ADEME. Les "
                                    "données remplaceront la saisie actuelle."));
  QLineEdit* field = dpe_widgets::textField("numeroDpe", "N° DPE", {}, [](const QString&) {}, {}, "2287E0000000");
  dialog->layout()->addWidget(dpe_widgets::holder(field));
  QPushButton* ok = addDialogButtons(dialog, "Importer", "filled");
  QPointer<DpeDashboardScreen> self(this);
  connect(ok, &QPushButton::clicked, this, [self, field] {
    if (self) self->importNumber(field->text());
  });
  dialog->open();
}

void DpeDashboardScreen::importNumber(const QString& numero) {
  if (numero.trimmed().isEmpty()) return;
  QDialog* progress = new QDialog(this);
  progress->setObjectName("importProgress");
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setModal(true);
  progress->setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* row = new QHBoxLayout(progress);
  row->addWidget(new ProgressSpinner(20, [](const AppTheme& t) { return t.scheme.primary; }));
  row->addWidget(new QLabel("Téléchargement ADEME…"));
  progress->open();
  QPointer<QDialog> progressGuard(progress);
  downloadAdemeXml(numero.trimmed(), this, [this, progressGuard](AdemeDownload download) {
    if (download.failed()) {
      finishImport(progressGuard, *download.error, {});
      return;
    }
    // Reading a large document takes longer than a frame: it is read on a pool thread. Its rows
    // are written here, on the thread every other write of the dossier comes from, in one short
    // transaction that no other write can fall into (and be taken back with, should it fail).
    // Once committed, they come to this page as any write does, so that what other screens
    // write meanwhile is followed too.
    QPointer<DpeDashboardScreen> self(this);
    auto repository = scope_.read(dpeRepoProvider, missionId_);
    backgroundPool()->start([self, progressGuard, repository, xml = download.xml] {
      QString failure;
      AdemeImportPlan plan;
      try {
        plan = planAdemeImport(xml);
      } catch (const std::exception&) {
        failure = errorText(std::current_exception());
      }
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, progressGuard, repository, failure, plan = std::move(plan)]() mutable {
            QString summary;
            if (failure.isEmpty()) {
              try {
                summary = writeAdemeImport(plan, *repository).summary;
                // The rows are followed before the answer shows.
                repository->db().flushChanges();
              } catch (const std::exception&) {
                failure = errorText(std::current_exception());
              }
            }
            if (self) self->finishImport(progressGuard, failure, summary);
          },
          Qt::QueuedConnection);
    });
  });
}

void DpeDashboardScreen::finishImport(QPointer<QDialog> progress, QString failure, const QString& summary) {
  if (progress) progress->close();
  if (failure.startsWith("Exception: ")) failure = failure.mid(11);
  if (!failure.isEmpty()) {
    showInfoDialog(this, "Import impossible", failure, "Fermer");
    return;
  }
  showInfoDialog(this, "Import réussi", summary, "OK");
}

bool DpeDashboardScreen::concerns(const TableChanges& changes) const {
  if (changes.touches(QStringLiteral("diag_dpe"))) return true;
  for (const QString& table : changes.tables)
    if (table.startsWith(QLatin1String("dpe_"))) return true;
  return false;
}
