/*
 * Shows the survey row of one mission as an editable page and writes each change back through the
 * repository. build() makes the widgets, showRow() fills them from a row just read, and patch()
 * repeats that filling when the table changes or after the page's own writes. Typed text is
 * flushed before the row is read, so the row already holds it. Cores travel as one JSON list: an
 * add, an edit or a delete reads the list again, changes one entry and saves the whole list. Cards
 * remember a key instead of a position, and keys_ turns that key into the current position.
 */
#include "features/hap/hap_dashboard_screen.h"

#include "data/db/sqlite_db.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/termites/termites_providers.h"
#include "features/shared/json_column_recovery.h"
#include "shared/navigation/router.h"
#include "features/hap/hap_carotte_edit_sheet.h"
#include "features/hap/hap_carottes.h"
#include "features/hap/hap_providers.h"
#include "features/hap/hap_releve.h"
#include "features/shared/survey_widgets.h"
#include "shared/edit_session.h"
#include "shared/snack_bar.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/confirm_dialog.h"
#include "shared/date_picker_dialog.h"
#include "shared/empty_state.h"
#include "platform/error_text.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/inline_mic.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/stat_card.h"
#include "shared/theme.h"
#include "shared/stacking_row.h"

namespace {

// The filled "Ajouter carotte" button.
const AppStyleRules hapRules([](const AppTheme& theme) {
  // The selector must match the object name given to the button in makePage(), otherwise the
  // button loses these colours.
  return QString("QPushButton#ajouterCarotte { background: %1; color: %2; border: none; }")
      .arg(theme.semantic.success.name(), theme.semantic.onSuccess.name());
});

// A chosen date is stored as text in this form: 7 March 2025 becomes "07/03/2025".
constexpr const char* kDateFormat = "dd/MM/yyyy";

// A mission field of the survey row. It writes a moment after typing stops, at once
// on submit, when it loses the keyboard or goes, and after a dictation or a date
// choice; without telling the other screens.
class DiagField : public QWidget {
 public:
  // The picker is passed by address and looked at on each click, so one set after the fields are
  // made still applies. It points into the page, which therefore has to outlive the field's
  // clicks.
  DiagField(DossierPage* page, const QString& key, const QString& label, const QString& text, bool date, int lines,
            const HapDashboardScreen::DatePicker* picker)
      : scope_(page->scope()), missionId_(page->missionId()), key_(key), saved_(text), session_(new EditSession(this, [this] { store(); })) {
    // flushFields() and showRow() find the fields by this name and cast them without a check, so
    // no other kind of widget in the page may bear it.
    setObjectName("diagField");
    session_->setAutoSubmit();
    session_->begin(false);
    // showRow() reads this property to know which column of the row the field shows.
    setProperty("column", key);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* caption = new QLabel(label);
    survey_widgets::textLook(caption, 12);
    col->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    if (lines > 1) {
      multi_ = new QPlainTextEdit(text);
      multi_->setObjectName(key);
      multi_->setTabChangesFocus(true);
      // Height for the asked number of lines plus a fixed 18 pixels: with a line spacing of 16,
      // three lines give 66.
      multi_->setFixedHeight(multi_->fontMetrics().lineSpacing() * lines + 18);
      // QPlainTextEdit has no editingFinished signal, so the loss of focus is caught in
      // eventFilter() instead.
      multi_->installEventFilter(this);
      connect(multi_, &QPlainTextEdit::textChanged, session_, [this] { session_->changed(); });
      row->addWidget(multi_, 1);
    } else {
      line_ = new QLineEdit(text);
      line_->setObjectName(key);
      // textEdited is sent for the user's typing only; setText() from showStored() does not start
      // the session.
      connect(line_, &QLineEdit::textEdited, session_, [this] { session_->changed(); });
      connect(line_, &QLineEdit::editingFinished, this, [this] { save(); });
      // Return leaves the field as well as saving it. If editingFinished comes twice, the second
      // pass finds the text equal to saved_ and writes nothing.
      connect(line_, &QLineEdit::returnPressed, this, [this] { line_->clearFocus(); });
      row->addWidget(line_, 1);
    }
    if (date) {
      QToolButton* calendar =
          survey_widgets::iconButton("calendar_today", QStringLiteral("Aujourd'hui"), appTheme().scheme.primary, 20);
      calendar->setObjectName("date_" + key);
      connect(calendar, &QToolButton::clicked, this, [this, picker] {
        const QDate today = Clock::nowDateTime().date();
        const auto chosen = [this](const QDate& date) {
          setText(date.toString(kDateFormat));
          save();
        };
        // The limits of 2000 and 2100 apply to the built-in dialog only; a replaced picker
        // receives the parent, today's date and the callback. The callback fills the field and
        // saves at once, because setText() alone does not store.
        if (*picker) (*picker)(this, today, chosen);
        else pickDate(this, QStringLiteral("Choisir une date"), today, chosen, QDate(2000, 1, 1), QDate(2100, 1, 1));
      });
      row->addWidget(calendar);
    } else if (line_) {
      // The text handed to the callback is not needed: store() reads the editor itself.
      row->addWidget(new InlineMic(line_, [this](const QString&) { save(); }));
    } else {
      row->addWidget(new InlineMic(multi_, [this](const QString&) { save(); }));
    }
    col->addLayout(row);
  }

