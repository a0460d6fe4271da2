/*
 * Shows the energy-audit page of a dossier: its current state, proposed and hand-picked sets of
 * work, and the results simulated for them. build and patch bring the engine input up to date,
 * then showInput refreshes the parts in place, or remakes the page when the DPE goes from
 * calculated to not calculated or back. Ticks live in selected_ and results in results_, outside
 * the widgets, so both outlast a remade page. A chip or the button leads to simuler, which runs
 * one calculation at a time under busy_ and redraws the results when it ends.
 */
#include "features/dpe/audit/audit_screen.h"

#include "data/db/sqlite_db.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "shared/provider_scope.h"
#include "features/dpe/audit/audit_actions.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_resultats_model.h"
#include "features/dpe/screens/dpe_form_widgets.h"
#include "features/shared/survey_widgets.h"
#include "shared/chips.h"
#include "shared/flow_layout.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/section_header.h"
#include "shared/edit_session.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

using dpe_widgets::label;

// A whole figure as French readers write it: 12600 -> "12 600".
QString rounded(double x) { return text_format::frenchShort(x, 0); }

QLabel* caption(const QString& text) {
  auto* l = new QLabel(text);
  l->setProperty("textStyle", "titleSmall");
  l->setProperty("bold", true);
  return l;
}

const QString kClasses = QStringLiteral("ABCDEFG");

// The class letter on its colour: white on A to D, black on the darker-looking others.
// One rule a letter, and one for no class.
const AppStyleRules badgeRules([](const AppTheme&) {
  QString css;
  const auto rule = [](const QString& key, const QString& classe) {
    return QString("QLabel[auditBadge=\"true\"][auditClasse=\"%1\"] { background: %2; color: %3; border-radius: 8px;"
                   " padding: 2px 10px; font-size: 16px; font-weight: 800; }\n")
        .arg(key, auditClasseColor(classe).name(), classeRank(classe) < 4 ? "white" : "black");
  };
  for (const QChar letter : kClasses) css += rule(letter, letter);
  // With no class the colour is the neutral grey, and the empty text ranks as G, so the letter is
  // black.
  return css + rule("none", {});
});

// The text is shown as received, while the auditClasse property takes the trimmed capital letter
// or "none". The property must be one of the keys used in badgeRules, otherwise no background
// applies.
QLabel* classeBadge(const QString& classe) {
  auto* badge = new QLabel(classe.isEmpty() ? QStringLiteral("?") : classe);
  badge->setObjectName("classeBadge");
  badge->setAlignment(Qt::AlignCenter);
  badge->setMinimumWidth(34);
  const QString c = classe.trimmed().toUpper();
  badge->setProperty("auditBadge", true);
  badge->setProperty("auditClasse", c.size() == 1 && kClasses.contains(c) ? c : QStringLiteral("none"));
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return badge;
}

QString costRange(double min, double max) { return auditEuros(min) + " – " + auditEuros(max) + " €"; }

QWidget* lossBars(const Json& deperditions) {
  auto* box = new QWidget;
  box->setObjectName("auditLossBars");
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  for (const AuditLossBar& b : auditLossBars(deperditions)) {
    auto* row = new QHBoxLayout;
    auto* name = new QLabel(b.label);
    name->setFixedWidth(130);
    row->addWidget(name);
    auto* progress = new QProgressBar;
    progress->setObjectName("auditLossBar");
    // The bar counts in thousandths, finer than the whole percent beside it: a share of 0.346
    // fills 346 of 1000 and reads "35 %".
    progress->setRange(0, 1000);
    progress->setValue(int(std::lround(b.share * 1000)));
    progress->setTextVisible(false);
    progress->setFixedHeight(8);
    row->addWidget(progress, 1);
    auto* share = new QLabel(text_format::fixed(b.share * 100, 0) + " %");
    share->setObjectName("auditLossShare");
    share->setFixedWidth(44);
    share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(share);
    col->addLayout(row);
  }
  return box;
}

// A row's fields as one text, to tell whether what a card shows changed.
QString shownOf(const Json& row, std::initializer_list<const char*> keys) {
  QString text;
  for (const char* key : keys) {
    if (row.is_object())
      if (auto it = row.find(key); it != row.end()) text += QString::fromStdString(it->dump());
    // The separator is added even for a missing field, so a value can't pass for its neighbour's:
    // 12 then nothing differs from nothing then 12.
    text += QChar(0x1f);
  }
  return text;
}

