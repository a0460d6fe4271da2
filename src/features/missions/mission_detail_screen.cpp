/*
 * Shows one mission as a column of cards above a bar of actions and keeps it in step with the
 * database. Live queries request a refresh through refresh_; refresh() then builds widgets only
 * when page_ hands out a new column, and showMission() sets the values that differ. The timer,
 * visit date and signature actions therefore just write, and the page follows from the update.
 * Printing, exports and imports go through runAside: the work runs on background threads with
 * connections of its own, and its outcome is shown on the window's thread.
 */
#include "features/missions/mission_detail_screen.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "shared/after_first_frame.h"
#include "shared/pictured_button.h"
#include "shared/theme.h"
#include "shared/widget_picture.h"
#include "data/db/drift_db.h"
#include "data/dossier/dossier_db.h"
#include "features/biens/biens_repository.h"
#include "features/clients/client_display_name.h"
#include "features/clients/clients_repository.h"
#include "features/clients/client_tarif.h"
#include "features/missions/audit_log_screen.h"
#include "features/shared/dossier_opening.h"
#include "features/missions/devis.h"
#include "features/missions/devis_card.h"
#include "features/missions/exports/diagexp_service.h"
#include "features/missions/exports/liciel_export_service.h"
#include "features/missions/exports/quote_pdf_service.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "features/missions/remise_dialog.h"
#include "features/missions/selectable_when_pointed_at.h"
#include "features/missions/statut_color.h"
#include "features/termites/termites_providers.h"
#include "services/dossier_folder_mend.h"
#include "services/mission_contents.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/background_pool.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/date_picker_dialog.h"
#include "shared/confirm_dialog.h"
#include "shared/documents_paths.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/json.h"
#include "shared/progress_dialog.h"
#include "shared/material_icons.h"
#include "shared/signature_pad_page.h"
#include "shared/snack_bar.h"
#include "shared/refresh_when_shown.h"
#include "shared/stacking_row.h"
#include "shared/status_badge.h"
#include "shared/text_label.h"
#include "shared/text_format.h"
#include "shared/theme_color.h"
#include "platform/error_text.h"

namespace {

const QColor kAmber(245, 158, 11);
const QColor kIndigo(99, 102, 241);

// The tiles of the bottom bar, from the left.
struct TileLook {
  const char* icon;
  // Also ends the object name "tile" + label that detailRules selects, so it has to stay a single
  // word fit for a style sheet selector.
  const char* label;
  // A function rather than a colour, because the theme can change while the page is open.
  QColor (*color)(const AppTheme&);
};
// The order is tied to the actions array in buildBottomBar, which is matched to this one by index:
// moving a tile here means moving its action there.
const TileLook kTiles[] = {
    {"delete_outline", "Supprimer", [](const AppTheme& t) { return t.semantic.danger; }},
    {"close", "Fermer", [](const AppTheme& t) { return t.scheme.outline; }},
    {"file_download", "Import", [](const AppTheme&) { return kAmber; }},
    {"ios_share", "Export", [](const AppTheme&) { return kIndigo; }},
    {"edit", "Modifier", [](const AppTheme& t) { return t.scheme.primary; }},
};

// The selectors depend on names given elsewhere: buildMission names the fieldVisit button,
// showVisit sets its running property, buildBottomBar names the tiles. A bool property is compared
// as the text "true" or "false".
const AppStyleRules detailRules([](const AppTheme& theme) {
  QString css;
  // The field visit's green, darker once it has started.
  for (const auto& [state, green] : {std::pair{"false", QColor(22, 163, 74)}, std::pair{"true", QColor(21, 128, 61)}})
    css += QStringLiteral("QPushButton#fieldVisit[running=\"%1\"] { background: %2; color: white; border: none; }\n"
                          "QPushButton#fieldVisit[running=\"%1\"]:hover { background: %3; }\n")
               .arg(QString::fromLatin1(state), green.name(), green.darker(110).name());
  for (const TileLook& tile : kTiles) {
    const QColor c = tile.color(theme);
    // The translucent colours are written as HexArgb because the plain name() leaves the alpha
    // out, which would turn the 12 % background into a solid one.
    css += QStringLiteral("QToolButton#tile%1 { color: %2; background: %3; border: 1px solid %4; border-radius: 12px;"
                          " font-size: 11px; font-weight: 600; padding: 6px 4px; }\n"
                          "QToolButton#tile%1:hover { background: %5; }\n")
               .arg(QString::fromUtf8(tile.label), c.name(), withOpacity(c, 0.12).name(QColor::HexArgb),
                    withOpacity(c, 0.35).name(QColor::HexArgb), withOpacity(c, 0.2).name(QColor::HexArgb));
  }
  return css;
});

// A button of the page. The style sheet draws its rounded face and shapes its text again
// at every paint, and the page is painted whole at every back to it: its face is drawn
// once per state over what is under it, and painted from that picture.
QPushButton* pageButton(const QString& text = {}) {
  // Made without a parent; the layout it is added to gives it one.
  return new PicturedButton(text, nullptr, WidgetPicture::Under::Painted);
}

// A tile of the bottom bar. The style sheet draws it (rounded translucent background,
// border, icon, text elided again) for some 200 k instructions a paint, and the page is
// painted again at every back to it: it is drawn once per look over the bar's own
// background, and painted from that picture.
class BarTile : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  bool event(QEvent* event) override {
    // The picture is dropped before the base class handles the event, so that a repaint following
    // from it draws the new face.
    if (WidgetPicture::changesFace(event)) picture_.forget();
    return QToolButton::event(event);
  }
  void paintEvent(QPaintEvent*) override {
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Whatever can alter the drawn tile has to be part of this key, or an outdated picture would
    // be painted. Hover and press come in through the state, a recoloured icon through its cache
    // key.
    const WidgetPicture::Look look{size(),      devicePixelRatioF(),    int(option.state), int(option.features),
                                   option.text, option.icon.cacheKey(), option.iconSize};
    picture_.paint(
        this, look,
        [this, &option](QStylePainter& painter) {
          // Under the tile, the bar's styled background, as the bar paints it on screen.
          QWidget* bar = parentWidget();
          QStyleOption barOption;
          barOption.initFrom(bar);
          // The bar draws in its own coordinates, so the painter is shifted for it and shifted
          // back for the tile. For a tile at (80, 8), the bar's point (80, 8) lands on the
          // picture's (0, 0).
          painter.translate(-pos());
          painter.fillRect(geometry(), bar->palette().brush(QPalette::Window));
          bar->style()->drawPrimitive(QStyle::PE_Widget, &barOption, &painter, bar);
          painter.translate(pos());
          painter.drawComplexControl(QStyle::CC_ToolButton, option);
        },
        WidgetPicture::Under::DrawnByCaller);
  }

 private:
  WidgetPicture picture_;
};

QString exceptionText(const std::exception& e) { return userErrorText(e); }

