#include "features/dpe/screens/dpe_resultats_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_resultats_model.h"
#include "features/dpe/screens/dpe_form_widgets.h"
#include "features/shared/survey_widgets.h"
#include "shared/clickable_card.h"
#include "shared/empty_state.h"
#include "shared/error_text.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/status_badge.h"
#include "shared/theme.h"

namespace {

using dpe_widgets::label;

// A class card: its title, the letter on its colour, the value.
QFrame* classeCard(const QString& name, const QString& title, const QString& classe, const QString& value) {
  QVBoxLayout* c = nullptr;
  auto* card = survey_widgets::card(name, &c);
  c->setAlignment(Qt::AlignHCenter);
  auto* t = label(title, "font-weight: 700;");
  t->setAlignment(Qt::AlignCenter);
  c->addWidget(t);
  auto* square = new QLabel(classe);
  square->setObjectName(name + "Classe");
  square->setFixedSize(64, 64);
  square->setAlignment(Qt::AlignCenter);
  square->setStyleSheet(QString("background: %1; color: white; border-radius: 12px; font-size: 32px; font-weight: 900;")
                            .arg(dpeClasseColor(classe).name()));
  c->addWidget(square, 0, Qt::AlignHCenter);
  auto* v = label(value);
  v->setObjectName(name + "Valeur");
  v->setAlignment(Qt::AlignCenter);
  c->addWidget(v);
  return card;
}

}  // namespace

DpeResultatsScreen::DpeResultatsScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeResultatsScreen");
  DpeCalcService::warmUp();
  rebuild();
}

void DpeResultatsScreen::calculer() {
  if (busy_) return;
  busy_ = true;
  error_.clear();
  rebuild();
  Json params;
  try {
    params = scope_.read(dpeRepoProvider, missionId_)->buildEngineParams();
  } catch (const std::exception&) {
    busy_ = false;
    error_ = dpeCalculationMessage(errorText(std::current_exception()));
    rebuild();
    Q_EMIT calculationFinished();
    return;
  }
  DpeCalcService::runAsync([params](DpeCalcService& engine) { return engine.calculer(params); }, this,
                           [this](std::optional<Json> result, const QString& error) {
                             busy_ = false;
                             if (result) {
                               try {
                                 scope_.read(dpeRepoProvider, missionId_)->saveEngineResult(*result);
                               } catch (const std::exception&) {
                                 error_ = errorText(std::current_exception());
                               }
                             } else {
                               error_ = dpeCalculationMessage(error);
                             }
                             if (error_.isEmpty()) bump();
                             else rebuild();
                             Q_EMIT calculationFinished();
                           });
}

