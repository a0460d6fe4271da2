/*
 * Shows and edits the general row of a mission's DPE, with a search that fills it from an address
 * and with postcode and department fields that fill several columns at once. An edit goes through
 * writeDiag(), which hands its columns to the edit session and then shows the row again; a
 * building found by the search is written straight to the repository. showStored() puts the row
 * into the form, with the values still waiting in the session laid over it. The address, the
 * postcode and the messages are kept in members instead, so they outlive the widgets. makeForm()
 * has to run before the show methods can have an effect, since they work through the pointers it
 * sets.
 */
#include "features/dpe/screens/dpe_generalites_screen.h"

#include "data/db/sqlite_db.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "features/dashboard/tools/bdnb_service.h"
#include "features/dpe/dpe_generalites_model.h"
#include "features/shared/survey_widgets.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_section_model.h"
#include "features/dpe/screens/dpe_form_widgets.h"
#include "platform/error_text.h"
#include "shared/json_variant.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/theme.h"

namespace {

// In each pair the first text is the value stored and the second the one shown. If a first text
// changed, rows already holding the old value would match no option and get an extra chip showing
// the raw value.
const ChipOptions kTypesDpe{{"existant", "Existant"}, {"neuf", "Neuf"}};
const ChipOptions kTypesBien{{"maison", "Maison individuelle"}, {"appartement", "Appartement"}, {"immeuble", "Immeuble"}};
const ChipOptions kPositions{{"dernier_etage", "Dernier étage"}, {"intermediaire", "Intermédiaire"}, {"rdc", "Rez-de-chaussée"}};
// The period when the year is not known, or as a published DPE gives it.
const ChipOptions kPeriodes{{"", "Selon l'année"}, {"1", "Avant 1948"},     {"2", "1948-1974"}, {"3", "1975-1977"},
                            {"4", "1978-1982"},     {"5", "1983-1988"},      {"6", "1989-2000"}, {"7", "2001-2005"},
                            {"8", "2006-2012"},     {"9", "2013-2021"},      {"10", "Après 2021"}};
// Chips carry text, so yes and no are the texts "1" and "0" here, not booleans.
const ChipOptions kOuiNon{{"0", "Non"}, {"1", "Oui"}};
const ChipOptions kInerties{{"legere", "Légère"}, {"moyenne", "Moyenne"}, {"lourde", "Lourde"}, {"tres_lourde", "Très lourde"}};

}  // namespace

DpeGeneralitesScreen::DpeGeneralitesScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeGeneralitesScreen");
  // Called from this constructor because a virtual build() reached from the base's constructor
  // would not yet be this class's.
  rebuild();
}

// Takes an object of columns and their new values, such as {"inertie": "lourde"}. When the
// repository cannot be had, it returns before anything is written or shown.
void DpeGeneralitesScreen::writeDiag(const Json& columns) {
  std::shared_ptr<DpeRepository> repo;
  if (!read(this, [&] { repo = scope_.read(dpeRepoProvider, missionId_); })) return;
  ColumnValues values;
  for (auto it = columns.begin(); it != columns.end(); ++it) values.append({json::qstr(it.key()), variantFromJson(it.value())});
  // The function holds the repository and not the page, so it stays usable if it runs after the
  // page is gone. It writes the columns it is handed, not those of this call.
  edits()->storeColumns("diag", values, [repo](const ColumnValues& set) {
    Json row = Json::object();
    for (const auto& [column, value] : set) row[column.toStdString()] = jsonFromVariant(value);
    repo->updateDiag(row);
  });
  // A refused value stays shown as set, and waits to be tried again.
  showStoredNow(false);
}

// written says that the caller has already changed the repository itself, in which case the other
// pages are told even if reading the row back failed. A row that cannot be read is passed over
// quietly, without an error reaching the caller.
void DpeGeneralitesScreen::showStoredNow(bool written) {
  try {
    showStored(scope_.read(dpeRepoProvider, missionId_)->diag());
  } catch (const std::exception&) {
  }
  if (written) bumpOthers();
}

