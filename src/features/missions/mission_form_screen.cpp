/*
 * Builds the mission editing page and keeps its widgets in step with a form controller. Edits
 * travel one way, from a widget's signal to a controller setter, and come back as stateChanged, on
 * which refresh writes the state into the widgets; each handler must therefore tell a user's edit
 * from refresh's own writes. Saving goes through the controller's edit session, which the buttons,
 * the way out, hiding and destruction all use. Database updates take a separate, narrower route:
 * they are noted as they arrive, then followChoices redraws the lists, property tiles and quote
 * they concern. The last lines register the page with the screen registry.
 */
#include "features/missions/mission_form_screen.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "shared/theme.h"
#include "features/clients/client_choices.h"
#include "features/missions/devis_card.h"
#include "features/missions/mission_labels.h"
#include "features/missions/missions_repository.h"
#include "features/missions/remise_dialog.h"
#include "shared/clock.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/date_picker_dialog.h"
#include "shared/flow_layout.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "platform/error_text.h"
#include "shared/snack_bar.h"
#include "shared/stacking_row.h"
#include "shared/wrap_push_button.h"
#include "shared/number_field.h"
#include "shared/refresh_when_shown.h"
#include "shared/text_format.h"

namespace {

// The widget rules that depend on the theme, built from the theme passed in. They match by object
// name, so referenceButton, saveAndOpen and bienTile must stay the same here and where the widgets
// are named.
const AppStyleRules formRules([](const AppTheme& theme) {
  return QStringLiteral("QPushButton#referenceButton { text-align: left; padding-left: 0; }\n"
                        "QPushButton#saveAndOpen { background: %1; color: %2; border: none; }\n"
                        "QFrame#bienTile { border: 1px solid %3; border-radius: 10px; }\n")
      .arg(theme.semantic.success.name(), theme.semantic.onSuccess.name(), theme.cardLine.name());
});

// A chip at least as wide as a text it will show later: the chips after it stay in place.
class ChipWideEnoughFor : public QPushButton {
 public:
  // widestTextWidth is the bare width of the text in pixels; sizeHint adds the button's own
  // padding and frame.
  ChipWideEnoughFor(const QString& text, int widestTextWidth, QWidget* parent)
      : QPushButton(text, parent), widest_(widestTextWidth) {}
  // Asks the style how wide a button around widest_ pixels of text would be, then takes the larger
  // of that and the normal hint. The height passed is 0 and only the width is used, so the height
  // stays that of the current text.
  QSize sizeHint() const override {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize widest = style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(widest_, 0), this);
    return QPushButton::sizeHint().expandedTo(QSize(widest.width(), 0));
  }
  // The minimum equals the hint, so that a layout short of room cannot squeeze the chip below the
  // width reserved for its later text.
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  int widest_;
};

// An estimated visit, even of a large building, is over within a week.
constexpr double kMaxDureeMinutes = 7 * 24 * 60;

// Each entry is at once the chip's label, its hourKey and the value stored in heureRdv. refresh
// compares them as strings, so they must keep the "HH:mm" form the clock and the time picker also
// produce; "9:00" would not match "09:00".
const QStringList kHours{"08:00", "09:00", "10:00", "11:00", "14:00", "15:00", "16:00", "17:00"};

// The hour typed is kept on every way out but "Annuler" (Escape, the form or the window
// going away), as "OK" keeps it.
class TimeDialog : public QDialog {
 public:
  // The result does not travel through the dialog's return code: picked is the save step of an
  // EditSession, and reads the editor's time at the moment the session stores. The session begins
  // as not new, with the initial time as its starting point.
  TimeDialog(const QTime& initial, std::function<void(const QTime&)> picked, QWidget* parent) : QDialog(parent) {
    setObjectName("heureDialog");
    setWindowTitle("Heure du rendez-vous");
    auto* v = new QVBoxLayout(this);
    edit_ = new QTimeEdit(initial, this);
    edit_->setObjectName("heureEdit");
    edit_->setDisplayFormat("HH:mm");
    v->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText("Annuler");
    v->addWidget(buttons);
    edits_ = new EditSession(this, [this, picked = std::move(picked)] { picked(edit_->time()); });
    edits_->begin(false);
    connect(edit_, &QTimeEdit::timeChanged, edits_, &EditSession::changed);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      // timeChanged fires only when the time differs from the one shown, so an initial time
      // accepted untouched would leave no edit to store. Marking a change here makes "OK" hand
      // over that time as well.
      edits_->changed();
      if (edits_->submit()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
      // Drops the edit first, then calls the base class's reject by its qualified name. The
      // override below would go through leave, which keeps the hour.
      edits_->revert();
      QDialog::reject();
    });
  }
  // Qt calls this for Escape and for closing the window. The dialog closes from inside the
  // callback given to leave, so the session deals with the pending hour before the dialog goes.
  void reject() override {
    edits_->leave([this] { QDialog::reject(); });
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    // The hour first: "1035" typed at once is 10:35.
    edit_->setFocus();
    // Must follow setFocus, since taking the focus can itself change which section is selected.
    edit_->setSelectedSection(QDateTimeEdit::HourSection);
  }

 private:
  QTimeEdit* edit_;
  EditSession* edits_;
};