// A stored "yyyy-MM-dd" as "dd/MM/yyyy"; today's date when it does not read.
QString shownDate(const QString& stored) {
  QDate d = timestamps::parseIsoDate(stored);
  if (!d.isValid()) d = Clock::nowDateTime().date();
  return d.toString("dd/MM/yyyy");
}

// Appends a framed card to column and hands back its inner layout in *inner. column must already
// belong to a widget, which becomes the frame's parent. Without a title there is no header and
// *titleLabel is left untouched, so a title to be filled in later still needs some text at first,
// as "Biens (0)" has.
QFrame* card(QVBoxLayout* column, QVBoxLayout** inner, const QString& title = {}, const QString& icon = {},
            QLabel** titleLabel = nullptr) {
  auto* frame = new QFrame(column->parentWidget());
  frame->setProperty("card", true);
  auto* v = new QVBoxLayout(frame);
  v->setContentsMargins(16, 14, 16, 16);
  v->setSpacing(8);
  if (!title.isEmpty()) {
    auto* header = new QHBoxLayout();
    auto* i = new QLabel(frame);
    i->setPixmap(MaterialIcons::pixmap(icon, 20, appTheme().scheme.primary));
    auto* t = new TextLabel(title, frame);
    t->setProperty("textStyle", "titleMedium");
    header->addWidget(i);
    header->addWidget(t, 1);
    v->addLayout(header);
    if (titleLabel) *titleLabel = t;
  }
  column->addWidget(frame);
  *inner = v;
  return frame;
}

// Shows or hides w only when that changes it.
void setShown(QWidget* w, bool shown) {
  // isHidden() is the widget's own flag. isVisible() would also be false while the page itself is
  // not on screen, and values are set before it first is.
  if (w && w->isHidden() == shown) w->setHidden(!shown);
}

// A row of a label and its value, the value's label handed back in *value.
QWidget* addInfoRow(QVBoxLayout* into, const QString& label, QLabel** value) {
  auto* row = new QWidget();
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  auto* l = new TextLabel(label, row);
  // One width for the labels of all rows, so that their values line up.
  l->setFixedWidth(130);
  l->setProperty("muted", true);
  auto* v = new TextLabel(row);
  // Typed by the user: shown as typed, never as markup.
  v->setTextFormat(Qt::PlainText);
  v->setWordWrap(true);
  selectableWhenPointedAt(v);
  h->addWidget(l, 0, Qt::AlignTop);
  h->addWidget(v, 1);
  into->addWidget(row);
  *value = v;
  return row;
}

QString clientText(const Client* client) { return client ? clientDisplayName(*client) : QStringLiteral("—"); }

QString bienTitle(const Bien* bien) {
  if (!bien) return QStringLiteral("Bien inconnu");
  QStringList parts;
  // Lot 12 of type "Maison" reads "Lot 12 Maison"; without a lot number the type stands alone.
  if (!bien->numeroLot.isEmpty()) parts << "Lot " + bien->numeroLot;
  parts << bien->typeBien;
  return parts.join(' ');
}

// Empty for an unknown property.
QString bienAddress(const Bien* bien) {
  if (!bien) return {};
  return (bien->adresseNumero + " " + bien->adresseRue + ", " + bien->codePostal + " " + bien->ville).trimmed();
}

// Sets a text only when it differs: the same text would still lay the page out again.
template <class Widget>
void setTextIfChanged(Widget* widget, const QString& text) {
  if (widget && widget->text() != text) widget->setText(text);
}

QString timerText(int64_t seconds) {
  // Minutes are not folded into hours: 65 seconds give 01:05 and 3725 seconds give 62:05.
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0'));
}

// One property of the mission: its title, address, diagnostics and price, set again
// where they changed.
class BienBlock : public QWidget {
 public:
  BienBlock() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    title_ = new TextLabel(this);
    title_->setProperty("semibold", true);
    address_ = new TextLabel(this);
    address_->setProperty("fontPx", 13);
    address_->setProperty("tone", "outline");
    diagnostics_ = new TextLabel(this);
    price_ = new TextLabel(this);
    price_->setProperty("tone", "primary");
    price_->setProperty("semibold", true);
    for (QLabel* l : {title_, address_, diagnostics_, price_}) {
      l->setTextFormat(Qt::PlainText);
      v->addWidget(l);
    }
    // A long address or title goes onto more lines rather than widening the page.
    for (QLabel* l : {title_, address_, diagnostics_}) l->setWordWrap(true);
  }

  // bien is null for a property not found: its address is hidden until it comes back.
  void showValues(const MissionBien& mb, const Bien* bien) {
    setTextIfChanged(title_, bienTitle(bien));
    setTextIfChanged(address_, bienAddress(bien));
    setShown(address_, bien != nullptr);
    setTextIfChanged(diagnostics_, "Diagnostics: " + (mb.diagnostics.isEmpty() ? QStringLiteral("Aucun")
                                                                               : mb.diagnostics.join(", ")));
    // Without a price the label keeps its former text, and the next step hides it.
    if (mb.prixHt) setTextIfChanged(price_, text_format::frenchMoney(*mb.prixHt) + " HT");
    setShown(price_, mb.prixHt.has_value());
  }

 private:
  QLabel* title_;
  QLabel* address_;
  QLabel* diagnostics_;
  QLabel* price_;
};

}  // namespace

// Makes the frame of the page, subscribes to what it shows, then fills it once through refresh().
// The scroll area, the bottom bar and refresh_ have to exist by then, as refresh() uses all three.
MissionDetailScreen::MissionDetailScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav,
                                         const QString& missionId, QWidget* parent)
    : PageScaffold(QString(), parent),
      scope_(scope),
      nav_(std::move(nav)),
      missionId_(missionId),
      datePicker_([](QWidget* parent, const QDate& initial, std::function<void(const QDate&)> picked) {
        pickDate(parent, "Date de visite", initial, std::move(picked));
      }) {
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  setBody(scroll_);
  bottomBar_ = buildBottomBar();
  setBottomBar(bottomBar_);

  // Started when the page is shown.
  ticker_.setInterval(1000);
  connect(&ticker_, &QTimer::timeout, this, &MissionDetailScreen::refreshTimer);

  // Any write, the page's own included, sets the values that changed; under a form or a
  // survey page it waits until the page is shown again.
  refresh_ = new RefreshWhenShown(this, [this] { refresh(); });
  // When a provider throws, the message takes the place of the page, the actions are hidden and
  // refresh() is not reached, since it would read the same providers again.
  try {
    db_ = scope_.read(driftDbProvider);
    // The client and the properties are not among these sources: their ids are known only once the
    // mission is read, so watchRowsOf follows them.
    const QList<LiveQueryBase*> sources{scope_.read(missionByIdProvider, missionId_).get(),
                                        scope_.read(diagnostiqueursProvider).get(),
                                        scope_.read(tarifsGlobauxProvider).get()};
    for (LiveQueryBase* q : sources) connect(q, &LiveQueryBase::updated, refresh_, &RefreshWhenShown::request);
    // A theme change takes the same path, because the pixmaps made in buildMission hold the
    // colours of the theme they were made under.
    connect(&AppThemeController::instance(), &AppThemeController::changed, refresh_, &RefreshWhenShown::request);
  } catch (const std::exception& e) {
    auto* error = new QLabel("Erreur : " + exceptionText(e));
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    scroll_->setWidget(error);
    bottomBar_->hide();
    return;
  }
  refresh();
}