  QString text() const { return line_ ? line_->text() : multi_->toPlainText(); }
  void setText(const QString& t) {
    if (line_)
      line_->setText(t);
    else
      multi_->setPlainText(t);
  }
  // Shows the stored text, unless the user is typing here or has typed what is not
  // stored yet.
  void showStored(const QString& stored) {
    QWidget* editor = line_ ? static_cast<QWidget*>(line_) : multi_;
    if (stored == saved_ || editor->hasFocus() || text() != saved_) return;
    // saved_ is set before the editor. QPlainTextEdit sends textChanged for text set by code too,
    // and a store() that follows then finds nothing new to write.
    saved_ = stored;
    setText(stored);
  }
  // What is typed is stored even when the page goes before the delay is over.
  ~DiagField() override {
    // The field can show nothing any more: a failure goes to the log.
    session_->flush(true);
  }
  // Goes through the session and not straight to store(), so that typing, leaving the field and
  // choosing a date all share one path to the write.
  void save() { session_->submit(); }
  // Called once what was typed is stored.
  void onStored(std::function<void()> done) { stored_ = std::move(done); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == multi_ && event->type() == QEvent::FocusOut) save();
    return QWidget::eventFilter(watched, event);
  }

 private:
  // Writes this one column only, and only when the text differs from saved_. saved_ moves on after
  // updateDiag() has returned: if that throws, the field still counts as unsaved and a later call
  // tries again.
  void store() {
    const QString t = text();
    if (t == saved_) return;
    scope_.read(hapRepoProvider, missionId_)->updateDiag({{key_, t}});
    saved_ = t;
    // Reached only after a real write; a save with unchanged text does not call it.
    if (stored_) stored_();
  }

  // The scope and a copy of the mission id are kept here so that a last store() from the
  // destructor needs nothing from the page, which may be half destroyed by then. The scope itself
  // must outlive the field.
  ProviderScope& scope_;
  QString missionId_;
  QString key_;
  // The text last loaded from the row or written to it. A difference from the editor's text means
  // there is unsaved typing.
  QString saved_;
  // Just one of line_ and multi_ is set, chosen by the number of lines; text() and setText() rely
  // on that.
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  EditSession* session_;
  std::function<void()> stored_;
};

QLabel* bold(const QString& text) {
  auto* l = new QLabel(text);
  survey_widgets::textLook(l, 0, 700);
  return l;
}

}  // namespace

HapDashboardScreen::HapDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("hapDashboardScreen");
  addPageAction(new ImpressionButton(missionId));
  rebuild();
}

