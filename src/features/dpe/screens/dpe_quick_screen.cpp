/*
 * Leads the user through six steps that gather a dwelling's main data in entry_, then turns that
 * entry into stored components. build() makes the six headings once, and showStep() puts the
 * fields of the current step under its heading, dropping those of the step before. Handlers write
 * what is typed or tapped into entry_ and mark the edit session changed, then refresh figures or
 * visibility in place or build the step again. On the last step generer() checks the entry and
 * asks for confirmation where needed, and writeComponents() submits it through the edit session.
 * The page closes only when that submit succeeds.
 */
#include "features/dpe/screens/dpe_quick_screen.h"

#include "data/db/sqlite_db.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/dpe/dpe_defaults.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/screens/dpe_form_widgets.h"
#include "features/shared/survey_widgets.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"

namespace {

// The step headings: the one shown in bold, those up to it in the primary colour.
const AppStyleRules stepRules([](const AppTheme& theme) {
  // The three words here are values of the quickStep property that showStep() sets on each
  // heading. They must stay the same in both places, or a heading matches no rule and loses its
  // weight and colour.
  QString css;
  for (const auto& [look, weight, colour] :
       {std::tuple{"current", 700, theme.scheme.primary}, std::tuple{"done", 500, theme.scheme.primary},
        std::tuple{"todo", 500, theme.scheme.onSurfaceVariant}})
    css += QString("QPushButton[variant=\"text\"][quickStep=\"%1\"] { text-align: left; font-weight: %2; color: %3; }\n")
               .arg(QLatin1String(look))
               .arg(weight)
               .arg(colour.name());
  return css;
});

// The position in this array is the step number, from 0 to 5. The count is also written out in
// setStep(), build(), showStep() and the switch of addStepContent(), so a step added or moved has
// to be followed in all of them.
const char* const kSteps[] = {"Le bien", "Façades & murs", "Toiture & plancher", "Menuiseries (dimensions réelles)",
                              "Chauffage, ECS, ventilation", "Récapitulatif chiffré"};
// The first string of each pair is the value kept in entry_, the second the label on the chip.
// Rewording a label is harmless; changing a first string changes what the entry holds.
const ChipOptions kPlancher{{"terre_plein", "Terre-plein"},
                            {"vide_sanitaire", "Vide sanitaire"},
                            {"local_non_chauffe", "Sous-sol / local non chauffé"},
                            {"exterieur", "Extérieur"},
                            {"autre_logement", "Autre logement chauffé"}};
// What is above the dwelling: a flat under another has no loss through its ceiling.
const ChipOptions kDessus{{"combles_perdus", "Combles perdus"},
                          {"exterieur", "Extérieur (toiture)"},
                          {"local_non_chauffe", "Local non chauffé"},
                          {"autre_logement", "Autre logement chauffé"}};
const ChipOptions kQuickOrientations{{"nord", "Nord"}, {"sud", "Sud"}, {"est", "Est"}, {"ouest", "Ouest"}};

// Drops the decimals rather than rounding, so 1974.9 becomes 1974. An empty field stays empty
// instead of becoming 0, which lets a year be unknown.
std::optional<int> whole(std::optional<double> v) { return v ? std::optional<int>(int(*v)) : std::nullopt; }
// An absent value gives an empty string, so the field opens blank and not with a 0 that could be
// taken for an answer.
QString text(std::optional<double> v) { return v ? json::textForm(Json(*v)) : QString(); }
QString text(std::optional<int> v) { return v ? QString::number(*v) : QString(); }

}  // namespace

DpeQuickScreen::DpeQuickScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeQuickScreen");
  // What is typed makes components only by "Générer les composants": until then every way
  // out asks before dropping it.
  edits()->begin(true);
  // Called from this constructor because virtual calls made in the base constructor would not
  // reach this class's overrides.
  rebuild();
}

void DpeQuickScreen::setStep(int step) {
  // A step outside the range is brought to the nearest end: -1 gives 0 and 9 gives 5. Thus step_
  // can always index heads_ and kSteps.
  step_ = std::clamp(step, 0, 5);
  showStep();
}

