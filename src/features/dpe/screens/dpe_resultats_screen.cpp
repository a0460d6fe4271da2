/*
 * Runs the DPE calculation of a mission and shows the figures stored in its general row.
 * calculer() reads the engine's input, has the engine work through runAsync(), keeps the answer in
 * pending_ and hands it to store(), which writes it from a background thread; stored() then clears
 * the flags and shows the outcome. The flags busy_, cancelled_ and storing_ drive the one button,
 * which both starts and cancels. showStored() makes the widgets when there are none yet and
 * afterwards sets their texts in place, so it can be called after each change of state.
 */
#include "features/dpe/screens/dpe_resultats_screen.h"

#include "data/db/sqlite_db.h"
#include "data/db/write_beside.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "data/dossier/dossier_db.h"
#include "platform/background_pool.h"
#include "features/termites/termites_providers.h"
#include "shared/navigation/router.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_resultats_model.h"
#include "features/dpe/screens/dpe_form_widgets.h"
#include "features/shared/survey_widgets.h"
#include "shared/clickable_card.h"
#include "shared/empty_state.h"
#include "platform/error_text.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/status_badge.h"
#include "shared/theme.h"

namespace {

using dpe_widgets::label;

// Both the colour rules and showClasse() read this list: a letter missing from it is shown in the
// "none" colour.
const QString kClasses = QStringLiteral("ABCDEFG");

// A class letter on its colour: one rule a letter, and one for no class.
const AppStyleRules classeRules([](const AppTheme&) {
  // The selector needs both properties, so a label that has not been through showClasse() gets
  // none of these colours.
  QString css;
  const auto rule = [](const QString& key, const QString& classe) {
    return QString("QLabel[classeSquare=\"true\"][dpeClasse=\"%1\"] { background: %2; color: white;"
                   " border-radius: 12px; font-size: 32px; font-weight: 900; }\n")
        .arg(key, dpeClasseColor(classe).name());
  };
  for (const QChar letter : kClasses) css += rule(letter, letter);
  return css + rule("none", {});
});

// The bars of the losses by item.
const AppStyleRules lossRules([](const AppTheme& theme) {
  return QString("QProgressBar#lossBar { background: %1; border: none; border-radius: 3px; }\n"
                 "QProgressBar#lossBar::chunk { background: %2; border-radius: 3px; }\n")
      .arg(cssColor(withOpacity(theme.scheme.primary, 0.15)), cssColor(theme.scheme.primary));
});

// Shows the text as given but colours it only when it is one known letter: "C" gives the key "C",
// while "AB" and the empty text give "none". The size is tested because QString::contains() is
// true for an empty text and for a run such as "AB".
void showClasse(QLabel* square, const QString& classe) {
  square->setText(classe);
  const QString key = classe.size() == 1 && kClasses.contains(classe) ? classe : QStringLiteral("none");
  // A new label has no such property yet, which reads as an empty text and differs from "none", so
  // the first call goes through and sets classeSquare as well.
  if (square->property("dpeClasse").toString() == key) return;
  square->setProperty("classeSquare", true);
  square->setProperty("dpeClasse", key);
  // Qt does not match style sheet selectors again when a property changes; the label has to be
  // unpolished and polished. One not polished yet takes its colours at its first polish, from the
  // properties it has then.
  if (square->testAttribute(Qt::WA_WState_Polished)) {
    square->style()->unpolish(square);
    square->style()->polish(square);
  }
}

// A class card: its title, the letter on its colour, the value; the letter and the value are
// set after.
QFrame* classeCard(const QString& name, const QString& title, QLabel** classe, QLabel** value) {
  QVBoxLayout* c = nullptr;
  auto* card = survey_widgets::card(name, &c);
  c->setAlignment(Qt::AlignHCenter);
  auto* t = label(title, 0, 700);
  t->setAlignment(Qt::AlignCenter);
  c->addWidget(t);
  auto* square = new QLabel;
  square->setObjectName(name + "Classe");
  square->setFixedSize(64, 64);
  square->setAlignment(Qt::AlignCenter);
  // Sets both properties at once, so the square has its neutral colour before a result is shown.
  showClasse(square, {});
  c->addWidget(square, 0, Qt::AlignHCenter);
  auto* v = label({});
  v->setObjectName(name + "Valeur");
  v->setAlignment(Qt::AlignCenter);
  c->addWidget(v);
  *classe = square;
  *value = v;
  return card;
}

// A loss row: its label, its bar and its value, the last two set after.
QWidget* lossRow(const QString& name) {
  auto* box = new QWidget;
  box->setObjectName("lossRow");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  auto* l = new QLabel(name);
  l->setFixedWidth(130);
  row->addWidget(l);
  auto* bar = new QProgressBar;
  bar->setObjectName("lossBar");
  bar->setProperty("loss", name);
  // The bar counts in thousandths: showStored() multiplies the loss fraction by 1000 and rounds,
  // so 0.256 is set as 256.
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  row->addWidget(bar, 1);
  auto* v = new QLabel;
  v->setObjectName("lossValue");
  v->setFixedWidth(70);
  v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(v);
  return box;
}

}  // namespace