// The mission as the live query holds it now, or nothing when there is none. Click handlers call
// this instead of capturing a mission, since the widgets outlive the values they were first filled
// with.
std::optional<Mission> MissionDetailScreen::current() const {
  return scope_.read(missionByIdProvider, missionId_)->value();
}

QWidget* MissionDetailScreen::content() const { return scroll_->widget(); }

void MissionDetailScreen::showMessage(const QString& text) {
  // A write or background job may end while another page covers this one; its message is then
  // dropped.
  if (isVisible()) SnackBar::showMessage(this, text);
}

// Finds a button by its exact text, or gives null. isHidden() tells only about the button itself,
// so one inside a hidden parent is still found.
QPushButton* MissionDetailScreen::button(const QString& text) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text && !b->isHidden()) return b;
  return nullptr;
}

// Goes by tooltip because the page's small icon buttons have no text; the bar's tiles are given a
// text and no tooltip.
QToolButton* MissionDetailScreen::toolButton(const QString& tooltip) const {
  for (QToolButton* b : findChildren<QToolButton*>())
    if (b->toolTip() == tooltip && !b->isHidden()) return b;
  return nullptr;
}

// No value hides the row and leaves its old text in place, whereas an empty string would show a
// label with nothing beside it.
void MissionDetailScreen::InfoRow::show(const std::optional<QString>& text) const {
  if (text) setTextIfChanged(value, *text);
  setShown(row, text.has_value());
}

// Brings the page up to the mission's present state, from whichever of three starting points it is
// in: not built yet, built, or replaced by a message. An error or a missing mission ends in
// showInstead.
void MissionDetailScreen::refresh() {
  refresh_->clear();
  auto mission = scope_.read(missionByIdProvider, missionId_);
  if (mission->hasError()) return showInstead("Erreur : " + mission->error());
  if (!mission->value()) return showInstead("Mission introuvable");
  // A null column means that the present widgets stay and only their values are set. The widget
  // passed in is the one on screen, which after showInstead is the message and not the mission's
  // page.
  QVBoxLayout* column = page_.renew(scroll_->widget(), {16, 12, 16, 24}, 14);
  if (column) {
    ++builds_;
    buildMission(column);
    column->addStretch(1);
  }
  setTitle("Détails Mission");
  bottomBar_->show();
  // A new page is filled before it goes into the scroll area, so it is never seen with its empty
  // labels.
  showMission(*mission->value());
  if (!column) return;
  shownInstead_.clear();
  // Read before the old widget is taken out and set again afterwards; otherwise a rebuild would
  // lose the reader's place.
  const int scrollValue = scroll_->verticalScrollBar()->value();
  // Deleted after the event being handled: it may hold the button whose click wrote.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(page_.widget());
  scroll_->verticalScrollBar()->setValue(scrollValue);
}

// Puts a centred text in place of the mission and hides the actions, which need a mission to work
// on. refresh() brings the title and the bar back once there is one.
void MissionDetailScreen::showInstead(const QString& text) {
  setTitle(QString());
  bottomBar_->hide();
  // The same message already on screen is left alone. The last test matters when the mission's own
  // page is what the scroll area shows: it then has to be replaced whatever text was shown before.
  if (text == shownInstead_ && scroll_->widget() && scroll_->widget() != page_.widget()) return;
  ++builds_;
  shownInstead_ = text;
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 24);
  auto* label = new TextLabel(text, content);
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(label, 1);
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(content);
}

