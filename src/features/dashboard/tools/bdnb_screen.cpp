/*
 * Looks up a building by address and shows its record as a column of cards. lookup() resets the
 * shared state (loading_, error_, record_, label_), starts the fetch, and its callback fills that
 * state again; both then call rebuild(), which derives everything visible from it. A theme change
 * runs rebuild() too, without a new request. The style rules find their widgets by the object
 * names and the "classe" property set here.
 */
#include "features/dashboard/tools/bdnb_screen.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/navigation/screen_registry.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/theme.h"

namespace {

using Row = QPair<QString, QString>;

// An energy class's badge: its colour, with dark or white ink as it reads best.
QString classBadgeRule(const QString& selector, const QColor& fill) {
  // Weighted brightness from 0 to 255: D (#FFED00) gives about 215 and takes dark ink, A (#009C41)
  // gives about 99 and takes white.
  const double luma = 0.299 * fill.red() + 0.587 * fill.green() + 0.114 * fill.blue();
  const QColor ink = luma > 150 ? QColor("#1F1F1F") : QColor(Qt::white);
  return QStringLiteral("#bdnbScreen QLabel#badgeDpe%1 { background: %2; color: %3; }\n")
      .arg(selector, fill.name(), ink.name());
}

// classColor keeps its table in a function-local static, so it can be called whenever this
// function runs, even while other globals are still being set up.
const AppStyleRules bdnbRules([](const AppTheme&) {
  QString css = QStringLiteral(
      "#bdnbScreen QLabel#libelle { font-size: 12.5px; color: @onSurfaceVariant; }\n"
      "#bdnbScreen QLabel#titreSection { font-weight: 700; }\n"
      "#bdnbScreen QFrame#separateur { background: @cardLine; }\n"
      "#bdnbScreen QLabel#erreur { color: @danger; }\n"
      "#bdnbScreen QLabel#adresseTrouvee { font-size: 15px; font-weight: 700; }\n"
      "#bdnbScreen QLabel#badgeDpe { border-radius: 8px; padding: 4px 10px; font-weight: 800; }\n");
  // A class without a colour of its own is grey.
  css += classBadgeRule({}, BdnbScreen::classColor({}));
  // The attribute selector is more specific than the plain grey rule, so these seven win for their
  // own letter and any other class stays grey.
  for (const char* classe : {"A", "B", "C", "D", "E", "F", "G"})
    css += classBadgeRule(QStringLiteral("[classe=\"%1\"]").arg(QLatin1String(classe)),
                          BdnbScreen::classColor(QLatin1String(classe)));
  return css;
});

// The row has no parent until the caller adds it to a layout, which then takes ownership. The
// value gets all spare width and wraps; the label is pinned to the top to stay level with its
// first line.
QWidget* kvRow(const QString& label, const QString& value) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 3, 0, 3);
  auto* name = new QLabel(label);
  name->setObjectName("libelle");
  line->addWidget(name, 0, Qt::AlignTop);
  auto* text = new QLabel(value);
  text->setObjectName("valeur");
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignRight | Qt::AlignTop);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->addWidget(text, 1);
  return row;
}

// Builds the title line and divider, then hands back through body the column where the caller adds
// its rows. The icon is a pixmap in the theme's primary colour, so the card must be made again
// when the theme changes.
QFrame* sectionCard(const QString& objectName, const QString& title, const QString& icon, const AppTheme& theme,
                    QVBoxLayout** body) {
  auto* card = new QFrame;
  card->setObjectName(objectName);
  card->setProperty("card", true);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 12, 16, 12);
  col->setSpacing(6);
  auto* head = new QHBoxLayout;
  auto* glyph = new QLabel;
  glyph->setPixmap(MaterialIcons::pixmap(icon, 18, theme.scheme.primary));
  head->addWidget(glyph);
  auto* heading = new QLabel(title);
  heading->setObjectName("titreSection");
  head->addWidget(heading, 1);
  col->addLayout(head);
  auto* divider = new QFrame;
  divider->setFixedHeight(1);
  divider->setObjectName("separateur");
  col->addWidget(divider);
  *body = col;
  return card;
}

QFrame* section(const QString& objectName, const QString& title, const QString& icon, const QList<Row>& rows,
                const AppTheme& theme) {
  QVBoxLayout* col = nullptr;
  QFrame* card = sectionCard(objectName, title, icon, theme, &col);
  for (const Row& r : rows) col->addWidget(kvRow(r.first, r.second));
  return card;
}

// The property is set before the badge is shown, so the style sheet sees it when it first styles
// the label; changing it later would need a new polish.
QLabel* classBadge(const QString& text, const QString& classe) {
  auto* badge = new QLabel(text);
  badge->setObjectName("badgeDpe");
  badge->setProperty("classe", classe);
  return badge;
}

}  // namespace