// The bars of the losses by item, and the result tags in the danger or success colour.
const AppStyleRules lossAndTagRules([](const AppTheme& theme) {
  QString css = QString("QProgressBar#auditLossBar { border: none; border-radius: 4px; background: %1; }\n"
                        "QProgressBar#auditLossBar::chunk { border-radius: 4px; background: %2; }\n")
                    .arg(cssColor(theme.cardLine), cssColor(theme.scheme.primary));
  // The selector compares the danger property as text, hence one rule for "true" and one for
  // "false". tag sets that property on the label.
  for (const bool danger : {false, true}) {
    const QColor colour = danger ? theme.semantic.danger : theme.semantic.success;
    css += QString("QLabel#auditTag[danger=\"%1\"] { background: %2; color: %3; border-radius: 6px; padding: 2px 8px;"
                   " font-size: 11px; }\n")
               .arg(danger ? "true" : "false", cssColor(withOpacity(colour, 0.12)), cssColor(colour));
  }
  return css;
});

QLabel* tag(const AuditTag& t) {
  auto* l = new QLabel(t.text);
  l->setObjectName("auditTag");
  l->setProperty("danger", t.danger);
  return l;
}

}  // namespace

AuditScreen::AuditScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("auditScreen");
  // The scenario being composed is a new element: it is made by simulating it, and no way
  // out drops the actions ticked before without asking.
  edits()->begin(true);
  DpeCalcService::warmUp();
  rebuild();
}

void AuditScreen::build() {
  setTitle("Audit énergétique");
  engine_.read(*scope_.read(dpeRepoProvider, missionId_));
  showInput();
}

// Tries to bring the page on screen up to date without a rebuild, and answers false when it can't.
// The page test comes first, so the engine input follows the changes only if there is a page to
// refresh. That input must be updated before storedDiag is read below.
bool AuditScreen::patch(const TableChanges& changes) {
  if (!content_.widget() || body() != content_.widget() ||
      !engine_.follow(*scope_.read(dpeRepoProvider, missionId_), changes))
    return false;
  // The DPE calculated or reset since: another page, made by a build.
  const QString classe = auditClasse(engine_.storedDiag());
  // The test must stay the same as the one in showInput, where an empty class and the text "NULL"
  // both mean that no DPE is calculated.
  if ((!classe.isEmpty() && classe != "NULL") != calculatedShown_) return false;
  showInput();
  return true;
}

void AuditScreen::showInput() {
  diag_ = engine_.storedDiag();
  classe_ = auditClasse(diag_);
  const bool calculated = !classe_.isEmpty() && classe_ != "NULL";
  // A DPE calculated or reset since shows other parts: the page is made anew.
  QVBoxLayout* col = content_.renew(calculated == calculatedShown_ ? body() : nullptr, {16, 16, 16, 16}, 12, this);
  if (col) {
    calculatedShown_ = calculated;
    makePage(col, calculated);
  }
  if (calculated) {
    showDwelling();
    showComposer();
    showBusy();
    showResults();
  }
  if (col) setBody(content_.widget(), true);
}