// Creates the widgets and connects them but leaves the mission's values to showMission, which uses
// the members set here and so must run after it. Handlers read the mission when clicked, so they
// need no new connection when it changes.
void MissionDetailScreen::buildMission(QVBoxLayout* column) {
  const AppTheme& t = appTheme();
  // Both remember what the previous widgets showed. Left as they were, showVisit and showSignature
  // would find nothing changed and leave the new widgets blank.
  visitRunning_.reset();
  shownSignature_.reset();

  // ---- header
  QVBoxLayout* v = nullptr;
  card(column, &v);
  auto* header = new QHBoxLayout();
  reference_ = new TextLabel();
  reference_->setTextFormat(Qt::PlainText);
  reference_->setObjectName("missionReference");
  reference_->setProperty("textStyle", "titleLarge");
  // Its text control stays: drawn as a plain text, the title is not drawn the same.
  reference_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header->addWidget(reference_, 1);
  statut_ = new StatusBadge(QString(), t.scheme.outline);
  header->addWidget(statut_);
  v->addLayout(header);
  // Kept for the warnings about preserved folders, which are added to the header only when there
  // is one to tell of.
  headerColumn_ = v;

  // ---- visit
  card(column, &v);
  auto* timerRow = new QHBoxLayout();
  auto* timerIcon = new QLabel();
  timerIcon->setPixmap(MaterialIcons::pixmap("timer", 24, t.scheme.primary));
  timerLabel_ = new TextLabel();
  timerLabel_->setObjectName("visitTimer");
  QFont tf = timerLabel_->font();
  tf.setPixelSize(28);
  tf.setWeight(QFont::Bold);
  // Digits of equal width keep the time from shifting sideways at each second.
  tf.setFamilies({"DejaVu Sans Mono", "monospace"});
  timerLabel_->setFont(tf);
  timerRow->addWidget(timerIcon);
  timerRow->addWidget(timerLabel_, 1);
  // Shown only while the timer runs.
  pause_ = new QToolButton();
  pause_->setToolTip("Mettre en pause");
  pause_->setIcon(MaterialIcons::icon("pause", 24, t.scheme.primary));
  // A timer tap writes at once; the page shows it when the write is seen.
  auto timerTap = [this](void (MissionsRepository::*write)(const QString&)) {
    // The repository method is a parameter, so pause and reset share one way of reporting a failed
    // write.
    return [this, write] {
      try {
        (scope_.read(missionsRepositoryProvider).get()->*write)(missionId_);
      } catch (const std::exception& e) {
        showMessage("Enregistrement impossible : " + exceptionText(e));
      }
    };
  };
  connect(pause_, &QToolButton::clicked, this, timerTap(&MissionsRepository::timerPause));
  timerRow->addWidget(pause_);
  auto* reset = new QToolButton();
  reset->setToolTip("Réinitialiser le chrono");
  reset->setIcon(MaterialIcons::icon("restart_alt", 24, t.scheme.onSurfaceVariant));
  connect(reset, &QToolButton::clicked, this, timerTap(&MissionsRepository::timerReset));
  timerRow->addWidget(reset);
  v->addLayout(timerRow);
  // Left without text or icon: both depend on whether the timer runs, and showVisit sets them.
  visit_ = pageButton();
  visit_->setObjectName("fieldVisit");
  connect(visit_, &QPushButton::clicked, this, &MissionDetailScreen::startFieldVisit);
  v->addWidget(visit_);
  auto* visitRow = new QHBoxLayout();
  visitDate_ = new TextLabel();
  visitDate_->setObjectName("visitDate");
  visitRow->addWidget(visitDate_, 1);
  auto* today = pageButton("Aujourd'hui");
  today->setProperty("variant", "text");
  connect(today, &QPushButton::clicked, this, [this] { setVisitDate(Clock::nowDateTime().date()); });
  visitRow->addWidget(today);
  auto* pick = new QToolButton();
  pick->setToolTip("Choisir la date de visite");
  pick->setIcon(MaterialIcons::icon("calendar_month", 22, t.scheme.primary));
  connect(pick, &QToolButton::clicked, this, [this] {
    const auto m = current();
    // The picker opens on the stored visit date, or on today when there is none or it cannot be
    // read.
    QDate initial = m && m->dateVisite ? timestamps::parseIsoDate(*m->dateVisite) : QDate();
    if (!initial.isValid()) initial = Clock::nowDateTime().date();
    datePicker_(this, initial, [this](const QDate& picked) { setVisitDate(picked); });
  });
  visitRow->addWidget(pick);
  v->addLayout(visitRow);

  // ---- client & appointment
  card(column, &v, "Client & RDV", "person");
  client_.row = addInfoRow(v, "Client", &client_.value);
  donneurOrdre_.row = addInfoRow(v, "Donneur d'ordre", &donneurOrdre_.value);
  rdv_.row = addInfoRow(v, "RDV", &rdv_.value);
  diagnostiqueur_.row = addInfoRow(v, "Diagnostiqueur", &diagnostiqueur_.value);

  // ---- properties
  card(column, &v, "Biens (0)", "home_work", &biensTitle_);
  noBiens_ = new TextLabel("Aucun bien rattaché");
  noBiens_->setProperty("muted", true);
  v->addWidget(noBiens_);
  auto* biensHolder = new QWidget();
  biensHolder->setObjectName("missionBiens");
  v->addWidget(biensHolder);
  biens_ = KeyedWidgets::inColumn(biensHolder, 8);
  auto* reports = pageButton("Impression des rapports");
  reports->setIcon(MaterialIcons::icon("print", 20, t.scheme.primary));
  connect(reports, &QPushButton::clicked, this, [this] { ImpressionButton::openReports(this, missionId_); });
  v->addWidget(reports);

  // ---- signature
  card(column, &v, "Signature client", "draw");
  signatureThumb_ = new QLabel();
  signatureThumb_->setObjectName("signatureThumb");
  v->addWidget(signatureThumb_);
  sign_ = pageButton();
  sign_->setIcon(MaterialIcons::icon("draw", 18, t.scheme.primary));
  connect(sign_, &QPushButton::clicked, this, [this] {
    // The pad answers later, when this page may be gone, hence the guarded pointer. An answer
    // without a value stores nothing, so an earlier signature stays.
    QPointer<MissionDetailScreen> self(this);
    showSignaturePad(this, [self](std::optional<QString> uri) {
      if (self && uri) self->storeSignature(*uri);
    });
  });
  v->addWidget(sign_, 0, Qt::AlignLeft);

  // ---- history
  auto* history = new ClickableCard();
  history->setObjectName("historyTile");
  auto* hl = new QHBoxLayout(history);
  hl->setContentsMargins(16, 14, 16, 14);
  auto* hi = new QLabel();
  hi->setPixmap(MaterialIcons::pixmap("history", 22, t.scheme.primary));
  auto* ht = new TextLabel("Historique des modifications");
  ht->setProperty("semibold", true);
  auto* ha = new QLabel();
  ha->setPixmap(MaterialIcons::pixmap("chevron_right", 22, t.scheme.onSurfaceVariant));
  hl->addWidget(hi);
  hl->addWidget(ht, 1);
  hl->addWidget(ha);
  connect(history, &ClickableCard::clicked, this,
          [this] { nav_->pushPage(new AuditLogScreen(scope_, nav_, missionId_)); });
  column->addWidget(history);

  // ---- quote & notes
  card(column, &v, "Devis & Notes", "receipt_long");
  notes_ = new TextLabel();
  notes_->setTextFormat(Qt::PlainText);
  notes_->setWordWrap(true);
  selectableWhenPointedAt(notes_);
  v->addWidget(notes_);
  devisCard_ = new DevisCard();
  connect(devisCard_, &DevisCard::remiseRequested, this, [this] {
    // Read at the click, so that the dialog starts from the discount now stored.
    const auto m = current();
    if (!m) return;
    // A discount the mission refuses keeps the dialog open with what was typed.
    showRemiseDialog(this, m->remiseType, m->remiseValeur, [this](const Remise& r) {
      MissionsCompanion c;
      c.remiseType = r.first;
      c.remiseValeur = r.second;
      scope_.read(missionsRepositoryProvider)->update(missionId_, c);
    });
  });
  v->addWidget(devisCard_);
  // Side by side, or one above the other in a window too narrow for both texts.
  auto* printRow = new StackingRow();
  auto* devis = pageButton("Imprimer devis");
  devis->setIcon(MaterialIcons::icon("description", 18, t.scheme.primary));
  auto* facture = pageButton("Imprimer facture");
  facture->setIcon(MaterialIcons::icon("receipt", 18, t.scheme.primary));
  connect(devis, &QPushButton::clicked, this, [this] { print(false); });
  connect(facture, &QPushButton::clicked, this, [this] { print(true); });
  printRow->addWidget(devis, 1);
  printRow->addWidget(facture, 1);
  v->addLayout(printRow);
}

namespace {

// Puts a query of other rows in place of the one held, which may be telling its own update.
template <class Query>
void replaceQuery(std::unique_ptr<Query>& held, std::unique_ptr<Query> fresh, RefreshWhenShown* refresh) {
  if (held) {
    // Disconnected first, because the old query lives on until the event loop deletes it and could
    // still ask for a refresh about rows the page has left.
    held->disconnect(refresh);
    held.release()->deleteLater();
  }
  held = std::move(fresh);
  QObject::connect(held.get(), &LiveQueryBase::updated, refresh, &RefreshWhenShown::request);
}

}  // namespace

