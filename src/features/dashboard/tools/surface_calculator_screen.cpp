/*
 * Computes areas of simple shapes from typed lengths and adds them up in a list. The table of
 * shapes drives the whole screen: tiles, input fields, formula, area function and style rules come
 * from it. The state is the chosen shape, the texts typed for it and the list of entries; the
 * widgets are a picture of that state. Typing refreshes just the current area and the add button,
 * while choosing a shape, changing the list or changing the theme rebuilds the content.
 */
#include "features/dashboard/tools/surface_calculator_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "shared/navigation/screen_registry.h"
#include "shared/form_fields.h"
#include "shared/number_field.h"
#include "shared/material_icons.h"
#include "shared/text_format.h"
#include "shared/theme.h"

// The field keys of a shape must match those its area function reads: a const QHash gives 0 for an
// absent key, so a misspelt one would silently drop a term. The shape's key also ends up in object
// names and style selectors. Example for "pignon-rect" with base 8, h_mur 2.5 and h_pignon 3: 8 ×
// 2.5 + 8 × 3 / 2 = 32.
const QList<SurfaceShape>& SurfaceCalculatorScreen::shapes() {
  using V = QHash<QString, double>;
  // Built on first use and kept for the life of the program, so the pointers shape() returns stay
  // valid, and the style rules can read the list whatever the order in which static objects are
  // set up.
  static const QList<SurfaceShape> list = {
      {"triangle", "Triangle", "change_history", QColor("#EF4444"), {{"base", "Base"}, {"hauteur", "Hauteur"}},
       "Base × Hauteur ÷ 2", [](const V& v) { return v["base"] * v["hauteur"] / 2; }},
      {"rectangle", "Rectangle", "crop_landscape", QColor("#3B82F6"), {{"longueur", "Longueur"}, {"largeur", "Largeur"}},
       "Longueur × Largeur", [](const V& v) { return v["longueur"] * v["largeur"]; }},
      {"trapeze", "Trapèze", "format_shapes", QColor("#8B5CF6"),
       {{"base_grande", "Grande base"}, {"base_petite", "Petite base"}, {"hauteur", "Hauteur"}}, "(B + b) × H ÷ 2",
       [](const V& v) { return (v["base_grande"] + v["base_petite"]) * v["hauteur"] / 2; }},
      {"parallelogramme", "Parallélogr.", "view_array", QColor("#F59E0B"), {{"base", "Base"}, {"hauteur", "Hauteur"}},
       "Base × Hauteur", [](const V& v) { return v["base"] * v["hauteur"]; }},
      {"demi-cercle", "Demi-cercle", "panorama_fish_eye", QColor("#06B6D4"), {{"rayon", "Rayon"}}, "π × R² ÷ 2",
       [](const V& v) { return std::numbers::pi * v["rayon"] * v["rayon"] / 2; }},
      {"pignon-rect", "Pignon classique", "home", QColor("#DC2626"),
       {{"base", "Largeur façade"}, {"h_mur", "Hauteur mur"}, {"h_pignon", "Hauteur pignon"}},
       "(B × Hmur) + (B × Hpig ÷ 2)", [](const V& v) { return v["base"] * v["h_mur"] + v["base"] * v["h_pignon"] / 2; }},
      {"pignon-trap", "Pignon trapèze", "house", QColor("#EA580C"),
       {{"base", "Largeur façade"}, {"h_mur", "Hauteur mur"}, {"h_pignon", "Hauteur pignon"},
        {"faitage", "Longueur faîtage"}},
       "(B×Hmur) + (B+F)×Hpig÷2",
       [](const V& v) { return v["base"] * v["h_mur"] + (v["base"] + v["faitage"]) * v["h_pignon"] / 2; }},
      {"rampant", "Rampant toiture", "roofing", QColor("#7C3AED"),
       {{"longueur", "Longueur rampant"}, {"largeur", "Largeur"}}, "Longueur × Largeur",
       [](const V& v) { return v["longueur"] * v["largeur"]; }},
  };
  return list;
}