// Returns as soon as the dialog is open, without waiting for an answer; picked runs later, while
// the dialog is still alive. The dialog deletes itself on closing, so no pointer to it may be
// kept.
void pickTime(QWidget* parent, const QTime& initial, std::function<void(const QTime&)> picked) {
  auto* dialog = new TimeDialog(initial, std::move(picked), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("textStyle", "labelSmall");
  return l;
}

// Adds a caption and an empty line edit to the given layout and returns the edit, which the caller
// connects. The widgets belong to parent, not to the layout.
QLineEdit* textField(const QString& label, const QString& hint, QVBoxLayout* into, QWidget* parent) {
  into->addWidget(fieldLabel(label, parent));
  auto* f = new QLineEdit(parent);
  f->setPlaceholderText(hint);
  into->addWidget(f);
  return f;
}

}  // namespace

// The order matters here. The controller needs scope_ for its sources, the widgets need the
// controller, and the signals that lead to refresh are connected only once every widget refresh
// touches exists. The choice lists are filled before load, so that the stored client and profile
// can be found in them, and the closing refresh draws the page even when load announces no change.
MissionFormScreen::MissionFormScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav,
                                     std::optional<QString> missionId, std::optional<QString> clientId,
                                     std::optional<QString> bienId, std::unique_ptr<SaveTimer> timer, QWidget* parent)
    : PageScaffold(missionId ? "Modifier Mission" : "Nouvelle Mission", parent),
      scope_(scope),
      nav_(std::move(nav)),
      datePicker_([](QWidget* parent, const QDate& initial, std::function<void(const QDate&)> picked) {
        pickDate(parent, "Date du rendez-vous", initial, std::move(picked));
      }),
      timePicker_(pickTime) {
  // The controller has this page as QObject parent and is also owned by controller_. The member
  // goes first when the page is destroyed and takes the controller off the list of children, so it
  // is deleted once.
  controller_ = std::make_unique<MissionFormController>(*scope_.read(missionsRepositoryProvider),
                                                        *scope_.read(driftDbProvider), sources(), missionId, clientId,
                                                        bienId, this, std::move(timer));
  // Every way out stores a stored mission's edits; a new one is made only by its buttons.
  session_ = &controller_->session();
  session_->begin(controller_->isNew());
  setBackHandler([this] { close(); });
  // A stored mission's form: going back to the mission would take its hundred widgets
  // down before the mission is painted, and opening it again make them again. Kept, it
  // reads the mission again when shown (a new mission's form is not kept).
  if (missionId) Router::keepWhenClosed(this);
  backButton()->setToolTip("Fermer");

  saving_ = new QLabel(this);
  saving_->setObjectName("savingState");
  addActionWidget(saving_);

  auto* body = new QWidget(scrolledBodyParent());
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 24);
  column->setSpacing(14);

  // ---- Client & general information
  QVBoxLayout* info = addCard(column, "Client & Informations Générales", "person");
  QWidget* infoCard = info->parentWidget();
  referenceStack_ = new QStackedWidget(infoCard);
  referenceButton_ = new QPushButton(infoCard);
  referenceButton_->setProperty("variant", "text");
  referenceButton_->setObjectName("referenceButton");
  referenceButton_->setCursor(Qt::PointingHandCursor);
  // Right to left puts the pencil icon after the reference instead of before it.
  referenceButton_->setLayoutDirection(Qt::RightToLeft);
  referenceButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(referenceButton_, &QPushButton::clicked, this, [this] {
    controller_->enterManualReference();
    referenceEdit_->setFocus();
  });
  auto* manual = new QWidget(infoCard);
  auto* manualRow = new QHBoxLayout(manual);
  manualRow->setContentsMargins(0, 0, 0, 0);
  auto* manualColumn = new QVBoxLayout();
  manualColumn->addWidget(fieldLabel("Référence (vide = auto)", manual));
  referenceEdit_ = new QLineEdit(manual);
  manualColumn->addWidget(referenceEdit_);
  manualRow->addLayout(manualColumn, 1);
  auto* resetAuto = new QToolButton(manual);
  resetAuto->setObjectName("resetAutoReference");
  resetAuto->setToolTip("Réinitialiser en auto");
  resetAuto->setIcon(MaterialIcons::icon("autorenew", 22, appTheme().scheme.primary));
  manualRow->addWidget(resetAuto, 0, Qt::AlignBottom);
  referenceStack_->addWidget(referenceButton_);
  referenceStack_->addWidget(manual);
  info->addWidget(referenceStack_);
  // textEdited fires for typing only, not for setText, so refresh can write the field without its
  // text coming back as an edit. The other line edits connected straight to the controller rely on
  // this too.
  connect(referenceEdit_, &QLineEdit::textEdited, controller_.get(), &MissionFormController::setReferenceText);
  connect(resetAuto, &QToolButton::clicked, controller_.get(), &MissionFormController::resetAutoReference);

  info->addWidget(fieldLabel("Client *", infoCard));
  client_ = new QComboBox(infoCard);
  client_->setObjectName("clientCombo");
  info->addWidget(client_);
  // activated comes only from a choice made by the user; setting the index in code does not emit
  // it. An item without an id is passed on as no client.
  connect(client_, &QComboBox::activated, this, [this](int i) {
    const QString id = client_->itemData(i).toString();
    controller_->setClientId(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
  });
  info->addWidget(fieldLabel("Diagnostiqueur assigné *", infoCard));
  diagnostiqueur_ = new QComboBox(infoCard);
  info->addWidget(diagnostiqueur_);
  connect(diagnostiqueur_, &QComboBox::activated, this,
          [this](int i) { controller_->setDiagnostiqueurId(diagnostiqueur_->itemData(i).toString()); });
  info->addWidget(fieldLabel("Statut de la mission", infoCard));
  statut_ = new QComboBox(infoCard);
  statut_->addItems(mission_labels::statuts());
  info->addWidget(statut_);
  connect(statut_, &QComboBox::activated, this, [this](int i) { controller_->setStatut(statut_->itemText(i)); });
  donneur_ = textField("Donneur d'ordre (Optionnel)", "Nom du contact, agence…", info, infoCard);
  connect(donneur_, &QLineEdit::textEdited, controller_.get(), &MissionFormController::setDonneurOrdre);
  bonCommande_ = textField("N° Bon de commande", "BC-2026-001…", info, infoCard);
  connect(bonCommande_, &QLineEdit::textEdited, controller_.get(), &MissionFormController::setNumeroBonCommande);

  // ---- Planning
  QVBoxLayout* plan = addCard(column, "Planification", "event");
  QWidget* planCard = plan->parentWidget();
  plan->addWidget(fieldLabel("Date du rendez-vous", planCard));
  auto* dateButtons = new StackingRow();
  // Captures the constructor's locals by reference, so it may be used only while the constructor
  // runs. The action itself is moved into the connection and must capture nothing but the page.
  auto addDateButton = [&](const QString& text, const QString& icon, std::function<void()> action) {
    auto* b = new QPushButton(text, planCard);
    b->setIcon(MaterialIcons::icon(icon, 18, appTheme().scheme.primary));
    dateButtons->addWidget(b);
    connect(b, &QPushButton::clicked, this, std::move(action));
  };
  addDateButton("Aujourd'hui", "today", [this] { controller_->setDateRdv(Clock::nowDateTime().date()); });
  addDateButton("Demain", "event", [this] { controller_->setDateRdv(Clock::nowDateTime().addSecs(24 * 3600).date()); });
  addDateButton("Calendrier", "calendar_month", [this] {
    // The calendar opens on the date already chosen, or on today when there is none.
    const QDate initial = controller_->state().dateRdv.value_or(Clock::nowDateTime().date());
    datePicker_(this, initial, [this](const QDate& picked) { controller_->setDateRdv(picked); });
  });
  dateButtons->addStretch(1);
  plan->addLayout(dateButtons);
  dateRow_ = new QWidget(planCard);
  auto* dateRow = new QHBoxLayout(dateRow_);
  dateRow->setContentsMargins(0, 0, 0, 0);
  auto* dateIcon = new QLabel(dateRow_);
  dateIcon->setPixmap(MaterialIcons::pixmap("check_circle", 20, appTheme().semantic.success));
  dateText_ = new QLabel(dateRow_);
  dateText_->setObjectName("dateText");
  dateText_->setProperty("semibold", true);
  auto* clearDate = new QToolButton(dateRow_);
  clearDate->setObjectName("clearDate");
  clearDate->setToolTip("Effacer la date");
  clearDate->setIcon(MaterialIcons::icon("close", 18, appTheme().scheme.onSurfaceVariant));
  connect(clearDate, &QToolButton::clicked, this, [this] { controller_->setDateRdv(std::nullopt); });
  dateRow->addWidget(dateIcon);
  dateRow->addWidget(dateText_);
  dateRow->addWidget(clearDate);
  dateRow->addStretch(1);
  plan->addWidget(dateRow_);
  // Setting a date shows it without moving the hour chips below.
  form_fields::keepSpaceWhenHidden(dateRow_);

  plan->addWidget(fieldLabel("Heure du rendez-vous", planCard));
  auto* hoursBox = new QWidget(planCard);
  auto* hours = new FlowLayout(hoursBox, 0, 8, 8);
  // hourKey keeps the label a chip was made with. The "Autre" chip later changes its text to show
  // a time, so refresh and button identify chips by this key. A ready-made chip may be passed in;
  // otherwise a plain one is created.
  auto addChip = [&](const QString& text, std::function<void()> action, QPushButton* chip = nullptr) {
    if (!chip) chip = new QPushButton(text, hoursBox);
    chip->setProperty("chip", true);
    chip->setProperty("hourKey", text);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    hours->addWidget(chip);
    hourChips_ << chip;
    connect(chip, &QPushButton::clicked, this, std::move(action));
  };
  addChip("Maintenant", [this] { controller_->setHeureRdv(Clock::nowDateTime().time().toString("HH:mm")); });
  for (const QString& h : kHours) addChip(h, [this, h] { controller_->setHeureRdv(h); });
  // Wide enough for the time it shows once chosen: the chips do not wrap differently.
  QFont chipFont = hoursBox->font();
  chipFont.setPixelSize(14);  // the chips' size in the theme
  const int widest = QFontMetrics(chipFont).horizontalAdvance(QStringLiteral("Autre · 00:00"));
  addChip(
      "Autre",
      [this] {
        timePicker_(this, Clock::nowDateTime().time(),
                    [this](const QTime& picked) { controller_->setHeureRdv(picked.toString("HH:mm")); });
        refresh();  // the chip's own check mark shows the stored choice until one is picked
      },
      new ChipWideEnoughFor("Autre", widest, hoursBox));
  plan->addWidget(hoursBox);
  plan->addWidget(fieldLabel("Durée estimée (minutes)", planCard));
  duree_ = new NumberField(NumberField::Kind::Count, "duree", planCard);
  duree_->setRange(0, kMaxDureeMinutes);
  duree_->setPlaceholderText("ex: 120");
  plan->addWidget(duree_);
  connect(duree_, &NumberField::valueEdited, this,
          [this](std::optional<double> v) { controller_->setDuree(NumberField::textOf(v)); });

  // ---- Properties
  QVBoxLayout* biens = addCard(column, "Biens concernés (0)", "home_work", &biensTitle_);
  // addCard returns the card's inner layout, whose parent widget is the card itself; the widgets
  // placed in the card are made its children. biensTitle_ was filled by the same call, and
  // refreshBiens rewrites the count through it.
  QWidget* biensCard = biens->parentWidget();
  biensBox_ = new QWidget(biensCard);
  biensLayout_ = new QVBoxLayout(biensBox_);
  biensLayout_->setContentsMargins(0, 0, 0, 0);
  biensLayout_->setSpacing(8);
  biens->addWidget(biensBox_);

  // ---- Quote & notes
  QVBoxLayout* devis = addCard(column, "Devis & Notes", "receipt_long");
  QWidget* devisCard = devis->parentWidget();
  devis->addWidget(fieldLabel("TVA (%)", devisCard));
  tva_ = new NumberField(NumberField::Kind::Percent, "tva", devisCard);
  tva_->lineEdit()->setFixedWidth(110);
  devis->addWidget(tva_);
  connect(tva_, &NumberField::valueEdited, this,
          [this](std::optional<double> v) { controller_->setTva(NumberField::textOf(v)); });
  devis_ = new DevisCard(devisCard);
  devis->addWidget(devis_);
  connect(devis_, &DevisCard::remiseRequested, this, [this] {
    // The dialog starts from the discount in the form, and its answer comes back as a pair: the
    // type first, the value second.
    const auto& s = controller_->state();
    showRemiseDialog(this, s.remiseType, s.remiseValeur,
                     [this](const Remise& r) { controller_->setRemise(r.first, r.second); });
  });
  devis->addWidget(fieldLabel("Notes internes pour le technicien", devisCard));
  notes_ = new QPlainTextEdit(devisCard);
  notes_->setMinimumHeight(90);
  devis->addWidget(notes_);
  // A plain text edit has no signal for typing alone; textChanged also follows text set in code.
  // Comparing with the state lets through only a text the controller does not hold yet.
  connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
    if (notes_->toPlainText() != controller_->state().notes) controller_->setNotes(notes_->toPlainText());
  });

  auto* actions = new StackingRow();
  auto* save = new QPushButton("Enregistrer", body);
  save->setProperty("variant", "filled");
  auto* saveOpen = new QPushButton("Enregistrer et ouvrir", body);
  saveOpen->setObjectName("saveAndOpen");
  actions->addWidget(save, 1);
  actions->addWidget(saveOpen, 1);
  column->addLayout(actions);
  connect(save, &QPushButton::clicked, this, [this] {
    // saveAndReport refuses this case without a word, so the reason is given here before it is
    // called.
    if (!controller_->missionId() && !controller_->state().clientId) {
      showMessage("Choisissez un client pour enregistrer la mission.");
      return;
    }
    if (!saveAndReport()) return;
    showMessage("Enregistré");
    nav_->pop(this);
  });
  connect(saveOpen, &QPushButton::clicked, this, [this] {
    if (!saveAndReport()) return;
    // The id is read after the save, because a new mission receives one only when it is first
    // stored.
    if (const auto id = controller_->missionId()) nav_->replace(this, "/missions/" + *id);
  });
  setBody(body, true);

  // Both signals run the whole refresh, so it happens on every save as well as on edits. It must
  // stay harmless to a field being typed in, hence the comparisons before most texts are set.
  connect(controller_.get(), &MissionFormController::stateChanged, this, &MissionFormScreen::refresh);
  connect(controller_.get(), &MissionFormController::savingChanged, this, &MissionFormScreen::refresh);
  // Each write notes the rows it touched; the form follows them at once when shown,
  // once when shown again otherwise, and only in the lists and cards they concern.
  choicesRefresh_ = new RefreshWhenShown(this, [this] { followChoices(); });
  auto clientsById = scope_.read(clientsByIdProvider);
  // The lambda holds the query as a bare pointer. That query is also the sender of the signal, so
  // it exists whenever the lambda runs. note collects the written rows until followChoices reads
  // and clears them, so several writes made while the page is hidden add up.
  connect(clientsById.get(), &LiveQueryBase::updated, this, [this, q = clientsById.get()] {
    if (clientsWritten_.note(*q, QStringLiteral("clients"))) choicesRefresh_->request();
  });
  auto biensById = scope_.read(biensByIdProvider);
  connect(biensById.get(), &LiveQueryBase::updated, this, [this, q = biensById.get()] {
    if (biensWritten_.note(*q, QStringLiteral("biens"))) choicesRefresh_->request();
  });
  // Profiles and tariffs are noted by a plain flag, not row by row: any update refills the profile
  // list or redraws the quote.
  connect(scope_.read(diagnostiqueursProvider).get(), &LiveQueryBase::updated, this, [this] {
    profilesWritten_ = true;
    choicesRefresh_->request();
  });
  connect(scope_.read(tarifsGlobauxProvider).get(), &LiveQueryBase::updated, this, [this] {
    tarifsWritten_ = true;
    choicesRefresh_->request();
  });

  clientChoices_ = scope_.read(clientChoicesByNameProvider);
  clientChoices_->showIn(client_);
  resetProfileChoices();
  controller_->load();
  refresh();
}