// Keeps the two queries on the client and properties the mission names now. They are replaced only
// when those ids change, so an ordinary refresh goes on using the same ones. A property listed
// twice is asked for once: A, B, A gives A, B. The comparison minds the order, so listing the same
// properties differently also replaces the query.
void MissionDetailScreen::watchRowsOf(const Mission& m, const QList<MissionBien>& missionBiens) {
  QStringList bienIds;
  for (const MissionBien& mb : missionBiens)
    if (!bienIds.contains(mb.bienId)) bienIds << mb.bienId;
  if (!clientRow_ || watchedClient_ != m.clientId) {
    watchedClient_ = m.clientId;
    replaceQuery(clientRow_, db_->clients().watchMapByIds({m.clientId}, ClientsRepository::listQuery()), refresh_);
  }
  if (!bienRows_ || watchedBiens_ != bienIds) {
    watchedBiens_ = bienIds;
    replaceQuery(bienRows_, db_->biens().watchMapByIds(bienIds, BiensRepository::listQuery(std::nullopt, {})),
                 refresh_);
  }
}

// Sets the mission's values in the widgets buildMission made. watchRowsOf goes first, since the
// client and the properties are read from the queries it selects.
void MissionDetailScreen::showMission(const Mission& m) {
  const QList<MissionBien> missionBiens = parseMissionBiens(m.biens);
  watchRowsOf(m, missionBiens);
  const Client* client = clientRow_->value().row(m.clientId);

  setTextIfChanged(reference_, m.reference.isEmpty() ? QStringLiteral("Brouillon") : m.reference);
  if (statut_->label() != m.statut) {
    // Given as a function of the theme, with the status copied into it because m does not outlive
    // this call.
    statut_->setColor([statut = m.statut](const AppTheme& th) { return statutColor(th, statut); });
    statut_->setLabel(m.statut);
  }
  showVisit(m);

  client_.show(clientText(client));
  // An empty name counts as no value, which hides the row.
  donneurOrdre_.show(m.donneurOrdre.isEmpty() ? std::nullopt : std::optional<QString>(m.donneurOrdre));
  QString rdv = QStringLiteral("À planifier");
  if (m.dateRdv) {
    rdv = shownDate(*m.dateRdv);
    // The time is added only to a date; a time stored without one is not shown, and the row reads
    // "À planifier".
    if (m.heureRdv) rdv += " à " + *m.heureRdv;
  }
  rdv_.show(rdv);
  std::optional<QString> diagnostiqueur;
  // An id that matches no listed row leaves the value unset, and the row is hidden rather than
  // showing an id.
  if (m.diagnostiqueurId)
    for (const SqlRow& r : scope_.read(diagnostiqueursProvider)->value())
      if (r.value("id").toString() == *m.diagnostiqueurId) {
        diagnostiqueur = (r.value("prenom").toString() + " " + r.value("nom").toString()).trimmed();
        break;
      }
  diagnostiqueur_.show(diagnostiqueur);

  showBiens(missionBiens, bienRows_->value());
  showSignature(m.signatureClientUri);
  setTextIfChanged(notes_, m.notes);
  setShown(notes_, !m.notes.isEmpty());
  setDevisFor(m, missionBiens, client);

  // A path comes back when a second folder is kept for this mission, and the banner names both. An
  // empty answer means there is nothing to tell.
  const QString kept = DossierFolderMend::keptBeside(scope_.read(driftDbProvider)->db(), m.id, m.dossierPath,
                                                     DocumentsPaths::root());
  if (!kept.isEmpty() && !keptDossier_) {
    // Made when there is something to say: the page of every other mission stays as light.
    keptDossier_ = new InfoBanner(QString(), BannerKind::warning);
    headerColumn_->addWidget(keptDossier_);
  }
  if (!kept.isEmpty())
    keptDossier_->setText(QStringLiteral("Deux dossiers sont conservés pour cette mission. Elle utilise « %1 », où des "
                                         "données ont été saisies ; le dossier saisi avec une version précédente est "
                                         "conservé tel quel dans « %2 ». Rien n'a été supprimé.")
                              .arg(m.dossierPath, kept));
  // Once made, the banner stays in the header and is only hidden, ready for a later refresh that
  // needs it.
  if (keptDossier_) setShown(keptDossier_, !kept.isEmpty());
  showKeptBeforeTransfer(m.dossierPath);
}

// Warns about folders kept from before a transfer, with a button that shows one of them. A mission
// without a folder has nothing looked up, and a panel made earlier is hidden.
void MissionDetailScreen::showKeptBeforeTransfer(const QString& dossierPath) {
  const QStringList kept = dossierPath.isEmpty()
                               ? QStringList()
                               : MissionContents::keptBeforeTransfer(DocumentsPaths::root(), dossierPath);
  if (!kept.isEmpty() && !keptBeforeTransfer_) {
    // Made when there is something to say: the page of every other mission stays as light.
    keptBeforeTransfer_ = new QWidget;
    auto* column = new QVBoxLayout(keptBeforeTransfer_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new InfoBanner(QString(), BannerKind::warning));
    auto* show = new QPushButton(QStringLiteral("Afficher dans le dossier"));
    show->setObjectName("showKeptBeforeTransfer");
    column->addWidget(show, 0, Qt::AlignLeft);
    connect(show, &QPushButton::clicked, this, [this] {
      // The folder is read from the panel at the click: the connection is made once, while later
      // refreshes may name another folder.
      const QString folder = keptBeforeTransfer_->property("folder").toString();
      if (!Platform::urlLauncher().showInFolder(DocumentsPaths::resolveUnder(DocumentsPaths::root(), folder)))
        showMessage(QStringLiteral("Impossible d'afficher le dossier « %1 ».").arg(folder));
    });
    headerColumn_->addWidget(keptBeforeTransfer_);
  }
  if (!kept.isEmpty()) {
    // The text names all the folders but the button shows the last one. Joined this way inside the
    // outer quotes, folders a and b read « a », « b ».
    keptBeforeTransfer_->setProperty("folder", kept.last());
    keptBeforeTransfer_->findChild<InfoBanner*>()->setText(
        QStringLiteral("Le dossier que cet appareil avait de cette mission avant un transfert reçu est conservé dans "
                       "« %1 » : il contient des données que la mission n'a plus. Il sera supprimé dès qu'un transfert "
                       "reçu les contiendra.")
            .arg(kept.join(QStringLiteral(" », « "))));
  }
  if (keptBeforeTransfer_) setShown(keptBeforeTransfer_, !kept.isEmpty());
}