// Virtual calls made from this body reach the overrides of this class, which the base constructor
// could not do; the first rebuild() is therefore made here.
DpeResultatsScreen::DpeResultatsScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeResultatsScreen");
  DpeCalcService::warmUp();
  rebuild();
}

// Refuses to start while busy_ holds, which covers the engine's run and the store after it. Each
// path that gets past this test ends with busy_ cleared, the page shown again and
// calculationFinished() emitted, here, in the engine's callback or in stored().
void DpeResultatsScreen::calculer() {
  if (busy_) return;
  busy_ = true;
  cancelled_ = false;
  error_.clear();
  showOwnChange(false);
  Json params;
  try {
    // Reading the input can throw; the flag is then dropped before the page is shown, so that the
    // button offers the calculation again next to the message.
    params = scope_.read(dpeRepoProvider, missionId_)->buildEngineParams();
  } catch (const std::exception&) {
    busy_ = false;
    error_ = dpeCalculationMessage(errorText(std::current_exception()));
    showOwnChange(false);
    Q_EMIT calculationFinished();
    return;
  }
  // A result that could not be stored is stored now, unless what it was calculated from changed.
  if (pending_ && pending_->params == params) return store();
  // The input differs from the one of the result kept, so that result no longer describes the
  // dwelling and must not be stored later.
  pending_.reset();
  // params is copied into both functions: the engine works on its own copy, and the same input is
  // kept with the result for the comparison made at the next calculer().
  DpeCalcService::runAsync([params](DpeCalcService& engine) { return engine.calculer(params); }, this,
                           [this, params](std::optional<Json> result, const QString& error) {
                             if (result) {
                               pending_ = Pending{params, std::move(*result)};
                               return store();
                             }
                             // Reached without a result, on a failure or a cancellation;
                             // cancelled_ decides which of the two messages is shown. A result
                             // that came in spite of a cancellation has been stored above.
                             busy_ = false;
                             error_ = cancelled_ ? QStringLiteral("Calcul annulé : les résultats enregistrés "
                                                                  "restent affichés.")
                                                 : dpeCalculationMessage(error);
                             showOwnChange(false);
                             Q_EMIT calculationFinished();
                           });
}

// Needs pending_ to be set, as both callers in calculer() ensure. storing_ is raised before the
// page is shown, so the button is already disabled when the write starts.
void DpeResultatsScreen::store() {
  storing_ = true;
  showOwnChange(false);
  std::shared_ptr<DossierDb> dossier;
  try {
    dossier = scope_.read(dossierDbProvider, missionId_);
  } catch (const std::exception& e) {
    return stored(userErrorText(e), {});
  }
  // Has no parent, because it must outlive the page when that is closed during the write; it
  // deletes itself once finished.
  auto* watcher = new QFutureWatcher<WrittenBeside>();
  const QPointer<DpeResultatsScreen> self(this);
  // Heard on the dossier's connection: once the page is gone, the other pages of the dossier
  // still follow the rows written.
  connect(watcher, &QFutureWatcherBase::finished, &dossier->db(), [self, dossier, watcher] {
    watcher->deleteLater();
    const WrittenBeside outcome = watcher->result();
    // With the page gone there are no flags to clear: what remains is telling the dossier's
    // connection about the rows, if the write succeeded and the dossier is still open.
    if (self) return self->stored(outcome.failure, outcome.written);
    if (outcome.failure.isEmpty() && dossier->isOpen()) dossier->db().noteWrittenElsewhere(outcome.written);
  });
  // The future is set after the connection is made, so that a quick write cannot finish unheard.
  // The job gets copies of the file and of the result and touches neither the page nor the
  // dossier's connection; pending_ stays in place in case the write fails.
  watcher->setFuture(QtConcurrent::run(backgroundPool(), [file = dossier->file(), result = pending_->result] {
    return writeBeside(file, [&result](SqliteDb& own) { DpeRepository(own).saveEngineResult(result); });
  }));
}