namespace {

QString squareMetres(double area) { return text_format::french(area, 2) + " m²"; }

QString rgba(QColor c, int alphaPercent) {
  // Integer arithmetic rounds down: 8 % gives 2040 / 100 = 20, so #EF4444 comes out as #14ef4444,
  // with the alpha first as Qt style sheets read it.
  c.setAlpha(alphaPercent * 255 / 100);
  return c.name(QColor::HexArgb);
}

// Each shape's colour marks its tile when chosen, its formula and its surface's frame.
const AppStyleRules surfaceRules([](const AppTheme&) {
  QString css = QStringLiteral(
      "#surfaceCalculatorScreen QLabel#choisirForme { font-size: 12px; font-weight: 700; }\n"
      "#surfaceCalculatorScreen QLabel#formule { font-family: monospace; font-size: 13px; }\n"
      "#surfaceCalculatorScreen QLabel#surfaceCourante { font-size: 18px; font-weight: 800; }\n"
      "#surfaceCalculatorScreen QLabel#titreResultats, #surfaceCalculatorScreen QLabel#resultatSurface"
      " { font-weight: 700; }\n"
      "#surfaceCalculatorScreen QPushButton#effacerResultats { color: @danger; }\n"
      "#surfaceCalculatorScreen QLabel#totalLibelle { font-weight: 800; }\n"
      "#surfaceCalculatorScreen QLabel#total { font-size: 20px; font-weight: 800; }\n");
  for (const SurfaceShape& s : SurfaceCalculatorScreen::shapes()) {
    // Matches the dynamic property "forme" that rebuild() sets on the formula mark and the surface
    // frame. Those keep the same object name for all shapes, so the property is what picks the
    // colour.
    const QString shape = QStringLiteral("[forme=\"%1\"]").arg(s.key);
    // Each tile by its name: no other tool button of the program is tried against them.
    const QString tile = QStringLiteral("#surfaceCalculatorScreen QToolButton#forme_") + s.key;
    css += tile + QStringLiteral(" { font-size: 10px; border-radius: 10px; border: 1px solid @cardLine; background: @card; }\n");
    // The added attribute makes this selector more specific than the plain tile rule, so it wins
    // for the chosen tile.
    css += QStringLiteral("%1[selected=\"true\"] { border-color: %2; background: %3; }\n")
               .arg(tile, s.color.name(), rgba(s.color, 8));
    css += QStringLiteral("#surfaceCalculatorScreen QLabel#fx%1 { font-weight: 800; color: %2; }\n").arg(shape, s.color.name());
    css += QStringLiteral("#surfaceCalculatorScreen QFrame#surfaceBox%1 { border: 1px solid %2; background: %3;"
                          " border-radius: 8px; }\n")
               .arg(shape, rgba(s.color, 40), rgba(s.color, 6));
  }
  return css;
});

}  // namespace

SurfaceCalculatorScreen::SurfaceCalculatorScreen(QWidget* parent) : PageScaffold("Calcul de surfaces", parent) {
  setObjectName("surfaceCalculatorScreen");
  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(16, 16, 16, 24);
  content_->setSpacing(12);
  setBody(body, true);
  // Icons are drawn with colours fixed when they are made, so a theme change needs new widgets.
  // Typed texts and entries live in members and survive it.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &SurfaceCalculatorScreen::rebuild);
  rebuild();
}

// Null when no shape is chosen or when the key is not in the table; callers must test it.
const SurfaceShape* SurfaceCalculatorScreen::shape() const {
  if (!shapeKey_) return nullptr;
  for (const SurfaceShape& s : shapes())
    if (s.key == *shapeKey_) return &s;
  return nullptr;
}

void SurfaceCalculatorScreen::selectShape(const QString& key) {
  shapeKey_ = key;
  // Shapes share field keys such as "base" and "hauteur", so without this a length typed for one
  // would turn up in the next. Choosing the same shape again empties its fields too.
  texts_.clear();
  rebuild();
}

void SurfaceCalculatorScreen::setValue(const QString& fieldKey, const QString& text) {
  texts_[fieldKey] = text;
  // A rebuild here would replace the field being typed in, and with it the focus and the cursor.
  refreshCurrent();
}

// Accepts a decimal comma or point: "2,5" is parsed as "2.5". Text that does not parse becomes 0,
// which current() treats as a missing length.
QHash<QString, double> SurfaceCalculatorScreen::numeric() const {
  QHash<QString, double> values;
  for (auto it = texts_.begin(); it != texts_.end(); ++it)
    values[it.key()] = text_format::parseDecimal(QString(it.value()).replace(',', '.')).value_or(0);
  return values;
}

// Returns 0 for "no area yet": no shape chosen, or a field that is absent, zero, negative or not a
// number. add() and refreshCurrent() rely on this to refuse an incomplete shape.
double SurfaceCalculatorScreen::current() const {
  const SurfaceShape* s = shape();
  if (!s) return 0;
  const QHash<QString, double> values = numeric();
  for (const auto& [key, label] : s->fields)
    if (!(values.value(key) > 0)) return 0;
  return s->area(values);
}

