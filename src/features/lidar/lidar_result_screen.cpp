/*
 * Shows a room scan that is not stored yet and writes it into the room on request. The constructor
 * turns the variant map into scan_, the single source of both the page and the save; nothing on
 * the page edits it. buildBody() reads its measures and lists through lidar::number and
 * lidar::listOf, so an absent one shows as 0 or as an empty list. save() fetches the room afresh,
 * passes it with scan_ to lidar::scanColumns, and closes the page only when the update raised no
 * exception; otherwise the page stays open with its button usable again.
 */
#include "features/lidar/lidar_result_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "features/lidar/floor_plan_view.h"
#include "features/lidar/lidar_scan_map.h"
#include "features/lidar/lidar_widgets.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/termites/termites_providers.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/json_variant.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "platform/error_text.h"

using lidar::number;
using lidar_widgets::withUnit;

namespace {

// Gives no unit: the wall table has its units in the headings, and the totals and openings append
// their own.
QString two(double v) { return text_format::french(v, 2); }

// The legend's dots in the plan's colours, the heights under 1,80 m and the totals.
const AppStyleRules resultRules([](const AppTheme& theme) {
  // %1 serves twice, for the door dot and for the low wall heights, so both change together; %2 is
  // the window dot. The selectors depend on the legendDot and sousPente properties and on the
  // object names set below, so renaming one there without the other drops the style without any
  // error.
  return QStringLiteral(
             "#lidarResultScreen QLabel[legendDot=\"porte\"] { background: %1; border-radius: 6px; }\n"
             "#lidarResultScreen QLabel[legendDot=\"fenetre\"] { background: %2; border-radius: 6px; }\n"
             "#lidarResultScreen QLabel#hauteurMur[sousPente=\"true\"] { font-weight: 700; color: %1; }")
      .arg(theme.semantic.onWarningContainer.name(), theme.semantic.info.name());
});

// The kind must be one of the two legendDot values styled above, "porte" or "fenetre"; with
// another the dot keeps its place but has no colour. The box has no parent until the caller puts
// it in a layout.
QWidget* legendEntry(const char* kind, const QString& text) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* dot = new QLabel;
  dot->setFixedSize(12, 12);
  dot->setProperty("legendDot", kind);
  row->addWidget(dot);
  row->addWidget(new QLabel(text));
  return box;
}

}  // namespace

LidarResultScreen::LidarResultScreen(ProviderScope& scope, const QString& missionId, const QString& pieceId,
                                     const QVariantMap& scanData, QWidget* parent)
    : PageScaffold(QStringLiteral("Résultat du scan"), parent),
      scope_(scope),
      missionId_(missionId),
      pieceId_(pieceId),
      scan_(jsonFromVariant(scanData)) {
  setObjectName("lidarResultScreen");
  // buildBody() calls value() on scan_ without testing its type, so anything but an object is
  // replaced first. The page then opens with zero measures and no wall rows.
  if (!scan_.is_object()) scan_ = Json::object();
  // Must come after the check above, since the whole body is filled from scan_ here and is not
  // refreshed later.
  setBody(buildBody(), true);

  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 8, 16, 8);
  auto* cancel = new QPushButton(QStringLiteral("Annuler"));
  cancel->setObjectName("annuler");
  save_ = new QPushButton(QStringLiteral("Valider et enregistrer"));
  save_->setObjectName("enregistrer");
  save_->setProperty("variant", "filled");
  row->addWidget(cancel, 1);
  row->addWidget(save_, 2);
  setBottomBar(bar);
  // Leaves without writing: the scan lives only in this screen until save() runs.
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (Router* router = Router::of(this)) router->pop(this);
  });
  connect(save_, &QPushButton::clicked, this, &LidarResultScreen::save);
}