// Sets the elapsed time, the pause button and the visit button from the mission. The timer counts
// as running exactly when timerStart has a value.
void MissionDetailScreen::showVisit(const Mission& m) {
  setTextIfChanged(timerLabel_.data(), timerText(missionTimerSeconds(m)));
  const bool running = m.timerStart.has_value();
  setShown(pause_, running);
  // visitRunning_ is optional and empty after a build, so it differs from both true and false and
  // the first call dresses the button in either state.
  if (visitRunning_ != running) {
    visitRunning_ = running;
    visit_->setText(running ? "Reprendre la visite terrain" : "Démarrer la visite terrain");
    visit_->setIcon(MaterialIcons::icon(running ? "play_circle" : "directions_walk", 22, Qt::white));
    visit_->setProperty("running", running);
    // The button alone is styled again.
    if (visit_->testAttribute(Qt::WA_WState_Polished)) {
      // Selectors on a property are matched when a widget is polished, so the new value would not
      // change the colour by itself. A button not yet polished needs none of this, since its first
      // polish already finds the property set.
      visit_->style()->unpolish(visit_);
      visit_->style()->polish(visit_);
    }
  }
  setTextIfChanged(visitDate_,
                   "Visite : " + (m.dateVisite ? shownDate(*m.dateVisite) : QStringLiteral("À planifier")));
}

void MissionDetailScreen::showBiens(const QList<MissionBien>& missionBiens, const RowMap<Bien>& biens) {
  setTextIfChanged(biensTitle_, QStringLiteral("Biens (%1)").arg(missionBiens.size()));
  setShown(noBiens_, missionBiens.isEmpty());
  // Keyed by the property, and by its rank among its repeats should one be listed twice.
  QHash<QString, int> seen;
  for (const MissionBien& mb : missionBiens) {
    // Properties A, B, A get the keys A#0, B#0 and A#1, so a repeated one has a block of its own.
    // The count starts at 0 for each refresh, which gives the same list the same keys again.
    const QString key = mb.bienId + '#' + QString::number(seen[mb.bienId]++);
    // The cast holds because this factory is what puts widgets in biens_, and it makes nothing but
    // BienBlock.
    auto* block = static_cast<BienBlock*>(biens_->place(key, QString(), [] { return new BienBlock; }));
    block->showValues(mb, biens.row(mb.bienId));
  }
  biens_->finish();
}