// Forgets the handles to the previous page's widgets before making new ones. Without a calculated
// DPE they stay null, and showBusy and showResults rely on that: a simulation may end after the
// page has turned into the plain warning. The parts made here are empty until the show methods
// fill them.
void AuditScreen::makePage(QVBoxLayout* col, bool calculated) {
  etat_.reset();
  banner_.reset();
  presets_.reset();
  cards_.reset();
  tiles_.clear();
  presetsBox_ = resultsBox_ = spinner_ = nullptr;
  simulate_ = nullptr;
  if (!calculated) {
    col->addWidget(new InfoBanner(
        "Calculez d'abord le DPE (onglet Résultats) : l'audit part de l'état initial du bâtiment.", BannerKind::warning));
    col->addStretch(1);
    return;
  }
  etat_ = KeyedWidgets::inColumn(col, "auditEtat", 0);
  banner_ = KeyedWidgets::inColumn(col, "auditBanner", 0);

  // Caption and chips share one box so that showComposer can hide both when no scenario is
  // proposed. resultsBox_ plays the same part for the results.
  presetsBox_ = new QWidget;
  presetsBox_->setObjectName("auditPresets");
  auto* presetsCol = new QVBoxLayout(presetsBox_);
  presetsCol->setContentsMargins(0, 0, 0, 0);
  presetsCol->addWidget(caption("Scénarios proposés (faiblesses détectées)"));
  auto* wrap = new QWidget;
  presets_ = std::make_unique<KeyedWidgets>(new FlowLayout(wrap, 0, 8, 8));
  presetsCol->addWidget(wrap);
  col->addWidget(presetsBox_);

  col->addWidget(new SectionHeader("Composer un scénario"));
  col->addWidget(composer());
  col->addWidget(simulateRow());

  resultsBox_ = new QWidget;
  resultsBox_->setObjectName("auditResultats");
  auto* resultsCol = new QVBoxLayout(resultsBox_);
  resultsCol->setContentsMargins(0, 0, 0, 0);
  resultsCol->setSpacing(12);
  resultsCol->addWidget(caption("Résultats simulés (moteur 3CL)"));
  auto* cardsBox = new QWidget;
  cards_ = KeyedWidgets::inColumn(cardsBox, 12);
  resultsCol->addWidget(cardsBox);
  col->addWidget(resultsBox_);
  col->addStretch(1);
}

// The text given with each part stands for what it displays. A field newly drawn by etatInitial
// must be added to this list too, or a change in it would go unnoticed. The banner depends on the
// class alone.
void AuditScreen::showDwelling() {
  const QString shown =
      classe_ + shownOf(diag_, {"classe_ges", "cep_m2_an", "eges_m2_an", "cout_annuel_min", "cout_annuel_max",
                                "deperditions_json"});
  etat_->place("etat", shown, [this] { return etatInitial(); });
  etat_->finish();
  banner_->place("banner", classe_, [this] { return eligibilite(); });
  banner_->finish();
}

QWidget* AuditScreen::etatInitial() {
  QVBoxLayout* col = nullptr;
  QFrame* card = survey_widgets::card("auditEtatInitial", &col, "État initial du bâtiment");
  auto* badges = new QHBoxLayout;
  // Each letter with what it rates: the DPE class (the worse of both labels) and the climate one.
  auto labelled = [badges](const QString& what, const QString& classe) {
    auto* name = new QLabel(what);
    name->setObjectName("classeBadgeLabel");
    badges->addWidget(name);
    badges->addWidget(classeBadge(classe));
    badges->addSpacing(12);
  };
  labelled("Classe DPE", classe_);
  const QString ges = json::textForm(diag_.value("classe_ges", Json())).toUpper();
  // The climate badge needs a value that is neither null nor empty; without one the DPE badge
  // stands alone.
  if (!diag_.value("classe_ges", Json()).is_null() && !ges.isEmpty()) labelled("Climat (GES)", ges);
  badges->addStretch(1);
  col->addLayout(badges);
  if (auto cep = auditNumber(diag_, "cep_m2_an")) col->addWidget(label(rounded(*cep) + " kWhEP/m²/an"));
  if (auto eges = auditNumber(diag_, "eges_m2_an")) col->addWidget(label(rounded(*eges) + " kgCO₂/m²/an"));
  const auto min = auditNumber(diag_, "cout_annuel_min");
  const auto max = auditNumber(diag_, "cout_annuel_max");
  // The yearly cost is a range, so it is left out unless both ends are known.
  if (min && max) col->addWidget(label(rounded(*min) + " – " + rounded(*max) + " €/an"));

  // The losses are stored as JSON text inside the row, so they are parsed here. An empty text is
  // read as an empty object, and anything that isn't an object with content leaves the whole
  // section out.
  const QString stored = json::getString(diag_, "deperditions_json", "{}");
  const Json losses = json::tryParse(stored.isEmpty() ? QStringLiteral("{}") : stored);
  if (losses.is_object() && !losses.empty()) {
    auto* line = new QFrame;
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    col->addWidget(line);
    col->addWidget(label("Déperditions par poste", 0, 600));
    col->addWidget(lossBars(losses));
  }
  return card;
}

