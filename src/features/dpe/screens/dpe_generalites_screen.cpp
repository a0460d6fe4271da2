#include "features/dpe/screens/dpe_generalites_screen.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/dashboard/tools/bdnb_service.h"
#include "features/dpe/dpe_generalites_model.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_section_model.h"
#include "features/dpe/screens/dpe_form_widgets.h"
#include "shared/error_text.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/theme.h"

namespace {

const ChipOptions kTypesDpe{{"existant", "Existant"}, {"neuf", "Neuf"}};
const ChipOptions kTypesBien{{"maison", "Maison individuelle"}, {"appartement", "Appartement"}, {"immeuble", "Immeuble"}};
const ChipOptions kPositions{{"dernier_etage", "Dernier étage"}, {"intermediaire", "Intermédiaire"}, {"rdc", "Rez-de-chaussée"}};
const ChipOptions kInerties{{"legere", "Légère"}, {"moyenne", "Moyenne"}, {"lourde", "Lourde"}, {"tres_lourde", "Très lourde"}};

}  // namespace

DpeGeneralitesScreen::DpeGeneralitesScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeGeneralitesScreen");
  rebuild();
}

void DpeGeneralitesScreen::writeDiag(const Json& columns, bool bump) {
  if (write([&] { scope_.read(dpeRepoProvider, missionId_)->updateDiag(columns); }) && bump) this->bump();
}

Json DpeGeneralitesScreen::departements() {
  const Json& catalogues = *scope_.read(dpeLabelsProvider);
  if (catalogues.contains("departements") && catalogues["departements"].is_object())
    return catalogues["departements"].value("DEPARTEMENTS", Json::array());
  return Json::array();
}

void DpeGeneralitesScreen::postcodeChanged(const QString& text) {
  postcode_ = text;
  auto outcome = dpePostcodeOutcome(text, departements());
  if (!outcome) return;
  postcodeInfo_ = outcome->message;
  if (outcome->climat) writeDiag(outcome->patch(), true);
  else rebuild();
}

void DpeGeneralitesScreen::chercherBatiment() {
  const QString address = address_.trimmed();
  if (address.isEmpty() || prefillBusy_) return;
  prefillBusy_ = true;
  prefillMessage_.clear();
  rebuild();
  fetchBdnbByAddress(address, this, [this](BdnbLookup lookup) {
    prefillBusy_ = false;
    prefillError_ = true;
    if (lookup.failed()) {
      QString cause = *lookup.error;
      if (cause.startsWith("Exception: ")) cause = cause.mid(11);
      prefillMessage_ = "Erreur : " + cause;
    } else if (!lookup.result) {
      prefillMessage_ = "Bâtiment introuvable pour cette adresse.";
    } else {
      try {
        const DpePrefill prefill = dpePrefillFromBatiment(lookup.result->data, lookup.result->postcode, departements());
        if (prefill.items.isEmpty()) {
          prefillMessage_ = "Aucune donnée exploitable pour ce bâtiment.";
        } else {
          scope_.read(dpeRepoProvider, missionId_)->updateDiag(prefill.patch);
          prefillMessage_ = "Pré-rempli : " + prefill.items.join(" · ");
          prefillError_ = false;
        }
      } catch (const std::exception&) {
        prefillMessage_ = "Erreur : " + errorText(std::current_exception());
      }
    }
    if (prefillError_) rebuild();
    else bump();
  });
}