// Sets the button's text at each call but decodes the picture only when the stored signature
// differs from the one shown.
void MissionDetailScreen::showSignature(const std::optional<QString>& uri) {
  setTextIfChanged(sign_, uri ? QStringLiteral("Resigner") : QStringLiteral("Signer"));
  // The second test lets a missing signature through. Right after a build both sides are empty and
  // would compare equal, yet the new thumbnail still has to be hidden.
  if (uri == shownSignature_ && shownSignature_) return;
  shownSignature_ = uri;
  setShown(signatureThumb_, uri.has_value());
  if (!uri) return;
  QPixmap image;
  // Takes the base64 part after the last comma of a data URI. Without a comma lastIndexOf gives
  // -1, so the text is taken from 0, that is, whole.
  image.loadFromData(QByteArray::fromBase64(uri->mid(uri->lastIndexOf(',') + 1).toLatin1()));
  // Bytes that are no picture leave an empty label. A picture keeps its proportions within 240 by
  // 90: one of 600 by 200 becomes 240 by 80.
  if (image.isNull())
    signatureThumb_->clear();
  else
    signatureThumb_->setPixmap(image.scaled(240, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Works out the quote from the properties, the client's rates, the general rates, the discount and
// the tax. Without a client the list of client rates is empty. If the calculation throws, the card
// keeps the quote it had and the error goes to a message.
void MissionDetailScreen::setDevisFor(const Mission& m, const QList<MissionBien>& missionBiens, const Client* client) {
  if (!devisCard_) return;
  try {
    devisCard_->setDevis(buildDevis(missionBiens, client ? clientTarifMaps(client->tarifsClient) : QList<TarifMap>{},
                                    m.remiseType, m.remiseValeur,
                                    tarifMaps(scope_.read(tarifsGlobauxProvider)->value()), m.tva));
  } catch (const std::exception& e) {
    showMessage("Erreur : " + exceptionText(e));
  }
}

QWidget* MissionDetailScreen::buildBottomBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("missionBottomBar");
  bar->setProperty("surface", "bar");
  // Has the bar draw its style sheet background, the same one that BarTile draws under its own
  // picture.
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 10);
  row->setSpacing(8);
  // One action per tile, in the order of kTiles. The array takes its size from there, so a tile
  // added without an action would get an empty function, which throws when called.
  const std::function<void()> actions[std::size(kTiles)] = {
      [this] { askDelete(); },
      [this] { nav_->go("/missions"); },
      [this] { importBundle(); },
      [this] { showExportChoices(); },
      [this] { nav_->push("/missions/" + missionId_ + "/modifier", this); },
  };
  for (std::size_t i = 0; i < std::size(kTiles); ++i) {
    const TileLook& tile = kTiles[i];
    auto* b = new BarTile(bar);
    b->setObjectName(QString("tile") + tile.label);
    b->setText(QString::fromUtf8(tile.label));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The icon's colour is fixed when it is made, so it is made again at a theme change. Capturing
    // tile by reference works because kTiles lives as long as the program, and having b as context
    // ends the connection with the tile.
    auto icon = [b, &tile] { b->setIcon(MaterialIcons::icon(tile.icon, 22, tile.color(appTheme()))); };
    icon();
    connect(&AppThemeController::instance(), &AppThemeController::changed, b, icon);
    connect(b, &QToolButton::clicked, this, actions[i]);
    row->addWidget(b, 1);
  }
  return bar;
}

// Under the survey pages the timer runs on unseen: the label catches up when shown.
void MissionDetailScreen::showEvent(QShowEvent* event) {
  PageScaffold::showEvent(event);
  refreshTimer();
  ticker_.start();
  // The survey pages are reached from here: their dossier opens meanwhile, beside the window.
  afterFirstFrame(this, [this] { DossierOpening::of(scope_).begin(missionId_); });
}

// Stopping the ticker loses no time: the seconds are worked out from the mission at each tick, not
// counted here.
void MissionDetailScreen::hideEvent(QHideEvent* event) {
  ticker_.stop();
  PageScaffold::hideEvent(event);
}

void MissionDetailScreen::refreshTimer() {
  // There is no label when the page could not be built or a message stands in its place, while the
  // ticker runs whenever the page is shown.
  if (!timerLabel_) return;
  // Errors are swallowed because this runs once a second: a database that does not open would
  // bring up the same message at each tick.
  try {
    if (const auto m = current()) setTextIfChanged(timerLabel_.data(), timerText(missionTimerSeconds(*m)));
  } catch (const std::exception&) {
  }
}

// Begins the visit, then opens the measuring page, and pauses the timer when that page hands
// control back. If the visit cannot be begun, the page is not opened, so no survey starts without
// its dossier.
void MissionDetailScreen::startFieldVisit() {
  // The visit works in the dossier: a mission's first opens it beside the window too, its
  // folder recorded now.
  try {
    DossierOpening::of(scope_).beginVisit(missionId_);
  } catch (const std::exception& e) {
    showMessage("Enregistrement impossible : " + exceptionText(e));
    return;
  }
  // The callback may outlive this page. It works on copies and on the scope, so the pause is still
  // written then; self serves only to show an error.
  QPointer<MissionDetailScreen> self(this);
  ProviderScope* scope = &scope_;
  const QString id = missionId_;
  nav_->push("/missions/" + id + "/mesurage", this, [self, scope, id](const QVariant&) {
    try {
      // A start still being written beside is waited for, or this pause would come first.
      DossierOpening::of(*scope).finishNow(id);
      auto& repo = *scope->read(missionsRepositoryProvider);
      const auto m = repo.byId(id);
      // The mission is read afresh, since it may have been removed or its timer stopped during the
      // visit. Only a running timer is paused.
      if (m && m->timerStart) repo.timerPause(id);
    } catch (const std::exception& e) {
      if (self) self->showMessage("Enregistrement impossible : " + exceptionText(e));
    }
  });
}

// Serves both the "Aujourd'hui" button and the picker. The date is stored in ISO form, which
// shownDate reads back, and updated_at goes into the same statement so that the two cannot come
// apart.
void MissionDetailScreen::setVisitDate(const QDate& date) {
  try {
    scope_.read(driftDbProvider)
        ->db()
        .execute("UPDATE missions SET date_visite = ?, updated_at = ? WHERE id = ?",
                 {date.toString(Qt::ISODate), timestamps::isoUtcNow(), missionId_});
    // The write's own change event reads the mission again and shows it, as for any write.
  } catch (const std::exception& e) {
    showMessage("Enregistrement impossible : " + exceptionText(e));
  }
}

// Stores the pad's data URI as it is. The thumbnail is not touched here: it changes when the
// update reaches showSignature.
void MissionDetailScreen::storeSignature(const QString& dataUri) {
  try {
    scope_.read(driftDbProvider)
        ->db()
        .execute("UPDATE missions SET signature_client_uri = ?, updated_at = ? WHERE id = ?",
                 {dataUri, timestamps::isoUtcNow(), missionId_});
  } catch (const std::exception& e) {
    showMessage("Enregistrement impossible : " + exceptionText(e));
  }
}

void MissionDetailScreen::askDelete() {
  confirmAction(
      this, "Supprimer cette mission ?", "Supprimer",
      [self = QPointer<MissionDetailScreen>(this)] {
        if (!self) return;
        try {
          self->scope_.read(missionsRepositoryProvider)->softDelete(self->missionId_);
        } catch (const std::exception& e) {
          self->showMessage("Enregistrement impossible : " + exceptionText(e));
          return;
        }
        // Reached only when the deletion went through; after a failure the page stays open with
        // its message.
        self->nav_->go("/missions");
      },
      "La mission ira dans la corbeille (restaurable).", /*destructive=*/true);
}

namespace {

// Long work on a bundle, off the window's thread: the result, or the error's text.
template <class T>
struct Aside {
  // Callers test this one: when it is empty the work threw, and error says why.
  std::optional<T> value;
  QString error;
};

// Runs work on the background threads with a progress dialog showing its percentage;
// done runs on the window's thread, unless context is gone by then.
template <class T>
void runAside(QWidget* context, const QString& text, const char* name,
              std::function<T(const DiagexpProgress&)> work, std::function<void(Aside<T>)> done) {
  // A child of context, so it goes when the page does. The work goes on regardless, which is why
  // later uses go through the guarded pointer.
  auto* dialog = new ProgressDialog(context, text, name);
  dialog->show();
  const QPointer<ProgressDialog> shown(dialog);
  // The dialog goes with its page, which may close while the work goes on: the figure is
  // posted to the window's thread, which alone looks whether the dialog is still there.
  const DiagexpProgress progress = [shown, text](double fraction) {
    QMetaObject::invokeMethod(
        qApp,
        [shown, text, fraction] {
          // The cast cuts decimals off, so a fraction of 0.428 shows as 42 %.
          if (shown) shown->setText(text + QStringLiteral(" %1 %").arg(int(fraction * 100)));
        },
        Qt::QueuedConnection);
  };
  // As a child of context, the watcher goes with the page. The work still runs to its end, but
  // done is not called, which is why the callers' done functions may use the page directly.
  auto* watcher = new QFutureWatcher<Aside<T>>(context);
  QObject::connect(watcher, &QFutureWatcher<Aside<T>>::finished, context, [watcher, shown, done] {
    // The dialog ends before done runs, so that what done opens does not meet it still on screen.
    if (shown) shown->finish();
    done(watcher->result());
    watcher->deleteLater();
  });
  // Set after the connection above, or work that ended at once could finish with nobody listening.
  watcher->setFuture(QtConcurrent::run(backgroundPool(), [work, progress] {
    Aside<T> out;
    // Caught inside the task so that a failure travels back as text in the result, like a success,
    // and done has a single place to look.
    try {
      out.value = work(progress);
    } catch (const std::exception& e) {
      out.error = exceptionText(e);
    }
    return out;
  }));
}

}  // namespace

// Makes the invoice when facture is true and the quote otherwise, both through the same service.
void MissionDetailScreen::print(bool facture) {
  // Looked up on the window's thread. The work gets copies of what it needs and does not touch the
  // page, which may be closed meanwhile.
  const QString documents = DocumentsPaths::root();
  // Read, laid out and written through a connection of the work's own.
  runAside<SavedPdf>(
      this, facture ? QStringLiteral("Génération de la facture…") : QStringLiteral("Génération du devis…"), "printPdf",
      [dbPath = scope_.read(driftDbProvider)->path(), missionId = missionId_, facture, documents](const DiagexpProgress&) {
        DriftDb own(dbPath);
        return QuotePdfService::print(own, missionId, facture ? DocKind::facture : DocKind::devis, documents);
      },
      [this](const Aside<SavedPdf>& out) {
        if (!out.value) return showMessage("Génération impossible : " + out.error);
        showMessage("Enregistré dans " + out.value->path);
        // The file is already saved at this point, so leaving the share step without sharing loses
        // nothing.
        Platform::fileSharer().share(this, ShareRequest{out.value->path, QStringLiteral("application/pdf"), {}});
      });
}

void MissionDetailScreen::showExportChoices() {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);
  // Rows are collected first and connected afterwards, because their handlers need the sheet, and
  // the sheet is opened only once its content is complete.
  QList<QPair<ClickableCard*, std::function<void()>>> entries;
  auto entry = [&](const QString& icon, const QString& title, const QString& subtitle, std::function<void()> action) {
    ClickableCard* row = BottomSheet::detailRow(icon, title, subtitle);
    row->setObjectName("exportChoice");
    column->addWidget(row);
    entries.append({row, std::move(action)});
  };
  entry("inventory_2", "Export interne (.diagexp)", "Bundle complet — transfert vers une autre tablette Tarvelinko",
        [this] { exportBundle(); });
  entry("folder_zip", "Générer zip pour logiciel", "Export Liciel — XML Élec/Gaz + pièces + photos (CP1252)",
        [this] { exportLiciel(); });
  BottomSheet* sheet = BottomSheet::open(this, content);
  // The sheet is closed before the action starts, so that the progress dialog does not open
  // together with it. The action is copied into the handler, as entries ends with this method.
  for (auto& [row, action] : entries)
    connect(row, &ClickableCard::clicked, this, [sheet, action = action] {
      sheet->done(0);
      action();
    });
}