// Typed text goes out while the screen's own members still exist. The fields are deleted later, by
// the base destructors.
HapDashboardScreen::~HapDashboardScreen() { flushFields(); }

void HapDashboardScreen::flushFields() {
  // The first build() also comes through here, when no page has been set yet.
  if (!body()) return;
  for (QWidget* w : body()->findChildren<QWidget*>("diagField")) static_cast<DiagField*>(w)->save();
}

QWidget* HapDashboardScreen::diagField(const QVariantMap& row, const QString& key, const QString& label, bool date,
                                       int lines) {
  // A null column is shown as empty text. showRow() converts in the same way, so showStored()
  // compares like with like.
  const QVariant value = row.value(key);
  return new DiagField(this, key, label, value.isNull() ? QString() : value.toString(), date, lines, &datePicker_);
}

// Builds the card from a copy of the core. Its buttons capture the key, not the position: when the
// first of three cores is deleted, the other two cards stay as they are, and keys_ gives them
// positions 0 and 1.
QWidget* HapDashboardScreen::carotteCard(const Json& c, const QString& key) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard;
  card->setObjectName("carotteCard");
  card->setProperty("key", key);
  card->setProperty("card", true);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 8, 10);
  row->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  const bool done = hap::isDone(c);
  auto* icon = new QLabel;
  icon->setPixmap(MaterialIcons::pixmap(done ? "check_circle" : "radio_button_unchecked", 14,
                                        done ? theme.semantic.success : theme.scheme.primary));
  titleRow->addWidget(icon);
  QLabel* title = bold(hap::text(c, "reference"));
  title->setObjectName("carotteTitre");
  titleRow->addWidget(title, 1);
  texts->addLayout(titleRow);

  // A core with no layer list, or with something other than an array there, counts as 0 layers.
  // contains() comes first so that a missing entry is not read.
  const int couches = c.contains("couches") && c["couches"].is_array() ? int(c["couches"].size()) : 0;
  // A result is shown only once the laboratory gave it, as the report prints it.
  const bool pending = hap::sansResultat(c);
  const QString hapText = hap::text(c, "conclusion_hap");
  // The word is cut to keep the line short: "Amiante absent" would read "absent". The test for a
  // positive result below uses the stored value, not this shortened text.
  const QString amianteText = hap::text(c, "conclusion_amiante").remove(QStringLiteral("Amiante "));
  const bool hapPositive = hap::isHapPositive(hap::valueOf(c, "conclusion_hap"));
  const bool amiantePositive = hap::isAmiantePositive(hap::valueOf(c, "conclusion_amiante"));
  const QString waiting = done ? QStringLiteral("En attente") : QStringLiteral("À examiner");
  // A positive result is shown even while others are pending; a different one only when nothing is
  // pending and its text is not empty; otherwise the waiting words stand in. A done core with two
  // layers and no conclusions reads "2 couches · … · En attente · En attente". The three texts go
  // into one arg() call, so a "%4" inside the first is not taken for a placeholder.
  QString subtitle = QString("%1 couche%2 · %3 · %4 · %5")
                         .arg(couches)
                         .arg(couches > 1 ? "s" : "")
                         .arg(hap::text(c, "revetement"),
                              hapPositive || (!pending && !hapText.isEmpty()) ? hapText : waiting,
                              amiantePositive || (!pending && !amianteText.isEmpty()) ? amianteText : waiting);
  // Four decimals on a second line: 48.85661 is shown as 48.8566.
  if (hap::isLocated(c))
    subtitle += QString("\n%1, %2").arg(hap::number(c, "lat"), 0, 'f', 4).arg(hap::number(c, "lng"), 0, 'f', 4);
  auto* sub = new QLabel(subtitle);
  sub->setObjectName("carotteSousTitre");
  sub->setProperty("muted", true);
  sub->setWordWrap(true);
  texts->addWidget(sub);
  row->addLayout(texts, 1);

  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
  del->setObjectName("supprimerCarotte");
  const QString reference = hap::text(c, "reference");
  connect(del, &QToolButton::clicked, this, [this, key, reference] {
    confirmAction(this, QStringLiteral("Supprimer"), QStringLiteral("Supprimer"), [this, key] {
      std::shared_ptr<HapRepository> repo;
      if (!read([&] { repo = scope_.read(hapRepoProvider, missionId_); })) return;
      // Looked up after the confirmation and not when the button was clicked, because keys_ may
      // have been rebuilt while the question was open.
      const int index = int(keys_.indexOf(key));
      // A key starting with '#' stands for a place in the list, so such a core has no id to search
      // by.
      const QString id = key.startsWith('#') ? QString() : key;
      const QPointer<HapDashboardScreen> self(this);
      // The core is found by its id when the write runs (by its place when it has none): tried
      // again later, it takes that core and no other.
      save("supprimer/" + (id.isEmpty() ? QString::number(index) : id), [repo, id, index] {
        QList<Json> list = repo->carottes();
        int at = id.isEmpty() ? index : -1;
        for (int i = 0; at < 0 && i < list.size(); ++i)
          if (hap::text(list[i], "id") == id) at = i;
        // A core that is already gone needs no write; the empty result carries no message.
        if (at < 0 || at >= list.size()) return std::optional<QString>();
        list.removeAt(at);
        return repo->saveCarottes(list);
      }, [self] {
        if (self) self->showOwnWrite();
      });
    }, "Supprimer \"" + reference + "\" ?", true);
  });
  row->addWidget(del, 0, Qt::AlignTop);
  connect(card, &ClickableCard::clicked, this, [this, key] { openCarotte(int(keys_.indexOf(key))); });
  return card;
}

