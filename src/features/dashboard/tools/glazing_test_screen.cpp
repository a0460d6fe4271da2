/*
 * Works out a window's glazing type from the number of flame reflections counted in it and, for
 * four or six, the coloured one if there is one. A tap on a chip goes through setReflets or
 * setFace, which store the answer and call rebuild. rebuild lays the whole page out again from
 * reflets_ and face_, so no widget holds state of its own. The result card comes from deduce,
 * which is static and depends on its two arguments alone.
 */
#include "features/dashboard/tools/glazing_test_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shared/navigation/screen_registry.h"
#include "shared/chips.h"
#include "shared/flow_layout.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/theme.h"

// The face matters only from four reflections up. For example, (4, 2) gives the ITR result with
// lowE true and "Face 2", (4, 1) gives plain double glazing, and (2, 3) is single glazing whatever
// the face.
GlazingResult GlazingTestScreen::deduce(int reflets, std::optional<int> face) {
  const QString faceText = face ? "Face " + QString::number(*face) : QString();
  switch (reflets) {
    case 2:
      return {"1 vitre, pas d'isolation thermique. Très mauvaises performances énergétiques.", "Simple vitrage", 2, false,
              std::nullopt};
    case 3:
      return {"Vitre supplémentaire ajoutée sur un simple vitrage existant.", "Survitrage", 3, false, std::nullopt};
    // Only faces 2 and 3, those looking onto the gap between the two panes, count as a treated
    // double glazing here.
    case 4:
      if (face == 2 || face == 3)
        return {"Double vitrage à isolation thermique renforcée (VIR / Low-E). Couche basse émissivité en face " +
                    QString::number(*face) + ".",
                "Double vitrage ITR", 4, true, faceText};
      return {"Double vitrage sans traitement VIR. Performances moyennes.", "Double vitrage standard", 4, false,
              std::nullopt};
    // Takes each count other than 2, 3 and 4; the page itself offers only 6. Unlike double
    // glazing, whichever face is given counts as treated.
    default:
      if (face)
        return {"Triple vitrage avec traitement basse émissivité. Excellentes performances.", "Triple vitrage + VIR",
                reflets, true, faceText};
      return {"Triple vitrage sans traitement VIR. Très bonnes performances.", "Triple vitrage", reflets, false,
              std::nullopt};
  }
}

GlazingTestScreen::GlazingTestScreen(QWidget* parent) : PageScaffold("Test de vitrage", parent) {
  // The selectors in glazingRules start from this name, so changing one without the other loses
  // the page's styling.
  setObjectName("glazingTestScreen");
  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(16, 16, 16, 24);
  content_->setSpacing(14);
  setBody(body, true);
  // The window icon is painted in the theme's primary colour when it is made, so a theme change
  // needs new widgets.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &GlazingTestScreen::rebuild);
  rebuild();
}

void GlazingTestScreen::setReflets(int reflets) {
  reflets_ = reflets;
  // The question about the face is not shown for 2 or 3 reflections, so an answer given earlier
  // must not linger unseen.
  if (reflets == 2 || reflets == 3) face_.reset();
  rebuild();
}

// No value stands for the "Aucun" chip: no coloured reflection was seen.
void GlazingTestScreen::setFace(std::optional<int> face) {
  face_ = face;
  rebuild();
}