// Writes the mission and its dossier to a bundle, then offers it for sharing. What can fail early,
// a missing mission or a dossier that does not open, is reported before a progress dialog appears.
void MissionDetailScreen::exportBundle() {
  const auto m = current();
  if (!m) return showMessage(QStringLiteral("Export impossible : Mission introuvable"));
  std::shared_ptr<DossierDb> dossier;
  try {
    // Only the file and folder of this dossier go to the work, which opens the file again for
    // itself.
    dossier = scope_.read(dossierDbProvider, missionId_);
  } catch (const std::exception& e) {
    return showMessage("Export impossible : " + exceptionText(e));
  }
  const QString documents = DocumentsPaths::root();
  // Its rows read and its files looked for through connections of the work's own, like its writing.
  runAside<DiagexpExport>(
      this, QStringLiteral("Export du dossier…"), "exportDossier",
      [mission = *m, dbPath = scope_.read(driftDbProvider)->path(), dossierFile = dossier->file(),
       dossierDir = dossier->dir(), documents](const DiagexpProgress& progress) {
        DriftDb own(dbPath);
        // Opened read-only, since the page's own connection may be using the same dossier.
        SqliteDb ownDossier(dossierFile, SqliteDb::OpenMode::ReadOnly, nullptr, SqliteDb::Threads::OneThreadAtATime);
        // First decides what goes in, then writes it. Only the writing is given progress, so no
        // percentage appears while collecting.
        const DiagexpService::Plan plan = DiagexpService(own).collect(documents, ownDossier, dossierDir, mission);
        return DiagexpService::write(plan, documents, progress);
      },
      [this](const Aside<DiagexpExport>& out) {
        if (!out.value) return showMessage("Export impossible : " + out.error);
        const QString types = out.value->types.isEmpty() ? QStringLiteral("mission seule") : out.value->types.join(", ");
        // Whole kilobytes, rounded down: 1536 bytes show as 1 Ko and fewer than 1024 as 0.
        QString message = QStringLiteral("Export créé (%1) — %2 Ko").arg(types).arg(out.value->sizeBytes / 1024);
        if (!out.value->leftBehind.isEmpty())
          message += QStringLiteral(". Non transmis : ") + out.value->leftBehind.join(", ");
        showMessage(message);
        Platform::fileSharer().share(this, ShareRequest{out.value->path, QStringLiteral("application/json"), {}});
      });
}

// Same course as exportBundle, but the archive needs only the dossier's rows, the documents folder
// and the mission's reference, so the main database is not opened for the work.
void MissionDetailScreen::exportLiciel() {
  const auto m = current();
  if (!m) return showMessage(QStringLiteral("Export Liciel impossible : Mission introuvable"));
  std::shared_ptr<DossierDb> dossier;
  try {
    dossier = scope_.read(dossierDbProvider, missionId_);
  } catch (const std::exception& e) {
    return showMessage("Export Liciel impossible : " + exceptionText(e));
  }
  using Written = std::pair<QString, qint64>;  // the file and its size
  runAside<Written>(
      this, QStringLiteral("Export Liciel…"), "exportLiciel",
      [documents = DocumentsPaths::root(), dossierFile = dossier->file(), reference = m->reference](const DiagexpProgress&) {
        SqliteDb own(dossierFile, SqliteDb::OpenMode::ReadOnly, nullptr, SqliteDb::Threads::OneThreadAtATime);
        const QString path = LicielExportService::load().createExport(documents, own, reference);
        // The size is read here, right after the writing, so that the window's thread does not
        // have to look at the file.
        return Written{path, QFileInfo(path).size()};
      },
      [this](const Aside<Written>& out) {
        if (!out.value) return showMessage("Export Liciel impossible : " + out.error);
        showMessage(QStringLiteral("ZIP Liciel créé — %1 Ko").arg(out.value->second / 1024));
        Platform::fileSharer().share(this, ShareRequest{out.value->first, QStringLiteral("application/zip"), {}});
      });
}

// Lets the user pick a bundle, installs it in the background and opens the mission it held. Plain
// json files are accepted as well as diagexp ones.
void MissionDetailScreen::importBundle() {
  QPointer<MissionDetailScreen> self(this);
  Platform::filePicker().pickFile(this, "Tarvelinko", {"diagexp", "json"}, [self](std::optional<QString> path) {
    // No path means that nothing was picked; the page may also have closed while the picker was
    // open.
    if (!self || !path) return;
    const QString documents = DocumentsPaths::root();
    // Held until the import is done, because the window's connection has to be told of the new
    // rows then.
    const std::shared_ptr<DriftDb> db = self->scope_.read(driftDbProvider);
    // The file is read, its photos written aside and its rows put in, in one transaction,
    // through a connection of the work's own: writing the dossier and moving its files in
    // place would hold the window.
    runAside<DiagexpImport>(
        self, QStringLiteral("Import du dossier…"), "importDossier",
        [file = *path, documents, dbPath = db->path()](const DiagexpProgress& progress) {
          // Staging comes before the database is opened, so a file that cannot be read fails
          // without having touched it.
          const DiagexpService::Staged staged = DiagexpService::stage(file, documents, progress);
          DriftDb own(dbPath);
          return DiagexpService(own).install(staged, documents);
        },
        [self, db](const Aside<DiagexpImport>& done) {
          if (!done.value) return self->showMessage("Import impossible : " + done.error);
          // What follows the window's connection reads the new rows again.
          try {
            // The rows went in through another connection, so this one has to be told that they
            // changed. That is done before the imported mission is opened, and a failure here does
            // not undo an import that succeeded.
            db->db().noteWrittenElsewhere();
          } catch (const std::exception&) {
            // a connection that cannot open shows its error where it is read
          }
          self->showMessage(done.value->message());
          self->nav_->push("/missions/" + done.value->missionId, self);
        });
  });
}

// Constructing this static object registers the page under its name with a function that creates
// it. The mission comes from the route's "missionId" argument, and the router is wrapped in the
// navigation interface the page expects.
static const ScreenRegistration kMissionDetailScreen("MissionDetailScreen", [](const ScreenContext& c,
                                                                               const RouteArgs& a) -> QWidget* {
  return new MissionDetailScreen(c.scope, std::make_shared<RouterNavigation>(c.router), a.text("missionId"),
                                 c.parent);
});