QWidget* LidarResultScreen::buildBody() {
  const AppTheme& theme = appTheme();
  auto* page = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(12);

  // An absent flag counts as false. The banner is only a reminder and changes none of the figures
  // below.
  if (scan_.value("has_rampant", false) == true)
    col->addWidget(new InfoBanner(QStringLiteral("Hauteurs de murs très différentes détectées (rampants probables) — "
                                                 "pensez à définir les zones < 1,80 m dans le détail de la pièce pour "
                                                 "le calcul Carrez."),
                                  BannerKind::warning));

  col->addWidget(new SectionHeader(QStringLiteral("Plan de la pièce")));
  col->addWidget(lidar_widgets::planFrame(new FloorPlanView(scan_, FloorPlanView::Style::ResultPage)));
  auto* legend = new QHBoxLayout;
  legend->addWidget(legendEntry("porte", QStringLiteral("Porte")));
  legend->addSpacing(16);
  legend->addWidget(legendEntry("fenetre", QStringLiteral("Fenêtre")));
  legend->addStretch(1);
  col->addLayout(legend);

  col->addWidget(lidar_widgets::valuesCard(
      QStringLiteral("Mesures"),
      {{QStringLiteral("Surface sol"), withUnit(number(scan_, "surface_sol"), 2, QStringLiteral(" m²"))},
       {QStringLiteral("Hauteur plafond"), withUnit(number(scan_, "hauteur_sous_plafond"), 2, " m")},
       {QStringLiteral("Périmètre"), withUnit(number(scan_, "perimetre"), 2, " m")},
       {QStringLiteral("Volume"), withUnit(number(scan_, "volume"), 1, QStringLiteral(" m³"))}}));

  const Json walls = lidar::listOf(scan_, "murs");
  col->addWidget(new SectionHeader(QStringLiteral("Décomposition des murs (%1)").arg(walls.size())));
  auto* table = new QFrame;
  table->setObjectName("tableMurs");
  table->setProperty("card", true);
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(16, 10, 16, 10);
  grid->setHorizontalSpacing(14);
  const QStringList headers{"Mur", "Orientation", "Long. (m)", "Haut. (m)", QStringLiteral("Surf. (m²)")};
  for (int c = 0; c < headers.size(); ++c) {
    QLabel* h = form_fields::caption(headers[c]);
    // A narrow window puts the unit under the heading rather than past the edge.
    h->setWordWrap(true);
    // The first two columns hold text and go left; the three numeric ones go right, like the cells
    // under them.
    h->setAlignment(c < 2 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(h, 0, c);
  }
  for (size_t i = 0; i < walls.size(); ++i) {
    const Json& w = walls[i];
    // Row 0 holds the headings, so wall i sits in row i + 1 and its label also counts from 1.
    const int r = int(i) + 1;
    grid->addWidget(new QLabel(QStringLiteral("Mur %1").arg(i + 1)), r, 0);
    const QString orientation = json::getString(w, "orientation");
    grid->addWidget(new QLabel(orientation.isEmpty() ? QStringLiteral("—") : orientation), r, 1);
    const double height = number(w, "hauteur");
    const QStringList values{two(number(w, "longueur")), two(height), two(number(w, "surface"))};
    // The index c counts the values, not the grid columns: 0, 1 and 2 land in columns 2, 3 and 4,
    // so c == 1 is the height.
    for (int c = 0; c < values.size(); ++c) {
      auto* cell = new QLabel(values[c]);
      cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (c == 1) {
        cell->setObjectName("hauteurMur");
        // The limit itself is not marked: 1.75 gets the style and 1.80 does not. An absent height
        // reads as 0 and is marked too.
        if (height < 1.8) {
          cell->setProperty("sousPente", true);
        }
      }
      grid->addWidget(cell, r, 2 + c);
    }
  }
  // The row after the last wall: with 4 walls they fill rows 1 to 4 and the total goes in row 5.
  // Without walls it follows the headings directly.
  const int last = int(walls.size()) + 1;
  auto* totalLabel = new QLabel(QStringLiteral("Total"));
  totalLabel->setProperty("bold", true);
  grid->addWidget(totalLabel, last, 0);
  // Both totals come from the scan's own fields and are not summed from the rows, so they can
  // differ from the column sums by rounding.
  auto* total = new QLabel(two(number(scan_, "perimetre")) + QStringLiteral(" m · ") +
                           two(number(scan_, "surface_murs_brute")) + QStringLiteral(" m²"));
  total->setObjectName("totalMurs");
  total->setProperty("bold", true);
  total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(total, last, 1, 1, 4);
  grid->setColumnStretch(1, 1);
  col->addWidget(table);

  // The openings' area is derived as gross minus net, not read from the list of openings: 42.50
  // gross and 36.20 net show 6.30 behind the minus sign.
  const double brute = number(scan_, "surface_murs_brute");
  const double nette = number(scan_, "surface_murs_nette");
  col->addWidget(lidar_widgets::valuesCard(
      QStringLiteral("Surfaces murales"),
      {{QStringLiteral("Surface brute murs"), withUnit(brute, 2, QStringLiteral(" m²"))},
       {QStringLiteral("Ouvertures (-)"), "-" + withUnit(brute - nette, 2, QStringLiteral(" m²"))},
       {QStringLiteral("Surface nette murs"), withUnit(nette, 2, QStringLiteral(" m²"))},
       {QStringLiteral("Surface vitrée"), withUnit(number(scan_, "surface_vitree"), 2, QStringLiteral(" m²"))}}));

  const Json openings = lidar::listOf(scan_, "ouvertures");
  if (!openings.empty()) {
    col->addWidget(new SectionHeader(QStringLiteral("Ouvertures (%1)").arg(openings.size())));
    for (const Json& o : openings) {
      // Only the exact type "porte" is a door; any other or absent type is shown as a window, in
      // title, icon and colour alike.
      const bool door = json::getString(o, "type") == QLatin1String("porte");
      auto* tile = new QFrame;
      tile->setObjectName("ouverture");
      tile->setProperty("card", true);
      auto* row = new QHBoxLayout(tile);
      row->setContentsMargins(14, 8, 14, 8);
      auto* icon = new QLabel;
      icon->setPixmap(MaterialIcons::pixmap(door ? "door_front" : "window", 24,
                                            door ? FloorPlanView::doorColour() : FloorPlanView::windowColour()));
      row->addWidget(icon);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(0);
      auto* title = new QLabel((door ? QStringLiteral("Porte") : QStringLiteral("Fenêtre")) + QStringLiteral(" — ") +
                               two(number(o, "largeur")) + QStringLiteral(" × ") + two(number(o, "hauteur")) + " m");
      title->setObjectName("ouvertureTitre");
      texts->addWidget(title);
      texts->addWidget(form_fields::caption(json::getString(o, "orientation")));
      row->addLayout(texts, 1);
      col->addWidget(tile);
    }
  }
  col->addStretch(1);
  return page;
}

// Writes once per click: saving_ turns away a second call, including one made directly rather than
// through the button. A missing room or an exception leaves saved false, which keeps the page and
// its scan for another try.
void LidarResultScreen::save() {
  if (saving_) return;
  saving_ = true;
  save_->setText(QStringLiteral("Enregistrement…"));
  save_->setEnabled(false);
  bool saved = false;
  try {
    auto repo = scope_.read(mesurageRepoProvider, missionId_);
    // The room is read again at this point because scanColumns() needs its current adjustment and
    // calculation mode to work out the net area.
    if (const auto room = repo->byId(pieceId_)) {
      repo->update(pieceId_, lidar::scanColumns(*room, scan_));
      saved = true;
    } else {
      SnackBar::showMessage(this, QStringLiteral("Pièce introuvable"));
    }
  } catch (const std::exception& e) {
    SnackBar::showMessage(this, QStringLiteral("Erreur : ") + userErrorText(e));
  }
  // The button is restored on success as well, before the page is left, so no member is touched
  // after the pop.
  saving_ = false;
  save_->setText(QStringLiteral("Valider et enregistrer"));
  save_->setEnabled(true);
  if (!saved) return;
  if (Router* router = Router::of(this)) router->pop(this);
}