// The connections are cut first, so that signals sent during the last save do not redraw a page
// being destroyed. The flush belongs in this body: controller_, which owns the session, is
// destroyed only after it ends.
MissionFormScreen::~MissionFormScreen() {
  disconnect(session_, nullptr, this, nullptr);
  disconnect(controller_.get(), nullptr, this, nullptr);
  // The page can show nothing any more: a failure goes to the log.
  session_->flush(true);
}

// Each function reads its provider when called, so the controller sees the values of that moment
// and not those of the form's opening. They capture the scope, not the page; the scope must
// outlive the controller, and scope_ must be set before this is called.
MissionFormSources MissionFormScreen::sources() {
  ProviderScope* scope = &scope_;
  return {[scope] { return scope->read(clientsByIdProvider)->value(); },
          [scope] { return scope->read(biensByIdProvider)->value(); },
          [scope] {
            QList<QVariantMap> profiles;
            for (const SqlRow& r : scope->read(diagnostiqueursProvider)->value()) profiles << r.toMap();
            return profiles;
          },
          [scope] { return tarifMaps(scope->read(tarifsGlobauxProvider)->value()); },
          [scope] {
            // Settings that cannot be read do not stop the save or drawing that asked for the
            // mask; the controller receives an empty one.
            try {
              return scope->read(appSettingsProvider)->missionNamingMask();
            } catch (const std::exception&) {
              return QString();
            }
          }};
}