QWidget* AuditScreen::eligibilite() {
  const AuditSaleObligation obligation = auditSaleObligation(classe_);
  auto* banner = obligation.required
                     ? new InfoBanner(QString("Vente en monopropriété : audit énergétique %1 pour un bien de classe %2.")
                                          .arg(obligation.words, classe_),
                                      BannerKind::info)
                     : new InfoBanner(QString("Classe %1 : audit énergétique réglementaire non requis à la vente.")
                                          .arg(classe_),
                                      BannerKind::success);
  banner->setObjectName("auditEligibilite");
  return banner;
}

QWidget* AuditScreen::presetChip(const AuditScenario& s) {
  auto* chip = new Chip(Chip::Kind::Action, QString("%1 (%2)").arg(s.name).arg(s.actions.size()));
  chip->setObjectName("auditPreset");
  chip->setProperty("scenario", s.name);
  // The scenario is captured by copy, because the list it comes from is local to showComposer and
  // is gone by the time of a click.
  connect(chip, &Chip::clicked, this, [this, s] { simuler(s.name, s.actions); });
  return chip;
}

// Lays out one tick box per catalogue item under its category heading, and records box and
// subtitle in tiles_ under the item's id. Subtitles, ticks and enabled states are left to
// showComposer, since they depend on the dwelling. An item whose categorie has no heading here
// gets no tile, and showComposer passes over it.
QFrame* AuditScreen::composer() {
  static const std::pair<const char*, const char*> headings[] = {{"enveloppe", "Isolation de l'enveloppe"},
                                                                  {"menuiseries", "Menuiseries"},
                                                                  {"ventilation", "Ventilation"},
                                                                  {"chauffage", "Chauffage"},
                                                                  {"ecs", "Eau chaude sanitaire"}};
  QVBoxLayout* col = nullptr;
  QFrame* card = survey_widgets::card("auditComposer", &col);
  for (const auto& [categorie, heading] : headings) {
    col->addWidget(label(QString::fromUtf8(heading), 0, 700));
    for (const AuditAction& a : auditActionCatalogue()) {
      if (a.categorie != QLatin1String(categorie)) continue;
      auto* row = new QHBoxLayout;
      auto* box = new QCheckBox;
      box->setObjectName("action_" + a.id);
      box->setAccessibleName(a.label);
      connect(box, &QCheckBox::toggled, this, [this, id = a.id](bool on) { toggle(id, on); });
      row->addWidget(box, 0, Qt::AlignTop);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      texts->addWidget(label(a.label));
      auto* sub = label(QString());
      sub->setObjectName("actionSubtitle_" + a.id);
      sub->setProperty("muted", true);
      sub->setProperty("textStyle", "bodySmall");
      texts->addWidget(sub);
      row->addLayout(texts, 1);
      col->addLayout(row);
      tiles_.insert(a.id, {box, sub});
    }
  }
  return card;
}

void AuditScreen::showComposer() {
  // Scenarios are computed again from the current input, so the chips follow edits to the
  // dwelling. Each chip is keyed by its name and compared by its actions, because its click
  // handler holds a copy of those actions.
  const std::vector<AuditScenario> scenarios = buildPresetScenarios(engine_.doc());
  for (const AuditScenario& s : scenarios)
    presets_->place(s.name, s.actions.join(QChar(0x1f)), [this, s] { return presetChip(s); });
  presets_->finish();
  presetsBox_->setVisible(!scenarios.empty());

  for (const AuditAction& a : auditActionCatalogue()) {
    const ActionTile tile = tiles_.value(a.id);
    if (!tile.box || !tile.subtitle) continue;
    const double q = auditActionQuantity(a, engine_.doc());
    QString subtitle = a.description + "\n";
    // A quantity of 0 means there is nothing to do, so the box is greyed. Lump-sum items count as
    // 1 and show just the cost, while 85.4 m² reads "85 m² concernés" before it.
    if (q > 0) {
      const auto [min, max] = auditActionCost(a, engine_.doc());
      if (a.unite == "m2") subtitle += text_format::fixed(q, 0) + " m² concernés · ";
      subtitle += costRange(min, max);
    } else {
      subtitle += "Non applicable (déjà traité ou sans objet)";
    }
    if (tile.subtitle->text() != subtitle) tile.subtitle->setText(subtitle);
    tile.box->setEnabled(q > 0);
    // Putting back a tick from selected_ is not an edit by the user, so toggled is silenced. This
    // is also how the ticks reach the new boxes of a remade page.
    const QSignalBlocker silent(tile.box);
    tile.box->setChecked(selected_.contains(a.id));
  }
}