QString BdnbScreen::valueText(const Json& object, const char* key) {
  // The order of the tests matters: reading a missing key of a const Json object with [] is
  // undefined, so contains() must come first. False and zero are not null and go on to textForm.
  if (!object.is_object() || !object.contains(key) || object[key].is_null()) return QStringLiteral("—");
  return json::textForm(object[key]);
}

QColor BdnbScreen::classColor(const QString& classe) {
  static const QHash<QString, QColor> colours = {
      {"A", QColor("#009C41")}, {"B", QColor("#55AE2A")}, {"C", QColor("#C8D400")}, {"D", QColor("#FFED00")},
      {"E", QColor("#F7A600")}, {"F", QColor("#EC6608")}, {"G", QColor("#E2001A")},
  };
  // An empty or unknown class gives grey, which the style rules above use as their default.
  return colours.value(classe.toUpper(), QColor("#9E9E9E"));
}

BdnbScreen::BdnbScreen(QWidget* parent, BdnbOptions options) : PageScaffold("Infos BDNB", parent), options_(std::move(options)) {
  // The style rules are scoped to this name; without it none of them would match.
  setObjectName("bdnbScreen");
  auto* body = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(12);
  auto* searchRow = new QHBoxLayout;
  // Made where it is shown: the search icon's button is styled there once.
  address_ = new QLineEdit(body);
  address_->setObjectName("adresse");
  address_->setPlaceholderText("Adresse du bâtiment");
  address_->setAccessibleName("Adresse du bâtiment");
  address_->addAction(MaterialIcons::icon("search", 20, AppThemeController::instance().theme().scheme.onSurfaceVariant),
                      QLineEdit::LeadingPosition);
  // Enter stays active while the button is disabled during a search, so lookup() itself must
  // refuse a second request.
  connect(address_, &QLineEdit::returnPressed, this, [this] { lookup(address_->text()); });
  searchRow->addWidget(address_, 1);
  spinner_ = new ProgressSpinner(18, [](const AppTheme& t) { return t.scheme.primary; });
  spinner_->setObjectName("rechercheEnCours");
  searchRow->addWidget(spinner_);
  search_ = new QPushButton("Chercher");
  search_->setObjectName("chercher");
  search_->setProperty("variant", "filled");
  connect(search_, &QPushButton::clicked, this, [this] { lookup(address_->text()); });
  searchRow->addWidget(search_);
  col->addLayout(searchRow);
  errorLabel_ = new QLabel;
  errorLabel_->setObjectName("erreur");
  errorLabel_->setWordWrap(true);
  col->addWidget(errorLabel_);
  auto* results = new QWidget;
  results_ = new QVBoxLayout(results);
  results_->setContentsMargins(0, 0, 0, 0);
  results_->setSpacing(12);
  col->addWidget(results);
  col->addStretch(1);
  setBody(body, true);
  // The card icons are pixmaps with the colour already in them, so a new theme needs new cards,
  // not just new style rules.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &BdnbScreen::rebuild);
  // Must come last: rebuild() uses the button, spinner, error label and results layout created
  // above. With no record yet, it leaves the results empty.
  rebuild();
}

void BdnbScreen::lookup(const QString& address) {
  const QString text = address.trimmed();
  // Blank text and calls made during a search are ignored without a signal, so lookupFinished does
  // not follow them.
  if (text.isEmpty() || loading_) return;
  // Set before the fetch because a refused service address calls back before fetchBdnbByAddress
  // returns; set afterwards, the screen would stay busy for good.
  loading_ = true;
  error_.reset();
  record_.reset();
  label_.clear();
  // Shows the spinner and removes the previous building's cards and error before the request goes
  // out.
  rebuild();
  const QPointer<BdnbScreen> self(this);
  fetchBdnbByAddress(
      text, this,
      [self](BdnbLookup found) {
        if (!self) return;
        self->loading_ = false;
        self->label_ = found.addressLabel;
        // Three endings: a record; neither record nor error, where addressFound tells an unknown
        // building from an unknown address; or a failure. A 404 from the buildings service arrives
        // as the second kind.
        if (found.result) {
          self->record_ = found.result->data;
        } else if (!found.error) {
          self->error_ = found.addressFound ? "Bâtiment non trouvé pour cette adresse." : "Adresse introuvable.";
        } else if (found.vendorStatus != 0 && found.vendorStatus != 200) {
          // For a refused request the status replaces the service's message: 500 reads "Erreur
          // BDNB (500).". With status 0 or an unreadable 200 answer, the number would not help, so
          // the message itself is shown.
          self->error_ = "Erreur BDNB (" + QString::number(found.vendorStatus) + ").";
        } else {
          self->error_ = "Erreur : " + *found.error;
        }
        self->rebuild();
        // Sent after rebuild(), so a listener finds the state and the widgets already up to date.
        Q_EMIT self->lookupFinished();
      },
      options_);
}