// Returns the layout under the header, to which the caller adds the card's content. The column
// must already be installed on a widget, since the card takes its parent from there. titleLabel
// may be null; otherwise it receives the title's label for later changes.
QVBoxLayout* MissionFormScreen::addCard(QVBoxLayout* column, const QString& title, const QString& icon,
                                        QLabel** titleLabel) {
  auto* card = new QFrame(column->parentWidget());
  card->setProperty("card", true);
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(16, 14, 16, 16);
  v->setSpacing(8);
  auto* header = new QHBoxLayout();
  auto* iconLabel = new QLabel(card);
  iconLabel->setPixmap(MaterialIcons::pixmap(icon, 20, appTheme().scheme.primary));
  auto* titleText = new QLabel(title, card);
  titleText->setProperty("textStyle", "titleMedium");
  header->addWidget(iconLabel);
  header->addWidget(titleText, 1);
  v->addLayout(header);
  column->addWidget(card);
  if (titleLabel) *titleLabel = titleText;
  return v;
}

// Searches all descendants and returns the first match, or null. An hour chip also answers to its
// key: "Autre" finds its chip even while it reads "Autre · 10:35".
QPushButton* MissionFormScreen::button(const QString& text) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text || b->property("hourKey").toString() == text) return b;
  return nullptr;
}