void DpeQuickScreen::build() {
  // The general data fill what was not typed yet once, when the page opens.
  if (!prefilled_) {
    // Must come before showStep() below, since fields take their starting text from entry_. The
    // flag is set only afterwards: if the read or the prefill throws, the next build tries again.
    entry_.prefill(scope_.read(dpeRepoProvider, missionId_)->diag());
    prefilled_ = true;
  }
  setTitle("Saisie rapide DPE");
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 8, this);
  if (!col) return;  // nothing shown here is stored yet
  // The headings and step content recorded so far belonged to the former page. They are forgotten
  // before the new column is filled, so that showStep() does not try to take an old widget out of
  // the new layout.
  heads_.clear();
  stepContent_ = nullptr;
  for (int i = 0; i < 6; ++i) {
    // A button reads a single & as the mark of a keyboard shortcut and hides it. Doubled, it is
    // drawn as one, so "Façades & murs" keeps its sign.
    auto* head = new QPushButton(QString("%1   %2").arg(i + 1).arg(QString(kSteps[i]).replace("&", "&&")));
    head->setObjectName(QString("step%1").arg(i));
    head->setProperty("variant", "text");
    connect(head, &QPushButton::clicked, this, [this, i] { setStep(i); });
    col->addWidget(head);
    heads_ << head;
  }
  // Takes up the spare height, keeping the headings and the open step together at the top.
  col->addStretch(1);
  showStep();
  setBody(content_.widget(), true);
}

void DpeQuickScreen::showStep() {
  // Uses content_.widget() and not body(), because build() calls this method before it hands the
  // page to setBody(). The check on the headings covers a page not fully made.
  QWidget* page = content_.widget();
  if (!page || heads_.size() != 6) return;
  auto* col = static_cast<QVBoxLayout*>(page->layout());
  for (int i = 0; i < 6; ++i) {
    const char* look = i == step_ ? "current" : i < step_ ? "done" : "todo";
    if (heads_[i]->property("quickStep").toString() == QLatin1String(look)) continue;
    heads_[i]->setProperty("quickStep", QLatin1String(look));
    // Qt does not apply style rules again when a dynamic property changes, so a heading already
    // polished has to be unpolished and polished by hand. One not polished yet picks the right
    // rule when it is first shown.
    if (heads_[i]->testAttribute(Qt::WA_WState_Polished)) {
      heads_[i]->style()->unpolish(heads_[i]);
      heads_[i]->style()->polish(heads_[i]);
    }
  }
  // The step left goes after the event being handled: its button may be the one tapped.
  if (stepContent_) {
    col->removeWidget(stepContent_);
    stepContent_->hide();
    // Detached at once although deleted later. When the same step is built again, as after adding
    // a window group, its labels have the same names, and findChild() in showFigures() must not
    // meet the old ones.
    stepContent_->setParent(nullptr);
    stepContent_->deleteLater();
  }
  // These pairs point at widgets of the step just dropped; addStepContent() fills the list again
  // for the new one.
  conditional_.clear();
  const int i = step_;
  auto* content = new QWidget;
  auto* c = new QVBoxLayout(content);
  c->setContentsMargins(24, 0, 0, 8);
  c->setSpacing(10);
  addStepContent(i, c, *scope_.read(dpeLabelsProvider));
  auto* controls = new QHBoxLayout;
  auto* next = new QPushButton(i == 5 ? "Générer les composants" : "Continuer");
  next->setObjectName(i == 5 ? "generer" : "continuer");
  next->setProperty("variant", "filled");
  // Steps 0 to 4 can be left incomplete, so the user may move on and come back. Only the last
  // step's button depends on pretAGenerer(), read once here: the missing data are typed on other
  // steps, and returning builds this button again.
  next->setEnabled(i != 5 || entry_.pretAGenerer());
  connect(next, &QPushButton::clicked, this, [this, i] {
    if (i == 5) generer();
    else setStep(i + 1);
  });
  controls->addWidget(next);
  auto* back = new QPushButton(i == 0 ? "Annuler" : "Retour");
  back->setObjectName(i == 0 ? "annuler" : "retour");
  back->setProperty("variant", "text");
  connect(back, &QPushButton::clicked, this, [this, i] {
    if (i == 0) close();
    else setStep(i - 1);
  });
  controls->addWidget(back);
  controls->addStretch(1);
  c->addLayout(controls);
  // Placed right under its own heading. For step 2 the heading is at index 2 and the content goes
  // in at 3, which pushes headings 3 to 5 down by one.
  col->insertWidget(col->indexOf(heads_[i]) + 1, content);
  stepContent_ = content;
  // Needed after each build, because optional widgets are created without regard to their
  // condition.
  showConditional();
}