// Adds the unrounded areas, so the total can differ slightly from the sum of the displayed ones:
// two entries of 1.004 give 2.008.
double SurfaceCalculatorScreen::total() const {
  double sum = 0;
  for (const Entry& e : entries_) sum += e.area;
  return sum;
}

void SurfaceCalculatorScreen::add() {
  const SurfaceShape* s = shape();
  const double area = current();
  // Repeats the condition that enables the button, since add() can also be called directly.
  if (!s || !(area > 0)) return;
  const QHash<QString, double> values = numeric();
  QStringList parts;
  // Lengths are listed in the table's field order. The × between them just separates the
  // dimensions: the area comes from the shape's function, as with a triangle of 4 by 2.5, which
  // gives 5.
  for (const auto& [key, label] : s->fields) parts << text_format::frenchDecimal1(values.value(key)) + "m";
  entries_ << Entry{s->label + " (" + parts.join(" × ") + ")", area};
  // The shape stays chosen with empty fields, ready for another of the same kind. The entry holds
  // its own text and area, so it no longer depends on them.
  texts_.clear();
  rebuild();
}

void SurfaceCalculatorScreen::removeEntry(int index) {
  if (index < 0 || index >= entries_.size()) return;
  entries_.removeAt(index);
  rebuild();
}

void SurfaceCalculatorScreen::clearEntries() {
  entries_.clear();
  rebuild();
}

// Does nothing to the label or button while they are null, which is the case when no shape is
// chosen.
void SurfaceCalculatorScreen::refreshCurrent() {
  const double area = current();
  if (currentLabel_) currentLabel_->setText(area > 0 ? squareMetres(area) : QString("— m²"));
  if (addButton_) addButton_->setEnabled(area > 0);
}