void DpeGeneralitesScreen::build() {
  const Json diag = scope_.read(dpeRepoProvider, missionId_)->diag();
  const Json deps = departements();
  const AppTheme& theme = appTheme();
  setTitle("Généralités");

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);

  // Prefill from the national buildings database.
  {
    QVBoxLayout* c = nullptr;
    const QColor tint = theme.scheme.primaryContainer.isValid() ? theme.scheme.primaryContainer : theme.scheme.primary;
    auto* card = dpe_widgets::tintedCard("bdnbCard", tint, 0.4, &c);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap("apartment", 18, theme.scheme.primary));
    head->addWidget(icon);
    head->addWidget(dpe_widgets::caption("Pré-remplir depuis l'adresse (BDNB)"), 1);
    c->addLayout(head);
    auto* row = new QHBoxLayout;
    QLineEdit* address = dpe_widgets::textField("adresse", "Adresse du bien", address_,
                                                [this](const QString& t) { address_ = t; });
    connect(address, &QLineEdit::returnPressed, this, &DpeGeneralitesScreen::chercherBatiment);
    row->addWidget(dpe_widgets::holder(address), 1);
    auto* chercher = new QPushButton(prefillBusy_ ? QString() : QStringLiteral("Chercher"));
    chercher->setObjectName("chercher");
    chercher->setProperty("variant", "filled");
    chercher->setEnabled(!prefillBusy_);
    if (prefillBusy_) {
      auto* l = new QHBoxLayout(chercher);
      l->setContentsMargins(0, 0, 0, 0);
      l->addWidget(new ProgressSpinner(16, [](const AppTheme& t) { return t.scheme.primary; }), 0, Qt::AlignCenter);
      chercher->setMinimumWidth(90);
    }
    connect(chercher, &QPushButton::clicked, this, &DpeGeneralitesScreen::chercherBatiment);
    row->addWidget(chercher, 0, Qt::AlignBottom);
    c->addLayout(row);
    if (!prefillMessage_.isEmpty())
      c->addWidget(prefillError_ ? dpe_widgets::infoLine("prefillMessage", "info", prefillMessage_,
                                                         theme.scheme.onSurfaceVariant)
                                 : dpe_widgets::infoLine("prefillMessage", "check_circle", prefillMessage_,
                                                         theme.semantic.success));
    col->addWidget(card);
  }

  auto chips = [&](const QString& label, const char* column, const ChipOptions& options) {
    col->addWidget(dpe_widgets::chips(QString("chips_") + column, label, options, dpeValueText(diag, column),
                                      [this, column](const QString& v) {
                                        writeDiag(Json{{column, json::str(v)}}, true);
                                      }));
  };
  auto number = [&](const QString& label, const char* column, NumberField::Kind kind, const QString& hint = {}) {
    const bool whole = NumberField::bounds(kind).whole;
    NumberField* f = dpe_widgets::numberField(column, label, dpeValueText(diag, column), kind,
                                              [this, column, whole](std::optional<double> v) {
                                                const Json value =
                                                    v ? (whole ? Json(static_cast<long long>(*v)) : Json(*v)) : Json();
                                                writeDiag(Json{{column, value}}, false);
                                              },
                                              {}, hint);
    col->addWidget(dpe_widgets::holder(f));
    return f;
  };

  chips("Type de DPE", "type_dpe", kTypesDpe);
  chips("Type de bien", "type_bien", kTypesBien);
  const QString typeBien = json::getString(diag, "type_bien");
  if (typeBien != "maison") chips("Position dans l'immeuble", "position_dans_batiment", kPositions);
  if (typeBien == "immeuble") {
    number("Surface habitable immeuble (m²)", "surface_habitable_immeuble", NumberField::Kind::Surface);
    number("Nombre d'appartements", "nombre_appartement", NumberField::Kind::Count);
  }
  number("Année de construction *", "annee_construction", NumberField::Kind::Year);
  number("Surface de référence (Sref) * — m²", "surface_reference_m2", NumberField::Kind::Surface,
         "Surface habitable au sens 3CL");
  number("Hauteur sous plafond * — m", "hauteur_sous_plafond_m", NumberField::Kind::Length);
  number("Nombre de niveaux", "nombre_niveaux", NumberField::Kind::Levels);

  // Postcode helper.
  {
    QLineEdit* f = dpe_widgets::textField("codePostal", "Code postal → zone climatique auto", postcode_,
                                          [this](const QString& t) { postcodeChanged(t); });
    f->setMaxLength(5);
    f->setInputMethodHints(Qt::ImhDigitsOnly);
    col->addWidget(dpe_widgets::holder(f));
    auto* help = new QLabel("Renseigne département, zone climatique et altitude");
    help->setProperty("muted", true);
    help->setStyleSheet("font-size: 12px;");
    col->addWidget(help);
    if (!postcodeInfo_.isEmpty())
      col->addWidget(dpe_widgets::infoLine("postcodeInfo", "check_circle", postcodeInfo_, theme.semantic.success));
  }

  // Department search.
  {
    QLineEdit* f = dpe_widgets::textField("departement", "Département *", departementQuery_, [](const QString&) {}, {},
                                          "Tapez le code ou le nom");
    auto* model = new QStringListModel(f);
    auto* completer = new QCompleter(model, f);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(8);  // about 200 px of options
    f->setCompleter(completer);
    auto options = std::make_shared<std::vector<Json>>();
    connect(f, &QLineEdit::textEdited, this, [this, f, model, completer, options, deps](const QString& t) {
      departementQuery_ = t;
      *options = dpeDepartementOptions(t, deps);
      QStringList labels;
      for (const Json& e : *options) labels << dpeDepartementOptionLabel(e);
      model->setStringList(labels);
      if (!labels.isEmpty()) completer->complete();
      else if (completer->popup()) completer->popup()->hide();
      (void)f;
    });
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, [this, options](const QString& chosen) {
      for (const Json& e : *options)
        if (dpeDepartementOptionLabel(e) == chosen) {
          departementQuery_ = chosen;
          writeDiag(dpeDepartementPatch(e, scope_.read(dpeRepoProvider, missionId_)->diag()), true);
          return;
        }
    });
    col->addWidget(dpe_widgets::holder(f));
    const QString dep = dpeValueText(diag, "departement");
    if (!dep.isEmpty()) {
      auto* help = new QLabel("Sélectionné : " + dep + " — zone " + dpeValueText(diag, "zone_climatique"));
      help->setObjectName("departementHelp");
      help->setProperty("muted", true);
      help->setStyleSheet("font-size: 12px;");
      col->addWidget(help);
    }
  }

  number("Altitude — m", "altitude_m", NumberField::Kind::Measure, "Auto-remplie par le département")
      ->setRange(-500, 5000);
  chips("Inertie", "inertie", kInerties);
  col->addStretch(1);
  setBody(page, true);
}