void DpeQuickScreen::showConditional() {
  // Hiding a widget leaves its values in entry_, so an insulation thickness typed earlier is back
  // when "isole" is chosen again.
  for (const auto& [widget, shown] : conditional_)
    if (widget) widget->setVisible(shown());
}

void DpeQuickScreen::addStepContent(int step, QVBoxLayout* col, const Json& cat) {
  // e is another name for the member entry_, so the handlers below that capture it by reference
  // still reach the entry after this function has returned. Capturing a local variable that way
  // would leave them with a dangling reference.
  DpeQuickEntry& e = entry_;
  // A number field; the figures it changes are shown again in place, never by building the step again.
  auto field = [&](const QString& name, const QString& label, const QString& value, NumberField::Kind kind,
                   std::function<void(std::optional<double>)> onValue, QLayout* into = nullptr) {
    // The order matters: onValue writes to entry_ first, and showFigures() then computes its
    // labels from it. The other way round the labels would lag one keystroke behind.
    NumberField* f = dpe_widgets::numberField(name, label, value, kind, [this, onValue](std::optional<double> v) {
      onValue(v);
      edits()->changed();
      showFigures();
    });
    if (into) into->addWidget(dpe_widgets::holder(f));
    else col->addWidget(dpe_widgets::holder(f));
    return f;
  };
  auto chips = [&](const QString& name, const QString& label, const ChipOptions& options, const QString& selected,
                   std::function<void(const QString&)> onChosen, QLayout* into = nullptr) {
    // Chips refresh visibility while number fields do not, because the conditions given to when()
    // read only isolationMur, isolationPlafond, portes and ecsDoubleService, which are chosen and
    // not typed. A condition on a typed number would need showConditional() in field() as well.
    QWidget* w = dpe_widgets::chips(name, label, options, selected, [this, onChosen](const QString& v) {
      onChosen(v);
      edits()->changed();
      showConditional();
    });
    if (into) into->addWidget(w);
    else col->addWidget(w);
  };
  // For use while the step is being built only: showStep() passes cat from a pointer it does not
  // keep, so no signal handler should hold a reference to it.
  auto options = [&](const char* c, const char* m) { return dpe_widgets::catalogueOptions(cat, c, m); };
  // A widget shown while shown() holds.
  auto when = [&](QWidget* w, std::function<bool()> shown) { conditional_.emplace_back(w, std::move(shown)); };

  switch (step) {
    case 0:
      field("annee", "Année de construction", text(e.annee), NumberField::Kind::Year,
            [&e](std::optional<double> v) { e.annee = whole(v); });
      field("surface", "Surface habitable (m²)", text(e.surface), NumberField::Kind::Surface,
            [&e](std::optional<double> v) { e.surface = v; });
      // Emptying this field puts 2.5 back into the entry, whereas an emptied year or surface
      // becomes unknown. The fields for window and door sizes and for the number of windows fall
      // back to a default in the same way.
      field("hsp", "Hauteur sous plafond (m)", json::textForm(Json(e.hauteurSousPlafond)), NumberField::Kind::CeilingHeight,
            [&e](std::optional<double> v) { e.hauteurSousPlafond = v.value_or(2.5); });
      chips("niveaux", "Niveaux chauffés", chipOptions({"1", "2", "3", "4"}), QString::number(e.niveaux),
            [&e](const QString& v) { e.niveaux = v.toInt(); });
      break;
    case 1: {
      // The default depends on the year, so without one there is no banner. It is worked out when
      // the step is built, which suffices because the year is typed on step 0.
      if (e.annee)
        col->addWidget(new InfoBanner(QString("U mur par défaut 3CL (année %1) : %2 W/m².K — affiné par le moteur selon type et isolation.")
                                          .arg(*e.annee)
                                          .arg(text_format::french(defaultUmur(e.annee), 2))));
      col->addWidget(dpe_widgets::caption("Longueur réelle de chaque façade (m)"));
      for (size_t i = 0; i < 4; ++i) {
        const QString facade = DpeQuickEntry::facades()[i];
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(dpeCapitalized(facade));
        name->setFixedWidth(64);
        row->addWidget(name);
        field("longueur_" + facade, "Longueur", text(e.longueurs[i]), NumberField::Kind::Length,
              [&e, i](std::optional<double> v) { e.longueurs[i] = v; }, row);
        auto* wrap = new ChipWrap;
        auto* mitoyenne = wrap->addChip(new Chip(Chip::Kind::Filter, "Mitoyenne"));
        mitoyenne->setObjectName("mitoyenne_" + facade);
        // Set before the signal is connected, so showing the stored state is not taken for a
        // change by the user.
        mitoyenne->setChecked(e.mitoyennes.count(facade) > 0);
        connect(mitoyenne, &Chip::toggled, this, [this, facade](bool on) {
          if (on) entry_.mitoyennes.insert(facade);
          else entry_.mitoyennes.erase(facade);
          edits()->changed();
        });
        row->addWidget(wrap);
        auto* area = new QLabel(facadeArea(i));
        // showFigures() finds the label by this name, so the prefix and the façade must be put
        // together in the same way there.
        area->setObjectName("surface_" + facade);
        area->setFixedWidth(76);
        area->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(area);
        col->addLayout(row);
      }
      chips("typeMur", "Type de mur", options("murTypes", "MUR_TYPE_LABELS"), e.typeMur,
            [&e](const QString& v) { e.typeMur = v; });
      chips("isolationMur", "Isolation des murs", dpeQuickIsolationOptions(), e.isolationMur, [&e](const QString& v) { e.isolationMur = v; });
      when(dpe_widgets::holder(field("epaisseurMur", "Épaisseur isolant (cm)", text(e.epaisseurIsolantMur),
                                     NumberField::Kind::Thickness,
                                     [&e](std::optional<double> v) { e.epaisseurIsolantMur = v; })),
           [&e] { return e.isolationMur == "isole"; });
      break;
    }
    case 2:
      if (e.annee) {
        // Without a usable footprint the banner asks for the façades instead of showing 0 m².
        const QString emprise =
            e.empriseSol() > 0 ? text_format::frenchShort(e.empriseSol(), 2) + " m²" : QStringLiteral("renseignez les façades");
        col->addWidget(new InfoBanner(QString("U par défaut 3CL (année %1) — toiture %2, plancher %3 W/m².K. Emprise au sol calculée : %4.")
                                          .arg(*e.annee)
                                          .arg(text_format::french(defaultUplafond(e.annee, "H1"), 2),
                                               text_format::french(defaultUplancher(e.annee, "H1"), 2), emprise)));
      }
      if (e.empriseFacadesExcessive()) {
        auto* over = new InfoBanner(empriseWarning(), BannerKind::warning);
        over->setObjectName("empriseExcessive");
        col->addWidget(over);
      }
      chips("typePlafond", "Le logement est sous…", options("plafondTypes", "PLAFOND_TYPE_LABELS"), e.typePlafond,
            [&e](const QString& v) { e.typePlafond = v; });
      // The chip shown as selected comes from plafondAdjacence(), while a tap writes
      // plafondDonneSur. The two are not the same member, so a change to one has to take the other
      // into account.
      chips("dessus", "Au-dessus du logement…", kDessus, e.plafondAdjacence(),
            [&e](const QString& v) { e.plafondDonneSur = v; });
      chips("isolationPlafond", "Isolation toiture/plafond", dpeQuickIsolationOptions(), e.isolationPlafond,
            [&e](const QString& v) { e.isolationPlafond = v; });
      when(dpe_widgets::holder(field("epaisseurPlafond", "Épaisseur isolant (cm)", text(e.epaisseurIsolantPlafond),
                                     NumberField::Kind::Thickness,
                                     [&e](std::optional<double> v) { e.epaisseurIsolantPlafond = v; })),
           [&e] { return e.isolationPlafond == "isole"; });
      col->addSpacing(8);
      chips("plancher", "Le plancher bas donne sur…", kPlancher, e.plancherDonneSur,
            [&e](const QString& v) { e.plancherDonneSur = v; });
      chips("isolationPlancher", "Isolation du plancher bas", dpeQuickIsolationOptions(), e.isolationPlancher,
            [&e](const QString& v) { e.isolationPlancher = v; });
      break;
    case 3: {
      auto* note = new QLabel("Chaque groupe = fenêtres identiques (mêmes dimensions, même vitrage).");
      note->setProperty("muted", true);
      note->setWordWrap(true);
      col->addWidget(note);
      for (size_t g = 0; g < e.groupes.size(); ++g) {
        // This reference serves only to fill the card. The handlers go through entry_.groupes[g]
        // instead, since adding a group may move the vector's elements and leave a kept reference
        // dangling.
        GroupeFenetres& groupe = e.groupes[g];
        QVBoxLayout* c = nullptr;
        auto* card = survey_widgets::card(QString("groupe%1").arg(g), &c);
        auto* head = new QHBoxLayout;
        auto* title = new QLabel(QString("Groupe %1").arg(g + 1));
        survey_widgets::textLook(title, 0, 700);
        head->addWidget(title);
        auto* line = new QLabel(groupeSurface(g));
        line->setObjectName(QString("groupe%1_surface").arg(g));
        head->addWidget(line, 1);
        // The last remaining group cannot be deleted, so the button is left out when there is only
        // one.
        if (e.groupes.size() > 1) {
          QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer le groupe", appTheme().semantic.danger, 20);
          del->setObjectName(QString("groupe%1_supprimer").arg(g));
          connect(del, &QToolButton::clicked, this, [this, g] {
            entry_.groupes.erase(entry_.groupes.begin() + long(g));
            edits()->changed();
            // The handlers hold group indexes, which shift on a deletion. With groups 0, 1 and 2,
            // deleting 1 turns 2 into 1, and its old fields would then write past the end.
            // Building the step again gives each card its new index.
            showStep();
          });
          head->addWidget(del);
        }
        c->addLayout(head);
        auto* dims = new QHBoxLayout;
        // The index in the prefix keeps the names of the cards' fields distinct.
        const QString id = QString("groupe%1_").arg(g);
        field(id + "largeur", "Largeur (cm)", json::textForm(Json(groupe.largeurCm)), NumberField::Kind::Thickness,
              [this, g](std::optional<double> v) { entry_.groupes[g].largeurCm = v.value_or(120.0); }, dims);
        field(id + "hauteur", "Hauteur (cm)", json::textForm(Json(groupe.hauteurCm)), NumberField::Kind::Thickness,
              [this, g](std::optional<double> v) { entry_.groupes[g].hauteurCm = v.value_or(135.0); }, dims);
        field(id + "nombre", "Nombre", QString::number(groupe.nombre), NumberField::Kind::Count,
              [this, g](std::optional<double> v) { entry_.groupes[g].nombre = whole(v).value_or(1); }, dims);
        c->addLayout(dims);
        chips(id + "orientation", "Orientation", kQuickOrientations, groupe.orientation,
              [this, g](const QString& v) { entry_.groupes[g].orientation = v; }, c);
        chips(id + "vitrage", "Vitrage", options("vitrageTypes", "VITRAGE_TYPE_LABELS"), groupe.vitrage,
              [this, g](const QString& v) { entry_.groupes[g].vitrage = v; }, c);
        chips(id + "menuiserie", "Menuiserie", options("vitrageTypes", "MENUISERIE_LABELS"), groupe.menuiserie,
              [this, g](const QString& v) { entry_.groupes[g].menuiserie = v; }, c);
        col->addWidget(card);
      }
      auto* add = new QPushButton("Ajouter un groupe de fenêtres");
      add->setObjectName("ajouterGroupe");
      connect(add, &QPushButton::clicked, this, [this] {
        entry_.groupes.push_back(GroupeFenetres{});
        edits()->changed();
        showStep();
      });
      col->addWidget(add);
      chips("portes", "Portes extérieures", chipOptions({"0", "1", "2", "3"}), QString::number(e.portes),
            [&e](const QString& v) { e.portes = v.toInt(); });
      {
        auto* door = new QWidget;
        auto* dims = new QHBoxLayout(door);
        dims->setContentsMargins(0, 0, 0, 0);
        field("porteLargeur", "Largeur porte (cm)", json::textForm(Json(e.porteLargeurCm)), NumberField::Kind::Thickness,
              [&e](std::optional<double> v) { e.porteLargeurCm = v.value_or(90.0); }, dims);
        field("porteHauteur", "Hauteur porte (cm)", json::textForm(Json(e.porteHauteurCm)), NumberField::Kind::Thickness,
              [&e](std::optional<double> v) { e.porteHauteurCm = v.value_or(215.0); }, dims);
        auto* each = new QLabel(porteSurface());
        each->setObjectName("surfacePorte");
        dims->addWidget(each, 0, Qt::AlignBottom);
        col->addWidget(door);
        // With 0 doors the size fields are hidden, but their dimensions stay in the entry.
        when(door, [&e] { return e.portes > 0; });
      }
      break;
    }
    case 4: {
      chips("generateur", "Générateur de chauffage", options("chauffageTypes", "GENERATEUR_LABELS"), e.generateur,
            [&e](const QString& v) { e.generateur = v; });
      field("anneeGenerateur", "Année d'installation", text(e.anneeGenerateur), NumberField::Kind::Year,
            [&e](std::optional<double> v) { e.anneeGenerateur = whole(v); });
      chips("emetteur", "Émetteurs", options("chauffageTypes", "EMETTEUR_LABELS"), e.emetteur,
            [&e](const QString& v) { e.emetteur = v; });
      auto* doubleService = new SwitchTile("ECS produite par le générateur de chauffage", "Chaudière/PAC double service");
      doubleService->setObjectName("doubleService");
      doubleService->setChecked(e.ecsDoubleService);
      connect(doubleService, &SwitchTile::toggled, this, [this](bool on) {
        entry_.ecsDoubleService = on;
        edits()->changed();
        showConditional();
      });
      col->addWidget(doubleService);
      {
        // One container for both hot water fields, so that a single condition hides them together
        // when the heating generator also makes the hot water.
        auto* own = new QWidget;
        QVBoxLayout* ownCol = form_fields::column(own, 10);
        chips("typeEcs", "Type d'ECS", options("ecsTypes", "ECS_TYPE_LABELS"), e.typeEcs,
              [&e](const QString& v) { e.typeEcs = v; }, ownCol);
        field("volumeBallon", "Volume ballon (L)", text(e.volumeBallon), NumberField::Kind::Measure,
              [&e](std::optional<double> v) { e.volumeBallon = v; }, ownCol);
        col->addWidget(own);
        when(own, [&e] { return !e.ecsDoubleService; });
      }
      chips("ventilation", "Ventilation", options("ventilationTypes", "VENTILATION_TYPE_LABELS"), e.ventilation,
            [&e](const QString& v) { e.ventilation = v; });
      break;
    }
    default: {
      // The same test disables the generate button in showStep(), so the banner appears exactly
      // when that button cannot be used.
      if (!e.pretAGenerer()) {
        auto* missing = new InfoBanner("Manquant : surface habitable, au moins 2 façades, et le générateur de chauffage.",
                                       BannerKind::warning);
        missing->setObjectName("manquant");
        col->addWidget(missing);
      }
      for (const auto& line : e.recap(cat)) {
        auto* box = new QWidget;
        box->setObjectName("recapLine");
        QVBoxLayout* v = form_fields::column(box, 0);
        auto* title = new QLabel(line.title);
        title->setObjectName("recapTitle");
        survey_widgets::textLook(title, 0, 700);
        v->addWidget(title);
        auto* detail = new QLabel(line.detail);
        detail->setObjectName("recapDetail");
        survey_widgets::textLook(detail, 12);
        detail->setWordWrap(true);
        v->addWidget(detail);
        col->addWidget(box);
      }
    }
  }
}

