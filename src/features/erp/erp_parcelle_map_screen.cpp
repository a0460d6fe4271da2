/*
 * Shows the parcels around a point on a map and lets the user pick one. The constructor draws the
 * loading state, then load() asks ErpSources for the parcels; their arrival and every tap both go
 * through selectAt(). The labels, the button and the polygons are derived from parcelles_,
 * selected_ and loading_ by refresh(), which must run after any change to them. Rings store
 * longitude as x and latitude as y, whereas the map takes latitude first, so the two are swapped
 * at each crossing.
 */
#include "features/erp/erp_parcelle_map_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "shared/progress_spinner.h"
#include "shared/theme.h"
#include "services/map_tiles.h"
#include "shared/tile_map_widget.h"

namespace erp {

// Counts the edges met by a ray going from the point towards greater x; an odd count means inside.
// With the square (0,0), (4,0), (4,4), (0,4) and the point (1,1), only the edge at x = 4 lies to
// the right, so the answer is true. An empty ring gives false.
bool pointInRing(const QList<QPointF>& ring, double x, double y) {
  bool inside = false;
  for (qsizetype i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const double xi = ring[i].x(), yi = ring[i].y(), xj = ring[j].x(), yj = ring[j].y();
    // An edge counts only when one end is above y and the other is not. Horizontal edges are thus
    // skipped, and a corner at the ray's height is not counted twice where the outline passes
    // through it.
    if ((yi > y) == (yj > y)) continue;
    const double dy = yj - yi == 0 ? 1e-12 : yj - yi;
    if (x < (xj - xi) * (y - yi) / dy + xi) inside = !inside;
  }
  return inside;
}

// Takes latitude first, but longitude is the rings' x, hence the swapped arguments below.
std::optional<ParcelleFeature> parcelleAt(const QList<ParcelleFeature>& parcelles, double lat, double lon) {
  for (const ParcelleFeature& parcelle : parcelles)
    for (const QList<QPointF>& ring : parcelle.rings)
      if (pointInRing(ring, lon, lat)) return parcelle;
  return std::nullopt;
}

}  // namespace erp

namespace {

// The disabled colour is the same red at 35% opacity: int(0.35 * 255) gives an alpha of 89.
const AppStyleRules useRules([](const AppTheme&) {
  return QStringLiteral(
             "QPushButton#erpUseParcel { background: #DC2626; color: white; border: none; border-radius: 20px;"
             " padding: 10px 24px; }\n"
             "QPushButton#erpUseParcel:disabled { background: %1; }\n")
      .arg(cssColor(QColor(220, 38, 38, int(0.35 * 255.))));
});

// The selection is a copy, not a pointer into the list, so it is recognised by value.
bool sameParcelle(const ParcelleFeature& a, const ParcelleFeature& b) {
  return a.section == b.section && a.numero == b.numero && a.codeInsee == b.codeInsee && a.rings == b.rings;
}

}  // namespace