void MissionFormScreen::showMessage(const QString& text) {
  SnackBar::showMessage(this, text);
}

// Only a mission without an id is held back for want of a client; one already stored is submitted
// whatever its client. False means nothing may follow that relies on the save, such as leaving the
// page or opening the mission.
bool MissionFormScreen::saveAndReport() {
  // A new mission is made only with its client.
  if (!controller_->missionId() && !controller_->state().clientId) return false;
  return session_->submit();
}

// The pop is handed to the session as its last step, so the page does not go before the session
// has dealt with the edits.
void MissionFormScreen::close() {
  session_->leave([this] { nav_->pop(this); });
}

// Reads the mission again only when all four conditions hold. The first showing is left out
// because the constructor has just loaded; a spontaneous event, such as the window being restored,
// is not a return to the page; a mission without an id has nothing to read; and with unsaved
// edits, rereading would replace them by the stored values.
void MissionFormScreen::showEvent(QShowEvent* event) {
  PageScaffold::showEvent(event);
  // Hidden, it stored what was typed; meanwhile the mission's page may have written the
  // mission (its discount, for one), and every save writes all the fields.
  if (shownBefore_ && !event->spontaneous() && controller_->missionId() && !session_->isDirty()) reopen();
  shownBefore_ = true;
}

// Setting a line edit's text, even to the same text, clears its undo history and does not emit
// textEdited, so no save starts. The notes have their history cleared on the document instead,
// which leaves text and cursor alone. The controller goes first, so that the fields already show
// the stored values.
void MissionFormScreen::reopen() {
  controller_->reopen();
  // What was typed before it was hidden is stored: nothing of it is left to undo.
  for (QLineEdit* field : {referenceEdit_, donneur_, bonCommande_, duree_->lineEdit(), tva_->lineEdit()})
    field->setText(field->text());
  notes_->document()->clearUndoRedoStacks();
}