void DpeResultatsScreen::build() {
  const Json diag = scope_.read(dpeRepoProvider, missionId_)->diag();
  const AppTheme& theme = appTheme();
  setTitle("Résultats DPE");
  const bool stored = diag.contains("cep_m2_an") && !diag["cep_m2_an"].is_null();

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);

  auto* button = new QPushButton;
  button->setObjectName("calculer");
  button->setProperty("variant", "filled");
  if (busy_) {
    button->setText("Calcul en cours…");
    button->setEnabled(false);
    auto* spinnerRow = new QHBoxLayout(button);
    spinnerRow->setContentsMargins(12, 0, 0, 0);
    spinnerRow->addWidget(new ProgressSpinner(16, [](const AppTheme& t) { return t.scheme.primary; }));
    spinnerRow->addStretch(1);
  } else {
    button->setText(stored ? "Recalculer le DPE" : "Lancer le calcul DPE");
    button->setIcon(MaterialIcons::icon("calculate", 18, theme.scheme.onPrimary));
  }
  connect(button, &QPushButton::clicked, this, &DpeResultatsScreen::calculer);
  col->addWidget(button);

  if (!error_.isEmpty()) {
    auto* banner = new InfoBanner(error_, BannerKind::warning);
    banner->setObjectName("errorBanner");
    col->addWidget(banner);
  }
  if (!stored && error_.isEmpty())
    col->addWidget(new EmptyState("calculate", "Prêt à calculer", "Appuyez sur le bouton pour lancer le calcul 3CL-DPE v1.3."));

  if (stored) {
    const DpeStoredResults results = dpeStoredResults(diag);
    auto* head = new QHBoxLayout;
    auto* surface = label("Surface habitable : " + json::textForm(diag.value("surface_reference_m2", Json())) + " m²");
    surface->setObjectName("surfaceLine");
    head->addWidget(surface, 1);
    auto* badge = results.open3cl() ? new StatusBadge("3CL-2021", [](const AppTheme& t) { return t.semantic.success; })
                                    : new StatusBadge("Legacy", QColor("#F59E0B"));
    badge->setObjectName("moteurBadge");
    head->addWidget(badge);
    col->addLayout(head);

    auto* classes = new QHBoxLayout;
    classes->setSpacing(12);
    classes->addWidget(classeCard("energie", "Étiquette énergie", json::getString(diag, "classe_energie"),
                                  dpeFmt(diag["cep_m2_an"]) + " kWh/m²/an"));
    classes->addWidget(classeCard("climat", "Étiquette climat", json::getString(diag, "classe_ges"),
                                  dpeFmt(diag.value("eges_m2_an", Json())) + " kgCO₂/m²/an"));
    col->addLayout(classes);
    const QString published = dpePublishedClasse(diag);
    if (!published.isEmpty()) {
      auto* classe = label("Classe du DPE : " + published + " (la moins bonne des deux étiquettes)", "font-weight: 700;");
      classe->setObjectName("classeDpe");
      col->addWidget(classe);
    }

    if (diag.contains("cout_annuel_min") && !diag["cout_annuel_min"].is_null()) {
      QVBoxLayout* c = nullptr;
      auto* card = survey_widgets::card("coutsCard", &c, "Coûts annuels estimés");
      auto* v = label(dpeFmt(diag["cout_annuel_min"]) + " — " + dpeFmt(diag.value("cout_annuel_max", Json())) + " €",
                      "font-size: 18px; font-weight: 700;");
      v->setObjectName("coutsValeur");
      c->addWidget(v);
      col->addWidget(card);
    }

    auto* audit = dpe_widgets::linkCard("auditCard", "insights", "Audit énergétique",
                                        "Importer ce DPE (classe " + dpePublishedClasse(diag) +
                                            ") comme état initial — arrêté 4 mai 2022",
                                        true);
    connect(audit, &ClickableCard::clicked, this, [this] {
      if (Router* router = Router::of(this)) router->push("/missions/" + missionId_ + "/dpe/audit", {}, this);
    });
    col->addWidget(audit);

    if (!results.deperditions.empty()) {
      QVBoxLayout* c = nullptr;
      auto* card = survey_widgets::card("deperditionsCard", &c, "Déperditions de l'enveloppe (W/K)");
      const double total = dpeLossTotal(results.deperditions);
      for (const auto& [name, value] : dpeLossRows(results.deperditions)) {
        auto* row = new QHBoxLayout;
        auto* l = new QLabel(name);
        l->setFixedWidth(130);
        row->addWidget(l);
        auto* bar = new QProgressBar;
        bar->setObjectName("lossBar");
        bar->setProperty("loss", name);
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(dpeLossFraction(value, total) * 1000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                   "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                               .arg(survey_widgets::rgba(withOpacity(theme.scheme.primary, 0.15)),
                                    theme.scheme.primary.name()));
        row->addWidget(bar, 1);
        auto* v = new QLabel(text_format::fixed(value, 1));
        v->setFixedWidth(70);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(v);
        c->addLayout(row);
      }
      auto* line = new QFrame;
      line->setFrameShape(QFrame::HLine);
      c->addWidget(line);
      auto* totalRow = new QHBoxLayout;
      totalRow->addWidget(label("GV TOTAL", "font-weight: 800;"), 1);
      auto* gv = label(dpeFmt(results.deperditions.value("gv", Json())) + " W/K", "font-weight: 800;");
      gv->setObjectName("gvTotal");
      totalRow->addWidget(gv);
      c->addLayout(totalRow);
      col->addWidget(card);
    }
  }
  col->addStretch(1);
  setBody(page, true);
}