// A key no longer in keys_ arrives here as -1 and is turned away by the range test, as is a
// position past the end of the list just read.
void HapDashboardScreen::openCarotte(int index) {
  auto repo = scope_.read(hapRepoProvider, missionId_);
  QList<Json> list;
  if (!read([&] { list = repo->carottes(); }) || index < 0 || index >= list.size()) return;
  // Saved back to the core it was opened on, wherever that core now stands.
  const QString id = hap::text(list[index], "id");
  // Stored through the sheet's session, which says why a save failed and keeps the sheet.
  auto store = [self = QPointer<HapDashboardScreen>(this), alive = std::weak_ptr<bool>(alive_), repo, index,
                id](const HapCarotteEditSheet::Apply& apply) {
    // Both tests are needed. alive_ is the last member declared, so it goes first once the
    // destructor body ends, while the QPointer is cleared only later, by Qt's base destructors. In
    // between, self would still point to a page whose members are gone.
    HapDashboardScreen* page = alive.expired() ? nullptr : self.data();
    QList<Json> fresh = repo->carottes();
    // With an id, the search starts from -1 and stops at the first match: a core opened at 2 is
    // found at 1 if an earlier one was deleted meanwhile. Without an id, the position is taken as
    // it was and the loop does not run.
    int at = id.isEmpty() ? index : -1;
    for (int i = 0; at < 0 && i < fresh.size(); ++i)
      if (hap::text(fresh[i], "id") == id) at = i;
    if (at < 0 || at >= fresh.size()) {
      // Nothing left to store into: kept, the sheet could never be closed.
      if (page)
        SnackBar::showMessage(page, QStringLiteral("Cette carotte a été supprimée entre-temps : modifications non enregistrées."));
      return;
    }
    // Only what the sheet edited: what another screen wrote meanwhile stays.
    fresh[at] = hap::syncFlatFromCouches(apply(fresh[at]));
    const std::optional<QString> kept = repo->saveCarottes(fresh);
    // A text returned by saveCarottes() becomes a message for the user, and the page is still
    // refreshed below.
    if (kept && page) SnackBar::showMessage(page, JsonColumnRecovery::message(*kept));
    // Without the page, the write reaches the other screens by the dossier's events.
    if (page) page->showOwnWrite();
  };
  HapCarotteEditSheet::open(this, list[index], store);
}