namespace {

// A low-emissivity glazing's result is tinted with the theme's primary colour.
const AppStyleRules glazingRules([](const AppTheme& theme) {
  // The alpha is out of 255: 46 is about 18 % opacity on a dark theme, 28 about 11 % on a light
  // one.
  QColor tint = theme.scheme.primary;
  tint.setAlpha(theme.isDark() ? 46 : 28);
  return QStringLiteral(
             "#glazingTestScreen QLabel#etapeVitrage { font-weight: 700; }\n"
             "#glazingTestScreen QFrame#resultatVitrage[lowE=\"true\"] { background: %1; border: 1px solid @cardLine; border-radius: 12px; }\n"
             "#glazingTestScreen QLabel#typeVitrage { font-size: 17px; font-weight: 800; }\n"
             "#glazingTestScreen QLabel#explicationVitrage { font-size: 13px; }\n"
             "#glazingTestScreen QLabel#faceVitrage { font-size: 12px; font-weight: 700; color: @primary; }")
      .arg(cssColor(tint));
});

QLabel* heading(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName("etapeVitrage");
  label->setWordWrap(true);
  return label;
}

QWidget* chipRow(const QList<Chip*>& chips) {
  auto* row = new QWidget;
  auto* flow = new FlowLayout(row, 0, 8, 8);
  for (Chip* chip : chips) flow->addWidget(chip);
  return row;
}

Chip* choiceChip(const QString& objectName, const QString& label, bool selected) {
  auto* chip = new Chip(Chip::Kind::Choice, label);
  chip->setObjectName(objectName);
  chip->setSelected(selected);
  return chip;
}

}  // namespace

void GlazingTestScreen::rebuild() {
  // The chip just tapped is among the widgets cleared here while its clicked handler is still
  // running, so it has to outlive this call.
  form_fields::clearLater(content_);
  const AppTheme& theme = AppThemeController::instance().theme();
  content_->addWidget(new InfoBanner(
      "Approchez une flamme (briquet) ou une source lumineuse de la vitre, dans l'obscurité. Comptez le nombre de "
      "reflets alignés : chaque surface de verre en crée un."));
  content_->addWidget(heading("1. Nombre de reflets observés"));
  QList<Chip*> counts;
  for (int n : {2, 3, 4, 6}) {
    Chip* chip = choiceChip("reflets" + QString::number(n), QString::number(n) + " reflets", reflets_ == n);
    connect(chip, &Chip::clicked, this, [this, n] { setReflets(n); });
    counts << chip;
  }
  content_->addWidget(chipRow(counts));

  // Must stay in step with setReflets, which forgets the face for the counts left out here.
  if (reflets_ == 4 || reflets_ == 6) {
    content_->addWidget(heading("2. Reflet coloré (violet/mauve = traitement Low-E / VIR) ?"));
    QList<Chip*> faces;
    Chip* none = choiceChip("faceAucune", "Aucun", !face_);
    connect(none, &Chip::clicked, this, [this] { setFace(std::nullopt); });
    faces << none;
    // One chip per reflection counted: 4 offers Face 1 to Face 4, 6 offers Face 1 to Face 6.
    for (int f = 1; f <= *reflets_; ++f) {
      Chip* chip = choiceChip("face" + QString::number(f), "Face " + QString::number(f), face_ == f);
      connect(chip, &Chip::clicked, this, [this, f] { setFace(f); });
      faces << chip;
    }
    content_->addWidget(chipRow(faces));
  }

  // No card is shown until a count has been chosen.
  if (reflets_) {
    const GlazingResult r = deduce(*reflets_, face_);
    auto* card = new QFrame;
    card->setObjectName("resultatVitrage");
    card->setProperty("card", true);
    // The tinted background in glazingRules is selected on this property being true.
    card->setProperty("lowE", r.lowE);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    auto* icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap("window", 22, theme.scheme.primary));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    auto* type = new QLabel(r.type);
    type->setObjectName("typeVitrage");
    col->addWidget(type);
    auto* explication = new QLabel(r.explication);
    explication->setObjectName("explicationVitrage");
    explication->setWordWrap(true);
    col->addWidget(explication);
    if (r.lowE && r.face) {
      auto* vir = new QLabel("Traitement VIR — " + *r.face);
      vir->setObjectName("faceVitrage");
      col->addWidget(vir);
    }
    row->addLayout(col, 1);
    content_->addWidget(card);
  }
  content_->addStretch(1);
}

// Built during static initialisation, so the screen is registered without other code having to
// name the class. The route arguments are not used.
static const ScreenRegistration glazingTestRegistration(
    "GlazingTestScreen", [](const ScreenContext& c, const RouteArgs&) { return new GlazingTestScreen(c.parent); });