QWidget* AuditScreen::simulateRow() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  simulate_ = new QPushButton;
  simulate_->setObjectName("auditSimuler");
  simulate_->setProperty("variant", "filled");
  simulate_->setIcon(MaterialIcons::icon("calculate", 18, appTheme().scheme.onPrimary));
  // selected_ is read at the click, not when the button is made. The name is fixed, so a new
  // custom simulation takes the place of the previous custom one in the results.
  connect(simulate_, &QPushButton::clicked, this, [this] { simuler("Scénario personnalisé", selected_); });
  row->addWidget(simulate_, 1);
  spinner_ = new ProgressSpinner(22, [](const AppTheme& t) { return t.scheme.primary; });
  spinner_->setObjectName("auditBusy");
  spinner_->hide();
  row->addWidget(spinner_);
  return box;
}

void AuditScreen::showBusy() {
  // The button and the spinner are made together, so this one test covers both, and presetsBox_ as
  // well.
  if (!simulate_) return;
  const QString text = busy_ ? QStringLiteral("Calcul moteur 3CL…")
                             : QString("Simuler ce scénario (%1 action(s))").arg(selected_.size());
  if (simulate_->text() != text) simulate_->setText(text);
  simulate_->setEnabled(!busy_ && !selected_.isEmpty());
  spinner_->setVisible(busy_);
  // showComposer may just have made new chips, which know nothing of a running calculation. That
  // is why showInput calls this after it.
  for (QWidget* chip : presetsBox_->findChildren<Chip*>("auditPreset")) chip->setEnabled(!busy_);
}

void AuditScreen::showResults() {
  if (!cards_) return;
  // The starting class and consumption are part of the comparison text, because each card shows
  // the gain against them: recalculating the DPE must renew the cards already listed.
  const QString initial = classe_ + shownOf(diag_, {"cep_m2_an"});
  for (const AuditSimResult& r : results_) {
    const QString shown = initial + r.actions.join(QChar(0x1f)) + QChar(0x1e) + QString::number(r.coutMin) + ' ' +
                          QString::number(r.coutMax) + shownOf(r.result, {"classe_dpe", "classe_energie", "cep_m2_an",
                                                                          "eges_m2_an"});
    // The result is captured by reference, so this maker is valid only while results_ stays
    // unchanged; addAuditResult moves its elements.
    cards_->place(r.scenario, shown, [this, &r] { return resultatCard(r); });
  }
  cards_->finish();
  resultsBox_->setVisible(!results_.empty());
}