// The list sits two levels down, in "DEPARTEMENTS" inside "departements". When either is missing
// the result is an empty array, so callers can use it without a test.
Json DpeGeneralitesScreen::departements() {
  const Json& catalogues = *scope_.read(dpeLabelsProvider);
  if (catalogues.contains("departements") && catalogues["departements"].is_object())
    return catalogues["departements"].value("DEPARTEMENTS", Json::array());
  return Json::array();
}

// Runs on each edit of the postcode. Without an outcome the previous message stays; with one the
// message is replaced, but the row is written only if the outcome carries a climat, so a message
// alone leaves the stored columns as they are.
void DpeGeneralitesScreen::postcodeChanged(const QString& text) {
  postcode_ = text;
  auto outcome = dpePostcodeOutcome(text, departements());
  if (!outcome) return;
  postcodeInfo_ = outcome->message;
  showPostcodeInfo();
  if (outcome->climat) writeDiag(outcome->patch());
}

void DpeGeneralitesScreen::chercherBatiment() {
  const QString address = address_.trimmed();
  // The flag is needed besides the disabled button, because Return in the address field comes here
  // without passing through the button.
  if (address.isEmpty() || prefillBusy_) return;
  prefillBusy_ = true;
  prefillMessage_.clear();
  showPrefill();
  fetchBdnbByAddress(address, this, [this](BdnbLookup lookup) {
    prefillBusy_ = false;
    // Taken as an error from the start, so that only the branch that has written the row needs to
    // clear it.
    prefillError_ = true;
    bool written = false;
    if (lookup.failed()) {
      QString cause = *lookup.error;
      // Drops the 11 characters of the prefix: "Exception: timeout" is shown as "timeout".
      if (cause.startsWith("Exception: ")) cause = cause.mid(11);
      prefillMessage_ = "Erreur : " + cause;
    } else if (!lookup.result) {
      prefillMessage_ = "Bâtiment introuvable pour cette adresse.";
    } else {
      try {
        const DpePrefill prefill = dpePrefillFromBatiment(lookup.result->data, lookup.result->postcode, departements());
        // A building can be found and still give nothing to fill in; the row is then left alone.
        if (prefill.items.isEmpty()) {
          prefillMessage_ = "Aucune donnée exploitable pour ce bâtiment.";
        } else {
          scope_.read(dpeRepoProvider, missionId_)->updateDiag(prefill.patch);
          // Set only once updateDiag() has returned. If it throws, the handler below shows the
          // error, and the form is not read again.
          written = true;
          prefillMessage_ = "Pré-rempli : " + prefill.items.join(" · ");
          prefillError_ = false;
        }
      } catch (const std::exception&) {
        prefillMessage_ = "Erreur : " + errorText(std::current_exception());
      }
    }
    // Shown on success and on failure alike, since it also ends the busy state of the button.
    showPrefill();
    if (written) showStoredNow(true);
  });
}

void DpeGeneralitesScreen::build() {
  // Read before any widget is made, so a failing read leaves this call without having touched the
  // form.
  const Json diag = scope_.read(dpeRepoProvider, missionId_)->diag();
  setTitle("Généralités");
  // Without a column there is no form to make: the widgets already there only take the stored
  // values, which spares the user's place in the form.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) makeForm(col);
  showStored(diag);
  if (!col) return;
  // New widgets start with hidden lines and a button without text. These two calls put back what
  // the members hold, such as a message or a search still running.
  showPostcodeInfo();
  showPrefill();
  setBody(content_.widget(), true);
}