QString DpeQuickScreen::facadeArea(size_t i) const {
  const std::optional<double>& l = entry_.longueurs[i];
  // An untyped length shows a dash, not 0 m². A length of 10 m with hauteurMurs() at 2.5 gives 25
  // m², shown with one decimal.
  return l ? text_format::french(*l * entry_.hauteurMurs(), 1) + " m²" : QString("—");
}

QString DpeQuickScreen::groupeSurface(size_t g) const {
  const GroupeFenetres& groupe = entry_.groupes[g];
  return QString("%1 × %2 m² = %3 m²")
      .arg(groupe.nombre)
      .arg(text_format::french(groupe.largeurCm * groupe.hauteurCm / 10000, 2),
           text_format::french(groupe.surfaceTotale(), 2));
}

QString DpeQuickScreen::porteSurface() const {
  // The area of one door, whatever their number: 90 × 215 cm gives 1.935 m² before rounding to two
  // decimals.
  return text_format::french(entry_.porteLargeurCm * entry_.porteHauteurCm / 10000, 2) + " m²/porte";
}

void DpeQuickScreen::showFigures() {
  QWidget* page = body();
  if (!page) return;
  // Labels of steps not on screen are not found and are passed over, so the same refresh serves
  // every step. Changing only the label texts leaves the field being typed in, and its cursor,
  // untouched.
  auto show = [page](const QString& name, const QString& text) {
    if (auto* label = page->findChild<QLabel*>(name)) label->setText(text);
  };
  for (size_t i = 0; i < 4; ++i) show("surface_" + DpeQuickEntry::facades()[i], facadeArea(i));
  for (size_t g = 0; g < entry_.groupes.size(); ++g) show(QString("groupe%1_surface").arg(g), groupeSurface(g));
  show("surfacePorte", porteSurface());
}