void HapDashboardScreen::ajouterCarotte() {
  std::shared_ptr<HapRepository> repo;
  if (!read([&] { repo = scope_.read(hapRepoProvider, missionId_); })) return;
  // Made once: refused, the same new core is tried again.
  auto made = std::make_shared<std::optional<Json>>();
  // Shared by the two callbacks: the write sets the position and the follow-up opens it. It is
  // worked out again at each try, unlike the core itself, because the list may have grown. With
  // three cores stored, the new one lands at 3.
  auto at = std::make_shared<int>(-1);
  const QPointer<HapDashboardScreen> self(this);
  save("ajouterCarotte", [repo, made, at] {
    QList<Json> list = repo->carottes();
    if (!*made) *made = HapRepository::newCarotte(int(list.size()));
    *at = int(list.size());
    list.append(**made);
    return repo->saveCarottes(list);
  }, [self, at] {
    if (!self) return;
    // The page shows the new card and key before the sheet opens over it.
    self->showOwnWrite();
    self->openCarotte(*at);
  });
}

void HapDashboardScreen::build() {
  // What is being typed is stored first: the fields then show what is stored.
  flushFields();
  const QVariantMap row = scope_.read(hapRepoProvider, missionId_)->diag();
  setTitle("Repérage HAP");
  // A column comes back only when the page has to be made; otherwise the existing widgets stay and
  // showRow() alone refreshes them.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) {
    makePage(col, row);
    // An empty optional differs from any stored value, even a null one, so showRow() fills the
    // counters and the cards of the new page also for a mission without cores.
    carottesShown_.reset();
  }
  showRow(row);
  // A new page is shown once whole, its cores in.
  if (col) setBody(content_.widget(), true);
}

bool HapDashboardScreen::patch(const TableChanges&) {
  // False when this screen's page was not made or is not the one displayed: there is nothing to
  // update in place.
  if (!content_.widget() || body() != content_.widget()) return false;
  flushFields();
  showRow(scope_.read(hapRepoProvider, missionId_)->diag());
  return true;
}

void HapDashboardScreen::showOwnWrite() {
  // patch() does not look at its argument, so an empty change list is enough.
  if (!patch(TableChanges{})) bump();
  else bumpOthers();
}

void HapDashboardScreen::showRow(const QVariantMap& row) {
  norme_->setText("Norme " + row.value("norme_reference").toString());
  for (QWidget* w : content_.widget()->findChildren<QWidget*>("diagField")) {
    const QVariant value = row.value(w->property("column").toString());
    static_cast<DiagField*>(w)->showStored(value.isNull() ? QString() : value.toString());
  }
  // The notice needs both the flag and a date: with the flag at 1 and an empty visit date it stays
  // hidden, since there is nothing to confirm.
  dateAConfirmer_->setVisible(row.value(HapRepository::kDateAConfirmer).toInt() != 0 &&
                              !row.value(QStringLiteral("date_visite")).toString().isEmpty());
  const QVariant stored = row.value(QStringLiteral("carottes_json"));
  // The stored text is compared before any parsing, so a change to a mission field leaves the
  // counters, keys and cards untouched.
  if (carottesShown_ == stored) return;
  carottesShown_ = stored;
  const QList<Json> carottes = HapRepository::carottesOf(row);
  const HapReleve releve = hapReleve(carottes);
  // The positions follow the order in which makePage() creates the counters: cores, done,
  // asbestos, HAP.
  stats_[0]->setValue(QString::number(releve.carottes.size()));
  stats_[1]->setValue(QString::number(releve.faites));
  stats_[2]->setValue(QString::number(releve.amiante));
  stats_[3]->setValue(QString::number(releve.hap));
  carottesHeader_->setTitle(QString("Carottes (%1)").arg(carottes.size()));
  empty_->setVisible(carottes.isEmpty());

  // A core is known by its id; one stored without (or twice the same) by its place.
  keys_.clear();
  for (int i = 0; i < carottes.size(); ++i) {
    QString key = hap::text(carottes[i], "id");
    // Ids "a", "" and "a" give the keys "a", "#1" and "#2". Keys must be unique, because
    // keys_.indexOf() returns the first match and a second "a" would open the wrong core.
    if (key.isEmpty() || keys_.contains(key)) key = QStringLiteral("#%1").arg(i);
    keys_ << key;
    const Json c = carottes[i];
    // The dumped JSON serves as the card's version: the same key with the same text keeps its
    // card, and another text has it built again.
    cards_->place(key, QString::fromStdString(c.dump()), [this, c, key] { return carotteCard(c, key); });
  }
  cards_->finish();
}

