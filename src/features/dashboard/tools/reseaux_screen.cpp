/*
 * Shows the gas lines around an address, or around a given position, on a tile map. A search
 * geocodes the text, moves the map, then fetches the network around the point; loadNetwork starts
 * at that last step. Both are asynchronous and share ticket_, a counter raised at each start so
 * that only the latest request may change the page. A request that is still current ends in
 * finish, which sets the status and emits finished.
 */
#include "features/dashboard/tools/reseaux_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/navigation/screen_registry.h"
#include "services/map_tiles.h"
#include "services/service_urls.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/theme.h"
#include "shared/tile_map_widget.h"

namespace {

constexpr GeoPoint kReseauxFranceCenter{46.5, 2.5};
const QColor kReseauxMapBackground{0xE0, 0xE0, 0xE0};

}  // namespace

ReseauxScreen::ReseauxScreen(QWidget* parent, TileStore* tiles, GazOptions options)
    : PageScaffold("Réseaux énergétiques", parent), options_(std::move(options)) {
  setObjectName("reseauxScreen");
  layerToggle_ = addAction("layers", "Vue satellite");
  layerToggle_->setObjectName("coucheCarte");
  connect(layerToggle_, &QToolButton::clicked, this, &ReseauxScreen::toggleSatellite);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(8, 8, 8, 8);
  searchRow->setSpacing(8);
  address_ = new QLineEdit;
  address_->setObjectName("adresse");
  address_->setPlaceholderText("Adresse (ex: 10 rue de Paris, Lyon)");
  address_->setAccessibleName("Adresse");
  address_->addAction(MaterialIcons::icon("search", 20, appTheme().scheme.onSurfaceVariant),
                      QLineEdit::LeadingPosition);
  // The keyboard's search runs even while a search is under way: the latest one wins.
  connect(address_, &QLineEdit::returnPressed, this, [this] { search(address_->text()); });
  searchRow->addWidget(address_, 1);
  search_ = new QPushButton("Chercher");
  search_->setObjectName("chercher");
  search_->setProperty("variant", "filled");
  // Fixes the width while the label is still there; refresh empties it during a search, and the
  // button would otherwise shrink.
  search_->setMinimumWidth(search_->sizeHint().width());
  auto* inButton = new QHBoxLayout(search_);
  inButton->setContentsMargins(0, 0, 0, 0);
  spinner_ = new ProgressSpinner(16, QColor(Qt::white), search_);
  spinner_->setObjectName("rechercheEnCours");
  inButton->addWidget(spinner_, 0, Qt::AlignCenter);
  connect(search_, &QPushButton::clicked, this, [this] { search(address_->text()); });
  searchRow->addWidget(search_);
  column->addLayout(searchRow);

  statusRow_ = new QWidget;
  statusRow_->setObjectName("statut");
  auto* statusLine = new QHBoxLayout(statusRow_);
  statusLine->setContentsMargins(12, 0, 12, 8);
  statusLine->setSpacing(6);
  statusIcon_ = new QLabel;
  statusIcon_->setPixmap(MaterialIcons::pixmap("plumbing", 16, kLineColor));
  statusLine->addWidget(statusIcon_);
  statusText_ = new QLabel;
  statusText_->setObjectName("statutTexte");
  statusText_->setWordWrap(true);
  statusText_->setProperty("fontPx", 12);
  statusLine->addWidget(statusText_, 1);
  column->addWidget(statusRow_);

  map_ = new TileMapWidget(tiles, body);
  map_->setObjectName("carteReseaux");
  map_->setBackground(kReseauxMapBackground);
  map_->setLayer(map_tiles::plan());
  map_->moveTo(kReseauxFranceCenter, 6);
  column->addWidget(map_, 1);
  setBody(body);
  // Comes last because it touches the button, the spinner and the status row; it hides the spinner
  // and the still empty status.
  refresh();
}

void ReseauxScreen::search(const QString& text) {
  // Blank text is ignored before a ticket is taken, so it does not cancel a search under way.
  if (text.trimmed().isEmpty()) return;
  const int ticket = ++ticket_;
  loading_ = true;  // the previous status stays until this search replaces it
  refresh();
  AddressClient(ServiceUrls::addressService(), nullptr, geocodeTimeoutMs_)
      .searchWithReason(text, 1, this, [this, ticket](AddressSearch found) {
        // If a second search takes ticket 2 while the first waits with ticket 1, the first answer
        // stops here and the page stays busy until the second ends.
        if (ticket != ticket_) return;
        if (found.error) return finish("Erreur : " + *found.error);
        if (found.found.isEmpty()) return finish("Adresse introuvable.");
        const GeoPoint point{found.found.front().lat, found.found.front().lng};
        // The map moves before the network is known, so the place is shown even if that load
        // fails.
        map_->moveTo(point, 17);
        fetchAround(point, ticket);
      });
}

// Takes a ticket too, so it supersedes a running search. The map is not moved.
void ReseauxScreen::loadNetwork(const GeoPoint& position) {
  const int ticket = ++ticket_;
  loading_ = true;
  refresh();
  fetchAround(position, ticket);
}

// The ticket must be the one the caller has just taken; with an older one the answer would be
// dropped.
void ReseauxScreen::fetchAround(const GeoPoint& position, int ticket) {
  fetchGaz(
      bboxAround(position.lat, position.lng), this,
      [this, ticket](GazFetch fetched) {
        // Checked again because another search may have started after the address was found.
        if (ticket != ticket_) return;
        // A failed load leaves the lines of the previous search on the map.
        if (fetched.failed()) return finish("Réseau indisponible (et pas de cache).");
        // An empty but successful answer also replaces the lines, which clears those of an earlier
        // search from the map.
        lines_ = fetched.lines;
        QList<MapPolyline> drawn;
        for (const GazLine& line : lines_) drawn << MapPolyline{line, kLineColor, kLineWidth};
        map_->setPolylines(drawn);
        finish(lines_.isEmpty() ? QStringLiteral("Aucun tracé gaz dans cette zone.")
                                : QString::number(lines_.size()) + " tronçon(s) gaz.");
      },
      options_);
}

// State is updated before the signal, so a listener already sees the new status and an idle page.
// A superseded request does not get here and emits nothing.
void ReseauxScreen::finish(const QString& status) {
  status_ = status;
  loading_ = false;
  refresh();
  Q_EMIT finished();
}

void ReseauxScreen::toggleSatellite() {
  satellite_ = !satellite_;
  map_->setLayer(satellite_ ? map_tiles::satellite() : map_tiles::plan());
  // The tooltip names the view the next click will bring, not the one on show.
  layerToggle_->setToolTip(satellite_ ? QStringLiteral("Vue plan") : QStringLiteral("Vue satellite"));
  layerToggle_->setAccessibleName(layerToggle_->toolTip());
}

// Derives these widgets from loading_ and status_ alone, so it must be called after either
// changes.
void ReseauxScreen::refresh() {
  search_->setEnabled(!loading_);
  search_->setText(loading_ ? QString() : QStringLiteral("Chercher"));
  spinner_->setVisible(loading_);
  statusRow_->setVisible(!status_.isEmpty());
  statusText_->setText(status_);
}

// Only the parent is passed on, so the screen opened by name runs with the constructor's default
// tile store and gas options.
static const ScreenRegistration reseauxRegistration(
    "ReseauxScreen", [](const ScreenContext& c, const RouteArgs&) { return new ReseauxScreen(c.parent); });