// On a failure pending_ is kept: pressing the button again with the same input goes straight to
// store() without a second calculation. The flags are cleared first because showOwnChange() reads
// them.
void DpeResultatsScreen::stored(const QString& failure, const TableChanges& written) {
  busy_ = false;
  storing_ = false;
  if (!failure.isEmpty()) {
    error_ = QStringLiteral("Enregistrement impossible : ") + failure;
    showOwnChange(false);
    Q_EMIT calculationFinished();
    return;
  }
  pending_.reset();
  error_.clear();
  try {
    // Shown here as the page's own write, told to the others.
    beginOwnWrites();
    scope_.read(dossierDbProvider, missionId_)->db().noteWrittenElsewhere(written);
  } catch (const std::exception&) {
    // the page shows the dossier's error where it reads
  }
  showOwnChange(true);
  Q_EMIT calculationFinished();
}

// Does not clear busy_: the calculation ends in the callback of runAsync(), which reads cancelled_
// for its message. Nor does it refresh the page; the button's handler does that after the call.
void DpeResultatsScreen::annuler() {
  if (!busy_ || cancelled_ || storing_) return;
  cancelled_ = true;
  DpeCalcService::cancel();
}

// Sees the button's events through the filter installed in makePage(). Returning true swallows the
// double click's press, so the release after it makes no click.
bool DpeResultatsScreen::eventFilter(QObject* watched, QEvent* event) {
  // The second press of a double click on "Lancer le calcul DPE" would land on "Annuler".
  if (watched == button_ && event->type() == QEvent::MouseButtonDblClick) return true;
  return DossierPage::eventFilter(watched, event);
}

// Reading the stored row can throw, so the in-place way is tried first and a whole rebuild()
// stands in for it.
void DpeResultatsScreen::showOwnChange(bool stored) {
  try {
    showStored();
  } catch (const std::exception&) {
    rebuild();  // which shows the failure
  }
  if (stored) bumpOthers();
}

void DpeResultatsScreen::build() { showStored(); }

// Declines while the page is not showing its own content. The changes themselves are not looked
// at, since showStored() reads the whole general row anyway.
bool DpeResultatsScreen::patch(const TableChanges&) {
  if (!results_ || body() != content_.widget()) return false;
  showStored();
  return true;
}