// Also runs when the window is minimised, so edits do not wait for the timer while nobody sees the
// page. showEvent relies on this: it rereads the mission only if nothing is left unsaved.
void MissionFormScreen::hideEvent(QHideEvent* event) {
  session_->flush();
  PageScaffold::hideEvent(event);
}

// The selection page works on the stored mission, so the form is saved before it opens and loaded
// again when it returns, which replaces every field. A failed save stops here. The client id is
// percent-encoded, so that a character such as "&" cannot cut the query short.
void MissionFormScreen::openSelector() {
  const auto open = [this] {
    if (!saveAndReport()) return;
    const auto id = controller_->missionId();
    if (!id || !controller_->state().clientId) return;
    nav_->push("/missions/" + *id + "/biens?client=" + QUrl::toPercentEncoding(*controller_->state().clientId), this,
               [this](const QVariant&) { controller_->load(); });
  };
  if (!session_->isNew()) return open();
  // The properties are stored on the mission: a new one is made first, and only when asked.
  confirmAction(this, "Enregistrer la nouvelle mission ?", "Enregistrer", open,
                "Les biens et diagnostics se choisissent sur une mission enregistrée.");
}

// Writes the controller's state into every widget and may run at any time, as it changes nothing
// in the state. Signals are blocked or texts compared first, so that drawing is not taken for an
// edit and a field being typed in keeps its cursor.
void MissionFormScreen::refresh() {
  const MissionFormState& s = controller_->state();
  const bool saving = session_->isSaving();
  saving_->setText(saving ? "Enregistrement…" : QString());
  // The mark says "stored": a new mission has nothing stored yet.
  saving_->setPixmap(saving || !controller_->missionId()
                         ? QPixmap()
                         : MaterialIcons::pixmap("cloud_done", 22, appTheme().semantic.success));

  // The pages follow the order in which they were added: 0 is the button showing the reference, 1
  // the field for typing it.
  referenceStack_->setCurrentIndex(s.manualReference ? 1 : 0);
  referenceButton_->setText(s.currentReference.isEmpty() ? "Référence automatique" : s.currentReference);
  referenceButton_->setIcon(MaterialIcons::icon("edit", 16, appTheme().scheme.primary));
  if (referenceEdit_->text() != s.referenceText) referenceEdit_->setText(s.referenceText);

  refreshChoices();
  const QSignalBlocker b1(statut_);
  // A statut missing from the list gives -1 and is shown as the first entry; the state keeps its
  // own value.
  statut_->setCurrentIndex(std::max(0, statut_->findText(s.statut)));
  if (donneur_->text() != s.donneurOrdre) donneur_->setText(s.donneurOrdre);
  if (bonCommande_->text() != s.numeroBonCommande) bonCommande_->setText(s.numeroBonCommande);

  dateRow_->setVisible(s.dateRdv.has_value());
  if (s.dateRdv) dateText_->setText(s.dateRdv->toString("dd/MM/yyyy"));
  // With "10:00" the chip of that name is checked. With "10:35", which is not in kHours, "Autre"
  // is checked and reads "Autre · 10:35". Without an hour no chip is checked, and "Autre" goes
  // back to its plain label.
  const bool otherHour = s.heureRdv && !kHours.contains(*s.heureRdv);
  for (QPushButton* chip : hourChips_) {
    const QString t = chip->property("hourKey").toString();
    if (t == QLatin1String("Autre")) {
      // The chosen time reads on the chip itself.
      chip->setChecked(otherHour);
      chip->setText(otherHour ? QStringLiteral("Autre · ") + *s.heureRdv : t);
      continue;
    }
    // "Maintenant" never equals a stored hour, so it does not stay checked: pressed at 14:00 it
    // checks the "14:00" chip, and at 14:07 it shows on "Autre".
    chip->setChecked(s.heureRdv && *s.heureRdv == t);
  }
  duree_->setText(s.duree);
  tva_->setText(s.tva);
  if (notes_->toPlainText() != s.notes) {
    const QSignalBlocker b2(notes_);
    notes_->setPlainText(s.notes);
  }
  refreshBiens();
  refreshDevis();
}