QWidget* DpeGeneralitesScreen::makePrefillCard() {
  const AppTheme& theme = appTheme();
  QVBoxLayout* c = nullptr;
  auto* card = dpe_widgets::tintedCard("bdnbCard", "primary", &c);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(MaterialIcons::pixmap("apartment", 18, theme.scheme.primary));
  head->addWidget(icon);
  head->addWidget(dpe_widgets::caption("Pré-remplir depuis l'adresse (BDNB)"), 1);
  c->addLayout(head);
  auto* row = new QHBoxLayout;
  // The field starts from address_ and copies each edit back to it, so the typed address is still
  // there when the form is made again.
  QLineEdit* address = dpe_widgets::textField("adresse", "Adresse du bien", address_,
                                              [this](const QString& t) { address_ = t; });
  connect(address, &QLineEdit::returnPressed, this, &DpeGeneralitesScreen::chercherBatiment);
  row->addWidget(dpe_widgets::holder(address), 1);
  chercher_ = new QPushButton;
  chercher_->setObjectName("chercher");
  chercher_->setProperty("variant", "filled");
  // A layout inside the button lets the spinner sit in its centre, where the text is otherwise;
  // showPrefill() shows one or the other.
  auto* inside = new QHBoxLayout(chercher_);
  inside->setContentsMargins(0, 0, 0, 0);
  spinner_ = new ProgressSpinner(16, [](const AppTheme& t) { return t.scheme.primary; });
  spinner_->hide();
  inside->addWidget(spinner_, 0, Qt::AlignCenter);
  connect(chercher_, &QPushButton::clicked, this, &DpeGeneralitesScreen::chercherBatiment);
  row->addWidget(chercher_, 0, Qt::AlignBottom);
  c->addLayout(row);
  prefillLine_ = dpe_widgets::infoLine("prefillMessage", "info", {}, dpe_widgets::InfoTone::muted);
  prefillLine_->hide();
  form_fields::keepSpaceWhenHidden(prefillLine_);
  c->addWidget(prefillLine_);
  return card;
}