void DpeResultatsScreen::showStored() {
  const Json diag = scope_.read(dpeRepoProvider, missionId_)->diag();
  const AppTheme& theme = appTheme();
  setTitle("Résultats DPE");
  // A result counts as stored when this one figure is there and not null. contains() comes first
  // because diag is const, and the const operator[] of the JSON library requires the key to exist.
  const bool stored = diag.contains("cep_m2_an") && !diag["cep_m2_an"].is_null();
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) makePage(col);

  if (busy_) {
    button_->setText(cancelled_ ? "Annulation…" : "Annuler");
    button_->setIcon({});
  } else {
    button_->setText(stored ? "Recalculer le DPE" : "Lancer le calcul DPE");
    // The icon is emptied during a calculation; testing for a null one avoids drawing it again at
    // each refresh.
    if (button_->icon().isNull()) button_->setIcon(MaterialIcons::icon("calculate", 18, theme.scheme.onPrimary));
  }
  // A result being stored cannot be cancelled any more.
  button_->setEnabled(!storing_ && (!cancelled_ || !busy_));
  // cancelled_ stays set after a cancelled run until the next start, which is why the line above
  // tests it together with busy_: cancelled and still busy disables the button, cancelled and
  // ended enables it.
  spinner_->setVisible(busy_);

  if (banner_->text() != error_) banner_->setText(error_);
  banner_->setVisible(!error_.isEmpty());
  // A first calculation that failed shows the banner alone, without the invitation to calculate
  // beneath it.
  ready_->setVisible(!stored && error_.isEmpty());
  results_->setVisible(stored);

  if (stored) {
    const DpeStoredResults results = dpeStoredResults(diag);
    const Json surface = diag.value("surface_reference_m2", Json());
    surface_->setText("Surface habitable : " +
                      (surface.is_number() ? text_format::frenchShort(surface.get<double>(), 2) : json::textForm(surface)) +
                      " m²");
    const QString moteur = dpeResultSource(diag, results);
    if (moteur_->label() != moteur) {
      moteur_->setLabel(moteur);
      moteur_->setColor(results.open3cl() ? ThemeColor([](const AppTheme& t) { return t.semantic.success; })
                                          : ThemeColor(QColor("#F59E0B")));
    }
    const QString energie = json::getString(diag, "classe_energie");
    if (energie_.classe->text() != energie) showClasse(energie_.classe, energie);
    energie_.value->setText(dpeFmt(diag["cep_m2_an"]) + " kWh/m²/an");
    const QString climat = json::getString(diag, "classe_ges");
    if (climat_.classe->text() != climat) showClasse(climat_.classe, climat);
    // An empty text means the emissions were calculated; otherwise it is the reason shown in place
    // of the figure, and the card's value becomes a dash.
    const QString gesNonCalcule = results.gesNonCalcule();
    climat_.value->setText(gesNonCalcule.isEmpty() ? dpeFmt(diag.value("eges_m2_an", Json())) + " kgCO₂/m²/an"
                                                   : QStringLiteral("—"));
    gesNonCalcule_->setText(gesNonCalcule.isEmpty() ? QString() : "Émissions de GES : " + gesNonCalcule);
    gesNonCalcule_->setVisible(!gesNonCalcule.isEmpty());
    const QString published = dpePublishedClasse(diag);
    if (!published.isEmpty())
      classeDpe_->setText("Classe du DPE : " + published + " (la moins bonne des deux étiquettes)");
    else
      classeDpe_->setText("Classe du DPE : non déterminée, l'étiquette climat n'étant pas calculée");
    // With neither a published class nor a reason for missing emissions the line is hidden,
    // whatever text it has just been given.
    classeDpe_->setVisible(!published.isEmpty() || !gesNonCalcule.isEmpty());

    const bool couts = diag.contains("cout_annuel_min") && !diag["cout_annuel_min"].is_null();
    const QString nonEstime = results.coutNonEstime();
    if (couts)
      coutsValeur_->setText(dpeFmt(diag["cout_annuel_min"]) + " — " + dpeFmt(diag.value("cout_annuel_max", Json())) +
                            " €");
    else if (!nonEstime.isEmpty())
      coutsValeur_->setText(nonEstime);
    // With neither a cost nor a reason the card is hidden, and the text left in it from before is
    // not seen.
    couts_->setVisible(couts || !nonEstime.isEmpty());
    auditLine_->setText("Importer ce DPE" + (published.isEmpty() ? QString() : " (classe " + published + ")") +
                        " comme état initial — arrêté 4 mai 2022");

    const double total = dpeLossTotal(results.deperditions);
    for (const auto& [name, value] : dpeLossRows(results.deperditions)) {
      // Rows are keyed by the loss's name, so an existing bar is set rather than made again. The
      // name is captured through an initialiser because C++17 does not let a lambda capture a
      // structured binding directly.
      QWidget* row = lossRows_->place(name, {}, [&name = name] { return lossRow(name); });
      row->findChild<QProgressBar*>("lossBar")->setValue(int(std::lround(dpeLossFraction(value, total) * 1000)));
      row->findChild<QLabel*>("lossValue")->setText(text_format::french(value, 1));
    }
    lossRows_->finish();
    gv_->setText(dpeFmt(results.deperditions.value("gv", Json())) + " W/K");
    losses_->setVisible(!results.deperditions.empty());
  }
  // A new page is shown once whole.
  if (col) setBody(content_.widget(), true);
}