void BdnbScreen::rebuild() {
  const AppTheme& theme = AppThemeController::instance().theme();
  search_->setEnabled(!loading_);
  spinner_->setVisible(loading_);
  errorLabel_->setVisible(error_.has_value());
  errorLabel_->setText(error_.value_or(QString()));

  // Done before the record test, so a search under way or one that failed leaves no old cards on
  // screen.
  form_fields::clearLater(results_);
  if (!record_) return;
  const Json& r = *record_;
  if (!label_.isEmpty()) {
    auto* label = new QLabel(label_);
    label->setObjectName("adresseTrouvee");
    label->setWordWrap(true);
    results_->addWidget(label);
  }
  // Gives a pointer into record_, or nullptr when the part is absent or not an object, in which
  // case its card is left out. The pointers hold only while record_ is unchanged, as it is
  // throughout this method.
  const auto sub = [&r](const char* key) -> const Json* {
    return r.is_object() && r.contains(key) && r[key].is_object() ? &r[key] : nullptr;
  };
  if (const Json* c = sub("construction"))
    results_->addWidget(section("construction", "Construction", "apartment",
                                {{"Année", valueText(*c, "annee")},
                                 {"Usage", valueText(*c, "usage")},
                                 {"Matériau murs", valueText(*c, "mat_mur_txt")},
                                 {"Matériau toit", valueText(*c, "mat_toit_txt")},
                                 {"Niveaux", valueText(*c, "nb_niveau")},
                                 {"Logements", valueText(*c, "nb_log")},
                                 {"Surface (m²)", valueText(*c, "surface_m2")}},
                                theme));
  if (const Json* d = sub("dpe")) {
    QVBoxLayout* col = nullptr;
    QFrame* card = sectionCard("dpe", "DPE", "bolt", theme, &col);
    // Upper case makes "d" match the style rule for D, since the selectors compare the exact
    // letter. An empty class gets no badge, but the rows below still appear.
    const QString bilan = json::text(*d, "classe_bilan").toUpper();
    const QString ges = json::text(*d, "classe_ges").toUpper();
    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    if (!bilan.isEmpty()) badges->addWidget(classBadge("Énergie " + bilan, bilan));
    if (!ges.isEmpty()) badges->addWidget(classBadge("GES " + ges, ges));
    badges->addStretch(1);
    col->addLayout(badges);
    for (const Row& row : QList<Row>{{"Conso énergie primaire", valueText(*d, "conso_ep")},
                                     {"Conso énergie finale", valueText(*d, "conso_ef")},
                                     {"Énergie chauffage", valueText(*d, "chauffage_energie")},
                                     {"Énergie ECS", valueText(*d, "ecs_energie")}})
      col->addWidget(kvRow(row.first, row.second));
    results_->addWidget(card);
  }
  if (const Json* v = sub("dvf"))
    results_->addWidget(section("dvf", "Valeurs foncières (DVF)", "euro",
                                {{"Valeur foncière", valueText(*v, "valeur_fonciere")},
                                 {"Prix m² local", valueText(*v, "prix_m2_local")},
                                 {"Prix m² terrain", valueText(*v, "prix_m2_terrain")},
                                 {"Date mutation", valueText(*v, "date_mutation")}},
                                theme));
  if (const Json* k = sub("risques"))
    results_->addWidget(section("risques", "Risques", "warning_amber",
                                {{"Radon", valueText(*k, "radon")}, {"Argiles (RGA)", valueText(*k, "argiles")}}, theme));
  if (const Json* n = sub("reseaux")) {
    // Only a JSON true reads "Oui"; an absent key, null, the number 1 or the text "true" all read
    // "Non", unlike the other rows, which show a dash for missing values.
    const bool chaleur = n->contains("reseau_chaleur") && (*n)["reseau_chaleur"] == Json(true);
    results_->addWidget(section("reseaux", "Réseaux", "hub",
                                {{"Conso élec/an", valueText(*n, "conso_elec_annuelle")},
                                 {"Conso gaz/an", valueText(*n, "conso_gaz_annuelle")},
                                 {"Réseau de chaleur", chaleur ? "Oui" : "Non"}},
                                theme));
  }
}

// The options argument is left to its default, which is evaluated at each call, so each new screen
// reads the current preferences.
static const ScreenRegistration bdnbScreenRegistration(
    "BdnbScreen", [](const ScreenContext& c, const RouteArgs&) { return new BdnbScreen(c.parent); });