void DpeGeneralitesScreen::makeForm(QVBoxLayout* col) {
  // These lists point at the widgets of the form made before. Without clearing them, a second form
  // would add its fields behind the old entries and showStored() would go through both.
  choices_.clear();
  numbers_.clear();
  immeuble_.clear();
  const Json deps = departements();
  col->addWidget(makePrefillCard());

  // Makes a row with nothing selected and lists it in choices_, from which showStored() sets the
  // selection. The callback keeps the column pointer after makeForm() has returned, so the name
  // has to be a string literal.
  auto chips = [&](const QString& label, const char* column, const ChipOptions& options) {
    const QString name = QString("chips_") + column;
    QWidget* box = dpe_widgets::chips(name, label, options, {}, [this, column](const QString& v) {
      writeDiag(Json{{column, json::str(v)}});
    });
    // chips() returns the box around the row, so the row itself is found again by the name it was
    // given.
    choices_.push_back({column, options, box->findChild<ChoiceChips*>(name)});
    col->addWidget(box);
    return box;
  };
  // The same for a number: the field starts empty and is listed in numbers_ for showStored(). The
  // column name must be a literal here too.
  auto number = [&](const QString& label, const char* column, NumberField::Kind kind, const QString& hint = {}) {
    const bool whole = NumberField::bounds(kind).whole;
    NumberField* f = dpe_widgets::numberField(column, label, {}, kind,
                                              [this, column, whole](std::optional<double> v) {
                                                // An emptied field writes null, not 0. A whole kind
                                                // is written as an integer, so 3 stays 3, while
                                                // another kind keeps its decimals, as in 2.5.
                                                const Json value =
                                                    v ? (whole ? Json(static_cast<long long>(*v)) : Json(*v)) : Json();
                                                writeDiag(Json{{column, value}});
                                              },
                                              {}, hint);
    numbers_.push_back({column, f});
    col->addWidget(dpe_widgets::holder(f));
    return f;
  };

  chips("Type de DPE", "type_dpe", kTypesDpe);
  chips("Type de bien", "type_bien", kTypesBien);
  // How the published DPE applied the method; the calculation follows it.
  methode_ = new QLabel;
  methode_->setObjectName("methodePubliee");
  methode_->setWordWrap(true);
  methode_->setProperty("muted", true);
  methode_->hide();
  col->addWidget(methode_);
  // The blocks the type of property shows, and the lines a search fills, keep their space:
  // the field the user goes to next stays under the pointer.
  position_ = chips("Position dans l'immeuble", "position_dans_batiment", kPositions);
  form_fields::keepSpaceWhenHidden(position_);
  immeuble_ << dpe_widgets::holder(number("Surface habitable immeuble (m²)", "surface_habitable_immeuble",
                                          NumberField::Kind::Surface))
            << dpe_widgets::holder(number("Nombre d'appartements", "nombre_appartement", NumberField::Kind::Count));
  for (QWidget* w : immeuble_) form_fields::keepSpaceWhenHidden(w);
  number("Année de construction *", "annee_construction", NumberField::Kind::Year);
  number("Surface de référence (Sref) * — m²", "surface_reference_m2", NumberField::Kind::Surface,
         "Surface habitable au sens 3CL");
  number("Hauteur sous plafond * — m", "hauteur_sous_plafond_m", NumberField::Kind::CeilingHeight);
  number("Nombre de niveaux", "nombre_niveaux", NumberField::Kind::Levels);

  // Postcode helper.
  {
    QLineEdit* f = dpe_widgets::textField("codePostal", "Code postal → zone climatique auto", postcode_,
                                          [this](const QString& t) { postcodeChanged(t); });
    // The limit applies to the text typed, but the input hint only suggests a digit keyboard.
    // Letters can still arrive, and dpePostcodeOutcome() is what judges the text.
    f->setMaxLength(5);
    f->setInputMethodHints(Qt::ImhDigitsOnly);
    col->addWidget(dpe_widgets::holder(f));
    auto* help = new QLabel("Renseigne département, zone climatique et altitude");
    help->setProperty("muted", true);
    survey_widgets::textLook(help, 12);
    col->addWidget(help);
    postcodeInfoLine_ = dpe_widgets::infoLine("postcodeInfo", "check_circle", {}, dpe_widgets::InfoTone::success);
    postcodeInfoLine_->hide();
    form_fields::keepSpaceWhenHidden(postcodeInfoLine_);
    col->addWidget(postcodeInfoLine_);
  }

  // Department search.
  {
    // The callback is empty because the edits are handled below, where the completer and its model
    // are at hand.
    QLineEdit* f = dpe_widgets::textField("departement", "Département *", departementQuery_, [](const QString&) {}, {},
                                          "Tapez le code ou le nom");
    auto* model = new QStringListModel(f);
    auto* completer = new QCompleter(model, f);
    // dpeDepartementOptions() has already picked the matches. The completer's usual filter keeps
    // only the entries that begin with the typed text, and could drop one matched by another part.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(8);  // about 200 px of options
    f->setCompleter(completer);
    // Shared by the two handlers below: typing fills the list, and choosing looks the entry up in
    // it. Both run after makeForm() has returned, so a local list would be gone.
    auto options = std::make_shared<std::vector<Json>>();
    connect(f, &QLineEdit::textEdited, this, [this, model, completer, options, deps](const QString& t) {
      departementQuery_ = t;
      *options = dpeDepartementOptions(t, deps);
      QStringList labels;
      for (const Json& e : *options) labels << dpeDepartementOptionLabel(e);
      model->setStringList(labels);
      // The popup is opened by hand once the model holds the new labels; with no match, one left
      // open by the previous letter is closed.
      if (!labels.isEmpty()) completer->complete();
      else if (completer->popup()) completer->popup()->hide();
    });
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, [this, options](const QString& chosen) {
      // The completer hands back only the label, so the entry is found by making each label again
      // and comparing. A text that matches none changes nothing.
      for (const Json& e : *options)
        if (dpeDepartementOptionLabel(e) == chosen) {
          departementQuery_ = chosen;
          Json patch;
          // The patch is worked out against the row as it is now, not as it was when the form was
          // made. If that read fails, nothing is written.
          if (read([&] { patch = dpeDepartementPatch(e, scope_.read(dpeRepoProvider, missionId_)->diag()); }))
            writeDiag(patch);
          return;
        }
    });
    col->addWidget(dpe_widgets::holder(f));
    departementHelp_ = new QLabel;
    departementHelp_->setObjectName("departementHelp");
    departementHelp_->setProperty("muted", true);
    survey_widgets::textLook(departementHelp_, 12);
    departementHelp_->hide();
    form_fields::keepSpaceWhenHidden(departementHelp_);
    col->addWidget(departementHelp_);
  }

  // The range goes below zero because land can lie under sea level.
  number("Altitude — m", "altitude_m", NumberField::Kind::Measure, "Auto-remplie par le département")
      ->setRange(-500, 5000);
  chips("Inertie", "inertie", kInerties);
  chips("Période de construction", "ademe_periode_id", kPeriodes);
  chips("Bâtiment en matériaux anciens", "batiment_materiaux_anciens", kOuiNon);
  // Takes the spare height, so the fields stay together at the top.
  col->addStretch(1);
}