// Makes the widgets with no figures in them; showStored() fills them right after, in the same
// call. It is also where the button's double role is wired: busy_ at the time of the click chooses
// between annuler() and calculer().
void DpeResultatsScreen::makePage(QVBoxLayout* col) {
  button_ = new QPushButton;
  button_->setObjectName("calculer");
  button_->setProperty("variant", "filled");
  // The layout sits on the button itself, which puts the spinner inside it, at the left of the
  // text.
  auto* spinnerRow = new QHBoxLayout(button_);
  spinnerRow->setContentsMargins(12, 0, 0, 0);
  spinner_ = new ProgressSpinner(16, [](const AppTheme& t) { return t.scheme.primary; });
  spinnerRow->addWidget(spinner_);
  spinnerRow->addStretch(1);
  connect(button_, &QPushButton::clicked, this, [this] {
    if (busy_) {
      annuler();
      showStored();
    } else {
      calculer();
    }
  });
  button_->installEventFilter(this);
  col->addWidget(button_);

  banner_ = new InfoBanner({}, BannerKind::warning);
  banner_->setObjectName("errorBanner");
  col->addWidget(banner_);
  ready_ = new EmptyState("calculate", "Prêt à calculer", "Appuyez sur le bouton pour lancer le calcul 3CL-DPE v1.3.");
  col->addWidget(ready_);

  results_ = new QWidget;
  results_->setObjectName("storedResults");
  auto* box = new QVBoxLayout(results_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(12);
  auto* head = new QHBoxLayout;
  surface_ = label({});
  surface_->setObjectName("surfaceLine");
  head->addWidget(surface_, 1);
  moteur_ = new StatusBadge({}, QColor("#F59E0B"));
  moteur_->setObjectName("moteurBadge");
  head->addWidget(moteur_);
  box->addLayout(head);

  auto* classes = new QHBoxLayout;
  classes->setSpacing(12);
  // Both pointers are reused for the two cards: energie_ must copy them before the second
  // classeCard() call overwrites them.
  QLabel* classe = nullptr;
  QLabel* value = nullptr;
  classes->addWidget(classeCard("energie", "Étiquette énergie", &classe, &value));
  energie_ = {classe, value};
  classes->addWidget(classeCard("climat", "Étiquette climat", &classe, &value));
  climat_ = {classe, value};
  box->addLayout(classes);
  classeDpe_ = label({}, 0, 700);
  classeDpe_->setObjectName("classeDpe");
  box->addWidget(classeDpe_);
  gesNonCalcule_ = label({});
  gesNonCalcule_->setObjectName("gesNonCalcule");
  box->addWidget(gesNonCalcule_);

  // Points at the column of the card made last: the cost card first, then the losses card, whose
  // rows and total are added through it.
  QVBoxLayout* c = nullptr;
  couts_ = survey_widgets::card("coutsCard", &c, "Coûts annuels estimés");
  coutsValeur_ = label({}, 18, 700);
  coutsValeur_->setObjectName("coutsValeur");
  c->addWidget(coutsValeur_);
  box->addWidget(couts_);

  ClickableCard* audit = dpe_widgets::linkCard("auditCard", "insights", "Audit énergétique", {}, true);
  auditLine_ = audit->findChild<QLabel*>("linkSubtitle");
  connect(audit, &ClickableCard::clicked, this, [this] {
    if (Router* router = Router::of(this)) router->push("/missions/" + missionId_ + "/dpe/audit", {}, this);
  });
  box->addWidget(audit);

  losses_ = survey_widgets::card("deperditionsCard", &c, "Déperditions de l'enveloppe (W/K)");
  auto* rows = new QWidget;
  rows->setObjectName("lossRows");
  c->addWidget(rows);
  lossRows_ = KeyedWidgets::inColumn(rows, c->spacing());
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  c->addWidget(line);
  auto* totalRow = new QHBoxLayout;
  totalRow->addWidget(label("GV TOTAL", 0, 800), 1);
  gv_ = label({}, 0, 800);
  gv_->setObjectName("gvTotal");
  totalRow->addWidget(gv_);
  c->addLayout(totalRow);
  box->addWidget(losses_);
  col->addWidget(results_);
  col->addStretch(1);
}

// What the page shows comes from the general row, so a write to the component tables alone does
// not concern it.
bool DpeResultatsScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"diag_dpe"});
}