void DpeQuickScreen::generer() {
  if (!entry_.pretAGenerer()) return;
  bool existing = false;
  if (!read([&] { existing = dpeHasComponents(*scope_.read(dpeRepoProvider, missionId_)); })) return;
  // Takes existing by value, because a confirmation may call this after generer() has returned.
  // The footprint question comes first and the one about existing components second: an entry with
  // both gets two questions, one with neither is written straight away.
  auto second = [this, existing] {
    if (!existing) {
      writeComponents();
      return;
    }
    confirmAction(this, "Des composants sont déjà saisis : en générer un second jeu ?", "Générer",
                  [this] { writeComponents(); },
                  "Chaque paroi, baie et système serait compté deux fois si le premier jeu est conservé.");
  };
  if (!entry_.empriseFacadesExcessive()) {
    second();
    return;
  }
  confirmAction(this, "L'emprise des façades dépasse la surface par niveau : générer quand même ?", "Générer", second,
                empriseWarning());
}

QString DpeQuickScreen::empriseWarning() const {
  // %2 stands twice in the text, and arg() replaces both with the same footprint, so two values
  // fill three places.
  return QString("Les façades donnent %1 m² au sol, plus de 10 % au-dessus de la surface habitable par niveau (%2 m²). "
                 "Le plafond et le plancher prennent %2 m² ; vérifiez les longueurs.")
      .arg(text_format::frenchShort(entry_.empriseFacades(), 2), text_format::frenchShort(entry_.empriseSol(), 2));
}

void DpeQuickScreen::writeComponents() {
  std::shared_ptr<DpeRepository> repo;
  std::shared_ptr<Json> labels;
  if (!read([&] {
        repo = scope_.read(dpeRepoProvider, missionId_);
        labels = scope_.read(dpeLabelsProvider);
      }))
    return;
  // What was typed is stored by the page's binding: refused, it says why and stays typed.
  edits()->setStore([this, repo, labels] { entry_.generate(*repo, *labels); });
  beginOwnWrites();
  // On failure nothing below runs: the other pages are not told, no success message appears and
  // the page stays open with the entry as typed.
  if (!edits()->submit()) return;
  // The other screens are told; the steps show what was typed, which the write leaves as it is.
  bumpOthers();
  SnackBar::showMessage(this, "Composants générés ✔ — affinez si besoin puis calculez le DPE.", 4000);
  close();
}

// The steps show what is typed here; the stored general data fill them once, on opening.
bool DpeQuickScreen::concerns(const TableChanges& changes) const {
  (void)changes;
  // Answered without looking at the changes, which leaves prefilled_ in build() as the one thing
  // deciding when stored data enter the entry.
  return false;
}