// Recreates the content from the state: the strip of shapes, the input card when a shape is
// chosen, then the results when there are entries. Methods that change the shape or the entries
// must update the members first and call this last.
void SurfaceCalculatorScreen::rebuild() {
  form_fields::clearLater(content_);
  // The old label and button are on their way out; cleared here so that refreshCurrent() cannot
  // write to them if no new card is made.
  currentLabel_ = nullptr;
  addButton_ = nullptr;
  const AppTheme& theme = AppThemeController::instance().theme();

  auto* choose = new QLabel("Choisir une forme");
  choose->setObjectName("choisirForme");
  content_->addWidget(choose);
  // The strip's tiles are styled as they are laid out: made where they are shown.
  auto* scroller = new QScrollArea(content_->parentWidget());
  auto* strip = new QWidget(scroller->viewport());
  auto* tiles = new QHBoxLayout(strip);
  tiles->setContentsMargins(0, 0, 0, 0);
  tiles->setSpacing(8);
  for (const SurfaceShape& s : shapes()) {
    const bool selected = shapeKey_ == s.key;
    auto* tile = new QToolButton(strip);
    // Must stay in step with the "#forme_" selectors in the style rules.
    tile->setObjectName("forme_" + s.key);
    tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tile->setIcon(MaterialIcons::icon(s.icon, 22, s.color));
    tile->setIconSize(QSize(22, 22));
    tile->setText(s.label);
    tile->setFixedSize(92, 72);
    tile->setCursor(Qt::PointingHandCursor);
    // Set once on a new tile. Since selectShape() rebuilds the strip, the style never has to be
    // reapplied to an existing tile.
    tile->setProperty("selected", selected);
    const QString key = s.key;
    connect(tile, &QToolButton::clicked, this, [this, key] { selectShape(key); });
    tiles->addWidget(tile);
  }
  tiles->addStretch(1);
  scroller->setObjectName("formes");
  scroller->setWidget(strip);
  // The strip fills the viewport when there is room; the fixed tile widths keep it from shrinking
  // below its content, so a narrow window scrolls sideways instead.
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  // Leaves 18 pixels beyond the 72 of a tile, where a horizontal scroll bar can fit; with the
  // vertical bar off, a taller strip would be cut.
  scroller->setFixedHeight(76 + 14);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_->addWidget(scroller);

  if (const SurfaceShape* s = shape()) {
    auto* card = new QFrame;
    card->setObjectName("formeCard");
    card->setProperty("card", true);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);
    auto* formulaRow = new QHBoxLayout;
    auto* fx = new QLabel("f(x)");
    fx->setObjectName("fx");
    fx->setProperty("forme", s->key);
    formulaRow->addWidget(fx);
    auto* formula = new QLabel(s->formula);
    formula->setObjectName("formule");
    formulaRow->addWidget(formula, 1);
    col->addLayout(formulaRow);
    for (const auto& [key, label] : s->fields) {
      auto* input = new NumberField(NumberField::Kind::Length, "champ_" + key);
      // Puts back what was typed before a theme change. Done before valueEdited is connected, so
      // filling the field cannot call setValue().
      input->setText(texts_.value(key));
      input->setUnit("m");
      col->addWidget(form_fields::labelled(label, input));
      // A copy of its own, held by value in the lambda, which runs long after this loop has ended.
      const QString fieldKey = key;
      connect(input, &NumberField::valueEdited, this,
              [this, fieldKey](std::optional<double> v) { setValue(fieldKey, NumberField::textOf(v)); });
    }
    auto* box = new QFrame;
    box->setObjectName("surfaceBox");
    box->setProperty("forme", s->key);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(14, 10, 14, 10);
    boxRow->addWidget(new QLabel("Surface"));
    boxRow->addStretch(1);
    currentLabel_ = new QLabel;
    currentLabel_->setObjectName("surfaceCourante");
    boxRow->addWidget(currentLabel_);
    col->addWidget(box);
    addButton_ = new QPushButton("Ajouter au total");
    addButton_->setObjectName("ajouterTotal");
    addButton_->setProperty("variant", "filled");
    connect(addButton_, &QPushButton::clicked, this, &SurfaceCalculatorScreen::add);
    col->addWidget(addButton_);
    content_->addWidget(card);
    // Needs both the label and the button to exist. It gives the label its first text and disables
    // the button until each length is above 0.
    refreshCurrent();
  }

  // Entries do not depend on the chosen shape, so the results show even when none is chosen.
  if (!entries_.isEmpty()) {
    auto* headBox = new QWidget;
    auto* head = new QHBoxLayout(headBox);
    head->setContentsMargins(0, 8, 0, 0);
    auto* title = new QLabel("Résultats");
    title->setObjectName("titreResultats");
    head->addWidget(title, 1);
    auto* clear = new QPushButton("Effacer");
    clear->setObjectName("effacerResultats");
    clear->setProperty("variant", "text");
    connect(clear, &QPushButton::clicked, this, &SurfaceCalculatorScreen::clearEntries);
    head->addWidget(clear);
    content_->addWidget(headBox);
    for (int i = 0; i < entries_.size(); ++i) {
      auto* card = new QFrame;
      card->setObjectName("resultat");
      card->setProperty("card", true);
      auto* row = new QHBoxLayout(card);
      row->setContentsMargins(14, 8, 8, 8);
      auto* description = new QLabel(entries_[i].description);
      description->setObjectName("resultatDescription");
      description->setWordWrap(true);
      row->addWidget(description, 1);
      auto* area = new QLabel(squareMetres(entries_[i].area));
      area->setObjectName("resultatSurface");
      row->addWidget(area);
      auto* remove = new QToolButton;
      remove->setObjectName("supprimerResultat");
      remove->setToolTip("Supprimer");
      remove->setAutoRaise(true);
      remove->setIcon(MaterialIcons::icon("delete_outline", 20, theme.semantic.danger));
      // The row number stays right because each change to entries_ is followed by a rebuild, which
      // makes new rows with new numbers.
      connect(remove, &QToolButton::clicked, this, [this, i] { removeEntry(i); });
      row->addWidget(remove);
      content_->addWidget(card);
    }
    auto* totalCard = new QFrame;
    totalCard->setProperty("card", true);
    auto* row = new QHBoxLayout(totalCard);
    row->setContentsMargins(16, 12, 16, 12);
    auto* label = new QLabel("TOTAL");
    label->setObjectName("totalLibelle");
    row->addWidget(label, 1);
    auto* value = new QLabel(squareMetres(total()));
    value->setObjectName("total");
    row->addWidget(value);
    content_->addWidget(totalCard);
  }
  // Takes up the spare height so the cards stay at the top.
  content_->addStretch(1);
}

// Constructed when the program starts, which ties the name to a factory; the screen itself is made
// when the factory is called, with the context's parent as its owner.
static const ScreenRegistration surfaceCalculatorRegistration(
    "SurfaceCalculatorScreen", [](const ScreenContext& c, const RouteArgs&) { return new SurfaceCalculatorScreen(c.parent); });