// Clearing the list loses the selection, so refreshChoices must run afterwards; both callers see
// to that. A profile with only one of its two names is shown without a stray space.
void MissionFormScreen::resetProfileChoices() {
  ++profileResets_;
  const QSignalBlocker blocker(diagnostiqueur_);
  diagnostiqueur_->clear();
  for (const SqlRow& r : scope_.read(diagnostiqueursProvider)->value())
    diagnostiqueur_->addItem((r.value("prenom").toString() + " " + r.value("nom").toString()).trimmed(),
                             r.value("id").toString());
}

// The narrow counterpart of refresh, for rows written elsewhere: the typed fields are left alone.
// What was noted must be weighed before the notes are cleared, and the profile list refilled
// before refreshChoices selects in it.
void MissionFormScreen::followChoices() {
  const MissionFormState& s = controller_->state();
  bool devis = tarifsWritten_;
  // The chosen client's own prices make the quote.
  if (s.clientId && clientsWritten_.mayConcern(*s.clientId)) devis = true;
  if (profilesWritten_) resetProfileChoices();
  if (!biensWritten_.isEmpty()) {
    const bool shown = std::any_of(s.biens.cbegin(), s.biens.cend(),
                                   [&](const MissionBien& b) { return biensWritten_.mayConcern(b.bienId); });
    // The key refreshBiens compares holds the mission's own list, not the address of each
    // property. A new version number changes the key, so a renamed street is redrawn although the
    // list is the same.
    if (shown) ++biensVersion_;
  }
  clientsWritten_.clear();
  biensWritten_.clear();
  profilesWritten_ = false;
  tarifsWritten_ = false;
  refreshChoices();
  refreshBiens();
  if (devis) refreshDevis();
}

// bienTiles_ counts rebuilds of the whole property box, not single tiles. devisShown_ also counts
// a quote that failed, since refreshDevis raises it before computing.
MissionFormScreen::ChoiceCounts MissionFormScreen::choiceCounts() const {
  return {clientChoices_->resets(), clientChoices_->puts(), profileResets_, bienTiles_, devisShown_};
}