ErpParcelleMapScreen::ErpParcelleMapScreen(double lat, double lon, ErpSources* sources, TileStore* tiles,
                                           QWidget* parent)
    : PageScaffold(QStringLiteral("Choisir la parcelle"), parent), lat_(lat), lon_(lon) {
  setObjectName("erpParcelleMapScreen");
  // A source given by the caller is not owned and must outlive its use here.
  if (!sources) ownSources_ = std::make_unique<ErpSources>();
  sources_ = sources ? sources : ownSources_.get();

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* mapHolder = new QWidget;
  auto* mapLayout = new QGridLayout(mapHolder);
  mapLayout->setContentsMargins(0, 0, 0, 0);
  map_ = new TileMapWidget(tiles, mapHolder);
  map_->setLayer(map_tiles::plan());
  map_->setZoomLimits(kMinZoom, kMaxZoom);
  map_->moveTo({lat, lon}, kStartZoom);
  map_->setMarkers({{{lat, lon}, QString(), QColor(0x25, 0x63, 0xEB)}});
  mapLayout->addWidget(map_, 0, 0);
  loadingCard_ = new QFrame;
  loadingCard_->setProperty("card", true);
  auto* loadingRow = new QHBoxLayout(loadingCard_);
  loadingRow->addWidget(new ProgressSpinner(16, ThemeColor([](const AppTheme& t) { return t.scheme.primary; })));
  loadingRow->addWidget(new QLabel(QStringLiteral("Chargement des parcelles…")));
  // Same grid cell as the map, so the card floats over it instead of taking height from it.
  mapLayout->addWidget(loadingCard_, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
  column->addWidget(mapHolder, 1);
  connect(map_, &TileMapWidget::tapped, this, [this](const GeoPoint& p) { selectAt(p.lat, p.lng); });

  auto* panel = new QWidget;
  panel->setProperty("surface", "sheet");
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(16, 12, 16, 12);
  auto* info = new QLabel(QStringLiteral("Touchez une parcelle pour la sélectionner. Fond OSM · parcelles cadastre IGN."));
  info->setWordWrap(true);
  info->setProperty("textStyle", "bodySmall");
  info->setProperty("muted", true);
  panelLayout->addWidget(info);
  selection_ = new QLabel;
  selection_->setProperty("textStyle", "titleSmall");
  panelLayout->addWidget(selection_);
  use_ = new QPushButton(QStringLiteral("Utiliser"));
  use_->setObjectName("erpUseParcel");
  connect(use_, &QPushButton::clicked, this, [this] {
    if (!selected_) return;
    // Copied before the signal, so the router receives the same parcel even if a slot changes the
    // selection.
    const ParcelleFeature chosenParcelle = *selected_;
    Q_EMIT chosen(chosenParcelle);
    if (Router* router = Router::of(this)) router->pop(this, QVariant::fromValue(chosenParcelle));
  });
  panelLayout->addWidget(use_);
  column->addWidget(panel);
  setBody(body);
  // Shows the loading card and the disabled button before the request starts.
  refresh();
  load();
}

QString ErpParcelleMapScreen::selectionText() const {
  if (!selected_) return QStringLiteral("Aucune parcelle sélectionnée");
  // One arg() call with three values: a "%" sequence inside a value is not taken for a
  // placeholder.
  return QStringLiteral("Parcelle %1 %2 · %3").arg(selected_->section, selected_->numero, selected_->codeInsee);
}

void ErpParcelleMapScreen::load() {
  sources_->fetchParcellesAround(lat_, lon_, this, [this](QList<ParcelleFeature> parcelles) {
    parcelles_ = std::move(parcelles);
    // Cleared before selectAt(), whose refresh hides the card. An empty answer ends the loading
    // too and leaves nothing selected.
    loading_ = false;
    selectAt(lat_, lon_);
    refresh();
  });
}

void ErpParcelleMapScreen::selectAt(double lat, double lon) {
  if (auto found = erp::parcelleAt(parcelles_, lat, lon)) selected_ = std::move(found);
  refresh();
}

void ErpParcelleMapScreen::refresh() {
  loadingCard_->setVisible(loading_);
  selection_->setText(selectionText());
  use_->setEnabled(selected_.has_value());
  QList<MapPolygon> polygons;
  const QColor red(0xDC, 0x26, 0x26), slate(0x60, 0x7D, 0x8B);
  for (const ParcelleFeature& parcelle : parcelles_) {
    // A parcel with several rings has all of them highlighted together.
    const bool chosenOne = selected_ && sameParcelle(*selected_, parcelle);
    for (const QList<QPointF>& ring : parcelle.rings) {
      MapPolygon polygon;
      for (const QPointF& point : ring) polygon.points << GeoPoint{point.y(), point.x()};
      polygon.border = chosenOne ? red : slate;
      polygon.borderWidth = chosenOne ? 3 : 1;
      polygon.fill = chosenOne ? red : slate;
      polygon.fillOpacity = chosenOne ? 0.3 : 0.05;
      polygons << polygon;
    }
  }
  map_->setPolygons(polygons);
}