void DpeGeneralitesScreen::showStored(const Json& stored) {
  Json diag = stored;
  // Laying the waiting values over an empty map gives just those values. If the row holds an
  // altitude of 100 and 120 is waiting, the form shows 120; without this step it would jump back
  // to 100.
  const QVariantMap waiting = edits()->over("diag", {});
  for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) diag[it.key().toStdString()] = jsonFromVariant(it.value());
  for (const Choice& c : choices_)
    if (c.chips) dpe_widgets::showChoice(c.chips, c.options, dpeValueText(diag, c.column));
  // NumberField leaves the field being typed in as it is; a number shows as typed ("80",
  // not "80,0").
  for (const Number& n : numbers_) {
    if (!n.field) continue;
    const auto it = diag.find(n.column);
    // A value stored as a number is formatted by the field's own rule; one stored as text, or
    // missing, goes through dpeValueText().
    n.field->setText(it != diag.end() && it->is_number() ? NumberField::textOf(it->get<double>())
                                                         : dpeValueText(diag, n.column));
  }
  const QString typeBien = json::getString(diag, "type_bien");
  if (methode_) {
    const QString label = dpeMethodeApplicationLabel(dpeValueText(diag, "ademe_methode_id"));
    const QString line = label.isEmpty() ? QString() : "Méthode d'application du DPE publié : " + label;
    if (methode_->text() != line) methode_->setText(line);
    methode_->setVisible(!line.isEmpty());
  }
  // Only "maison" hides the building's fields, so they also show while no type has been chosen.
  if (position_) position_->setVisible(typeBien != "maison");
  // A flat's calculation reads its building's surface and dwellings too (hot water, shares).
  for (const auto& w : immeuble_)
    if (w) w->setVisible(typeBien != "maison");
  if (departementHelp_) {
    const QString dep = dpeValueText(diag, "departement");
    // Department 69 in zone H1c reads "Sélectionné : 69 — zone H1c". Without a department the text
    // is empty and the line is hidden.
    const QString help = dep.isEmpty() ? QString() : "Sélectionné : " + dep + " — zone " + dpeValueText(diag, "zone_climatique");
    if (departementHelp_->text() != help) departementHelp_->setText(help);
    departementHelp_->setVisible(!help.isEmpty());
  }
}

void DpeGeneralitesScreen::showPostcodeInfo() {
  if (!postcodeInfoLine_) return;
  // Only the text changes: the icon and the success tone were set when the line was made and hold
  // for each message.
  auto* text = postcodeInfoLine_->findChild<QLabel*>("postcodeInfoText");
  if (text && text->text() != postcodeInfo_) text->setText(postcodeInfo_);
  postcodeInfoLine_->setVisible(!postcodeInfo_.isEmpty());
}

void DpeGeneralitesScreen::showPrefill() {
  if (!chercher_ || !prefillLine_) return;
  chercher_->setText(prefillBusy_ ? QString() : QStringLiteral("Chercher"));
  chercher_->setEnabled(!prefillBusy_);
  // The button has no text while it is busy, so a minimum of 90 px keeps it from shrinking around
  // the spinner; 0 lifts that minimum again.
  chercher_->setMinimumWidth(prefillBusy_ ? 90 : 0);
  spinner_->setVisible(prefillBusy_);
  // An empty message is not written into the line, which is simply hidden below. An error takes
  // the muted tone and the "info" icon.
  if (!prefillMessage_.isEmpty()) {
    if (prefillError_) dpe_widgets::setInfoLine(prefillLine_, "info", prefillMessage_, dpe_widgets::InfoTone::muted);
    else dpe_widgets::setInfoLine(prefillLine_, "check_circle", prefillMessage_, dpe_widgets::InfoTone::success);
  }
  prefillLine_->setVisible(!prefillMessage_.isEmpty());
}

// The form shows the columns of the general row alone, so changes that leave diag_dpe untouched
// give it nothing to refresh.
bool DpeGeneralitesScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"diag_dpe"});
}