// Selects what the state holds in both lists without changing the state. Index -1 leaves a list
// with nothing selected.
void MissionFormScreen::refreshChoices() {
  const MissionFormState& s = controller_->state();
  const QSignalBlocker b1(client_);
  // Each save comes back here: the client shown is looked up only when it changed.
  if (!s.clientId)
    client_->setCurrentIndex(-1);
  else if (client_->currentIndex() < 0 || client_->currentData().toString() != *s.clientId)
    client_->setCurrentIndex(clientChoices_->indexOf(*s.clientId));
  client_->setEnabled(!controller_->clientLocked());

  const QSignalBlocker b2(diagnostiqueur_);
  // The profile shown may be one nobody chose: with none in the state it is the first offered,
  // which is also the one stored. A profile no longer in the list leaves the box blank.
  const auto shown = controller_->effectiveDiagnostiqueurId();
  diagnostiqueur_->setCurrentIndex(shown ? diagnostiqueur_->findData(*shown) : -1);
}

// Builds a key from all that decides the tiles and returns if it is the one already shown. For
// example, version 2 with a client gives "2+" followed by the encoded properties. Only the
// presence of a client counts, not which one, because the tiles show nothing of the client.
void MissionFormScreen::refreshBiens() {
  const MissionFormState& s = controller_->state();
  auto biensQuery = scope_.read(biensByIdProvider);
  const QString shown = QString::number(biensVersion_) + (s.clientId ? "+" : "-") + encodeMissionBiens(s.biens);
  if (shown == biensShown_) return;
  biensShown_ = shown;
  ++bienTiles_;
  biensTitle_->setText(QStringLiteral("Biens concernés (%1)").arg(s.biens.size()));
  // The selection button may be the sender that led here: it goes at the next turn.
  while (QLayoutItem* item = biensLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Taken out of the layout, the widget is still a child of the box until it is deleted;
      // hidden, it does not show over the new tiles meanwhile. Deleting the layout item below does
      // not delete the widget.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (!s.clientId) {
    auto* none = new QLabel("Sélectionnez un client pour ajouter des biens.", biensBox_);
    none->setProperty("muted", true);
    biensLayout_->addWidget(none);
    return;
  }
  // A reference into the query's rows, not a copy; biensQuery keeps the query alive while the
  // tiles are built.
  const RowMap<Bien>& biens = biensQuery->value();
  for (const MissionBien& mb : s.biens) {
    auto* tile = new QFrame(biensBox_);
    tile->setObjectName("bienTile");
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(2);
    // A property whose row cannot be found still gets a tile, so the number of tiles agrees with
    // the count in the title.
    auto it = biens.constFind(mb.bienId);
    const QString title = it == biens.constEnd()
                              ? QStringLiteral("Bien inconnu")
                              : (it->adresseNumero + " " + it->adresseRue + ", " + it->ville).trimmed();
    auto* titleLabel = new QLabel(title, tile);
    titleLabel->setProperty("semibold", true);
    titleLabel->setWordWrap(true);
    v->addWidget(titleLabel);
    if (mb.prixHt) {
      auto* price = new QLabel(text_format::frenchMoney(*mb.prixHt) + " HT", tile);
      price->setProperty("bold", true);
      price->setProperty("tone", "primary");
      v->addWidget(price);
    }
    auto* diags = new QLabel(mb.diagnostics.isEmpty() ? "Aucun diagnostic" : mb.diagnostics.join(" · "), tile);
    diags->setProperty("muted", true);
    diags->setWordWrap(true);
    v->addWidget(diags);
    biensLayout_->addWidget(tile);
  }
  // The doubled "&&" shows as one "&"; a single one would be taken as the mark of a keyboard
  // shortcut.
  auto* select = new WrapPushButton("Sélectionner les biens && diagnostics", biensBox_);
  select->setIcon(MaterialIcons::icon("checklist", 18, appTheme().scheme.primary));
  connect(select, &QPushButton::clicked, this, &MissionFormScreen::openSelector);
  biensLayout_->addWidget(select);
}

// Computes the quote from what the form holds now, saved or not. When the computation throws, the
// card keeps the quote it showed before and the error appears as a message, so refresh can finish.
void MissionFormScreen::refreshDevis() {
  ++devisShown_;
  try {
    devis_->setDevis(controller_->devis());
  } catch (const std::exception& e) {
    showMessage(QStringLiteral("Erreur : ") + userErrorText(e));
  }
}

// Registered while the program's static objects are set up, before any page is opened; the
// function given runs for each page made. An argument that is absent or empty counts as not given,
// so an empty missionId opens a new mission. The page is owned by the parent in the context.
static const ScreenRegistration kMissionFormScreen("MissionFormScreen", [](const ScreenContext& c,
                                                                           const RouteArgs& a) -> QWidget* {
  auto opt = [&](const QString& name) {
    return a.has(name) && !a.text(name).isEmpty() ? std::optional<QString>(a.text(name)) : std::nullopt;
  };
  return new MissionFormScreen(c.scope, std::make_shared<RouterNavigation>(c.router), opt("missionId"), opt("clientId"),
                               opt("bienId"), std::make_unique<QtSaveTimer>(), c.parent);
});