// Lays out the page with counters at zero and empty labels; showRow() has to follow to fill them.
// Only the mission fields take their text from the row here.
void HapDashboardScreen::makePage(QVBoxLayout* col, const QVariantMap& row) {
  const AppTheme& theme = appTheme();

  QVBoxLayout* headCol = nullptr;
  QFrame* head = survey_widgets::card("normeCard", &headCol);
  auto* headRow = new QHBoxLayout;
  headRow->setSpacing(14);
  auto* headIcon = new QLabel;
  headIcon->setPixmap(MaterialIcons::pixmap("layers", 30, theme.semantic.success));
  headRow->addWidget(headIcon);
  auto* headTexts = new QVBoxLayout;
  headTexts->setSpacing(2);
  headTexts->addWidget(bold("Repérage Amiante — HAP"));
  norme_ = new QLabel;
  norme_->setObjectName("norme");
  norme_->setProperty("muted", true);
  headTexts->addWidget(norme_);
  headRow->addLayout(headTexts, 1);
  headCol->addLayout(headRow);
  col->addWidget(head);

  auto* stats = new QHBoxLayout;
  stats->setSpacing(8);
  // The pointers from an earlier page must go: showRow() writes to positions 0 to 3, which have to
  // be the new cards.
  stats_.clear();
  // Colours are passed as functions of the theme, not as fixed values, so they can be worked out
  // for whichever theme is in use.
  auto stat = [&](const QString& label, ThemeColor color, const char* name) {
    auto* s = new StatCard(QStringLiteral("0"), label, color);
    s->setObjectName(name);
    stats->addWidget(s, 1);
    stats_ << s;
  };
  stat("Carottes", [](const AppTheme& t) { return t.scheme.primary; }, "statCarottes");
  stat("Faites", [](const AppTheme& t) { return t.semantic.success; }, "statFaites");
  stat("Amiante +", [](const AppTheme& t) { return t.semantic.danger; }, "statAmiante");
  stat("HAP ≥50", [](const AppTheme& t) { return t.semantic.onWarningContainer; }, "statHap");
  col->addLayout(stats);

  QVBoxLayout* mission = nullptr;
  col->addWidget(survey_widgets::card("missionCard", &mission, "Mission"));
  mission->addWidget(diagField(row, "date_commande", "Date commande", true));
  // diagField() returns a plain QWidget because DiagField is known to this source file only; the
  // cast gives access to onStored().
  auto* dateVisite = static_cast<DiagField*>(diagField(row, "date_visite", "Date visite", true));
  mission->addWidget(dateVisite);
  // A date stored by an earlier release may be the day this screen first opened: the report
  // states it only once the operator confirms or changes it.
  dateAConfirmer_ = new QWidget;
  dateAConfirmer_->setObjectName("dateAConfirmer");
  auto* confirmCol = new QVBoxLayout(dateAConfirmer_);
  confirmCol->setContentsMargins(0, 0, 0, 0);
  confirmCol->setSpacing(4);
  confirmCol->addWidget(new InfoBanner(QStringLiteral("Date enregistrée par une version antérieure, peut-être à la "
                                                      "première ouverture de cet écran : le rapport ne l'imprimera "
                                                      "qu'une fois confirmée ou modifiée."),
                                       BannerKind::warning));
  auto* confirm = new QPushButton(QStringLiteral("Confirmer la date de visite"));
  confirm->setObjectName("confirmerDateVisite");
  connect(confirm, &QPushButton::clicked, this, [this] {
    // A visit date still being typed is stored first, so the confirmation applies to the date the
    // operator sees.
    flushFields();
    std::shared_ptr<HapRepository> repo;
    if (!read([&] { repo = scope_.read(hapRepoProvider, missionId_); })) return;
    const QPointer<HapDashboardScreen> self(this);
    write("confirmDateVisite", [repo] { repo->confirmDateVisite(); }, [self] {
      if (self) self->showOwnWrite();
    });
  });
  confirmCol->addWidget(confirm, 0, Qt::AlignLeft);
  mission->addWidget(dateAConfirmer_);
  // A date written is the operator's.
  dateVisite->onStored([notice = QPointer<QWidget>(dateAConfirmer_)] {
    if (notice) notice->hide();
  });
  mission->addWidget(diagField(row, "heure_arrivee", "Heure arrivée"));
  mission->addWidget(diagField(row, "duree_reperage", "Durée repérage"));
  mission->addWidget(diagField(row, "accompagnateur", "Accompagnateur"));
  mission->addWidget(diagField(row, "perimetre_reperage", "Périmètre"));
  mission->addWidget(diagField(row, "objet_mission", "Objet mission"));

  QVBoxLayout* labo = nullptr;
  col->addWidget(survey_widgets::card("laboCard", &labo, "Laboratoire d'analyses"));
  labo->addWidget(diagField(row, "labo_nom", "Nom"));
  labo->addWidget(diagField(row, "labo_adresse", "Adresse"));
  labo->addWidget(diagField(row, "labo_accreditation", "Accréditation COFRAC"));

  carottesHeader_ = new SectionHeader(QString());
  col->addWidget(carottesHeader_);
  auto* buttons = new StackingRow;
  buttons->setSpacing(8);
  auto* ajouter = new QPushButton(MaterialIcons::icon("add", 18, theme.semantic.onSuccess), "Ajouter carotte");
  ajouter->setObjectName("ajouterCarotte");
  connect(ajouter, &QPushButton::clicked, this, [this] { ajouterCarotte(); });
  buttons->addWidget(ajouter, 1);
  auto* carte = new QPushButton(MaterialIcons::icon("map", 18, theme.scheme.onPrimary), "Depuis carte");
  carte->setObjectName("depuisCarte");
  carte->setProperty("variant", "filled");
  connect(carte, &QPushButton::clicked, this, [this] {
    // Cores can be added on the map, so this page catches up when the map returns.
    if (Router* router = Router::of(this))
      router->push("/missions/" + missionId_ + "/hap/carte", {}, this, [this](const QVariant&) { catchUp(); });
  });
  buttons->addWidget(carte, 1);
  col->addLayout(buttons);

  empty_ = new EmptyState("layers", "Aucune carotte", "Ajoutez une carotte ou placez-la depuis la carte (appui long).");
  empty_->setObjectName("aucuneCarotte");
  col->addWidget(empty_);
  // Created at this point so that the cards sit between the empty-list notice and the conclusion.
  cards_ = KeyedWidgets::inColumn(col, "carottes", 12);

  QVBoxLayout* conclusion = nullptr;
  col->addWidget(survey_widgets::card("conclusionCard", &conclusion, "Conclusion"));
  conclusion->addWidget(diagField(row, "conclusion_globale", "Conclusion globale", false, 3));
  conclusion->addWidget(diagField(row, "notes_generales", "Notes", false, 2));
  col->addStretch(1);
}

// The fields, the counters and the cores all come from the one row of this table.
bool HapDashboardScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"diag_hap"});
}