QFrame* AuditScreen::resultatCard(const AuditSimResult& r) {
  QVBoxLayout* col = nullptr;
  QFrame* card = survey_widgets::card("auditResultat", &col);
  card->setProperty("scenario", r.scenario);
  QString nouvelle = auditClasse(r.result);
  // The "?" gets the neutral badge and ranks as G in the tags, so a result without a class reads
  // as target B not reached.
  if (nouvelle.isEmpty()) nouvelle = "?";
  const auto initialCep = auditNumber(diag_, "cep_m2_an");
  const auto simulatedCep = auditNumber(r.result, "cep_m2_an");
  const auto simulatedGes = auditNumber(r.result, "eges_m2_an");

  auto* head = new QHBoxLayout;
  auto* name = label(r.scenario, 0, 800);
  name->setObjectName("auditResultName");
  head->addWidget(name, 1);
  head->addWidget(classeBadge(classe_));
  auto* arrow = new QLabel;
  arrow->setPixmap(MaterialIcons::icon("arrow_forward", 18, appTheme().scheme.onSurface).pixmap(18, 18));
  head->addWidget(arrow);
  head->addWidget(classeBadge(nouvelle));
  if (auto gain = auditConsumptionGain(initialCep, simulatedCep)) {
    // A scenario that consumes more says so instead of showing a negative saving.
    const bool worse = *gain < 0;
    // The sign is written by hand and the figure is made absolute: a gain of 40 reads "−40 % de
    // conso", a gain of -15 reads "+15 % de conso" in the danger colour.
    auto* g = new QLabel(QString("%1%2 % de conso").arg(worse ? "+" : "−", text_format::fixed(std::abs(*gain), 0)));
    survey_widgets::textLook(g, 0, 700, worse ? "danger" : "success");
    g->setObjectName("auditGain");
    g->setWordWrap(false);
    head->addWidget(g);
  }
  col->addLayout(head);

  if (simulatedCep) {
    // The simulated consumption alone is enough for this line; an unknown starting value shows as
    // a dash. The climate figure is appended to the line, so it doesn't appear without the
    // consumption.
    QString line = QString("CEP : %1 → %2 kWhEP/m²/an")
                       .arg(initialCep ? rounded(*initialCep) : QStringLiteral("—"), rounded(*simulatedCep));
    if (simulatedGes) line += QString(" · GES : %1 kgCO₂/m²/an").arg(rounded(*simulatedGes));
    auto* l = label(line);
    l->setObjectName("auditCep");
    col->addWidget(l);
  }
  auto* cost = label("Coût des travaux : " + costRange(r.coutMin, r.coutMax));
  cost->setObjectName("auditCout");
  col->addWidget(cost);

  auto* tags = new QWidget;
  auto* flow = new FlowLayout(tags, 0, 6, 4);
  for (const AuditTag& t : auditResultTags(classe_, nouvelle)) flow->addWidget(tag(t));
  col->addWidget(tags);

  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  for (const QString& id : r.actions) {
    const AuditAction* a = auditActionById(id);
    // An id that the catalogue doesn't hold is shown as it is, so the list still names all the
    // actions simulated.
    auto* l = label("• " + (a ? a->label : id), 11);
    l->setObjectName("auditResultAction");
    lines->addWidget(l);
  }
  col->addLayout(lines);
  return card;
}

void AuditScreen::toggle(const QString& id, bool on) {
  // Nothing happens when the list already agrees with the box, so an id is not added twice and the
  // edit session isn't marked as changed for nothing.
  if (on == selected_.contains(id)) return;
  if (on) selected_ << id;
  else selected_.removeAll(id);
  edits()->changed();
  // The button carries the number of ticked actions and is disabled at zero, so it has to follow
  // each tick.
  showBusy();
}

void AuditScreen::simuler(const QString& name, const QStringList& actions) {
  // One simulation at a time: a second request is dropped, not queued, until the callback below
  // clears busy_.
  if (actions.isEmpty() || busy_) return;
  busy_ = true;
  showBusy();
  // The scenario is simulated on the dwelling as it is now; later edits of the dossier do not
  // change a result already listed.
  const Json input = engine_.doc();
  // The cost is taken from the dwelling before the work. On the transformed input, the surfaces to
  // treat could already count as done.
  const auto [min, max] = auditScenarioCost(actions, input);
  AuditSimResult pending{name, actions, Json(), min, max};
  DpeCalcService::runAsync(
      [input, actions](DpeCalcService& engine) { return engine.calculer(applyAuditActions(input, actions)); }, this,
      [this, pending](std::optional<Json> result, const QString& error) mutable {
        if (result) {
          // The composition counts as stored only if the ticks are still the ones simulated, in
          // the same order; ticks changed during the calculation stay pending. A preset holding
          // exactly that list counts too. The comparison must come before pending is moved into
          // the results.
          if (pending.actions == selected_) edits()->stored();
          pending.result = std::move(*result);
          addAuditResult(results_, std::move(pending));
        } else {
          SnackBar::showMessage(this, "Simulation : " + dpeCalculationMessage(error));
        }
        // Cleared after success and failure alike, and before showBusy, which would otherwise
        // leave the button and chips disabled. A failed run leaves the earlier results in place.
        busy_ = false;
        showResults();
        showBusy();
      });
}

// Besides the diagnosis table, any table whose name starts with "dpe_" counts, so a new one with
// that prefix is covered without a change here.
bool AuditScreen::concerns(const TableChanges& changes) const {
  if (changes.touches(QStringLiteral("diag_dpe"))) return true;
  for (const QString& table : changes.tables)
    if (table.startsWith(QLatin1String("dpe_"))) return true;
  return false;
}
