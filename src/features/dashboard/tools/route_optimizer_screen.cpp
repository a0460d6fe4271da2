/*
 * Turns typed addresses into an ordered driving route. Adding a point runs promptAddress, then
 * geocode, then place, each handing its answer on through a callback because the dialog does not
 * block. Stops stay in entry order in stops_, while optimize writes an ordered copy to route_; an
 * empty route_ means there is no current ordering, and shown() picks the list to display from
 * that. Methods that change these points call rebuild for the list and buttons and redrawMap for
 * the markers, since neither view follows the data by itself.
 */
#include "features/dashboard/tools/route_optimizer_screen.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "shared/navigation/screen_registry.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "services/address_client.h"
#include "services/map_tiles.h"
#include "services/service_urls.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/elided_label.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/tile_map_widget.h"

namespace {

// The haversine formula multiplies an angle by twice the radius; using the diameter takes in that
// factor of 2.
constexpr double kEarthDiameterKm = 12742;
constexpr GeoPoint kFranceCenter{46.5, 2.5};

double radians(double degrees) { return degrees * M_PI / 180; }

// The shortest decimal text that reads back to the same double.
QString routeCoordinate(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Latitude first, then longitude; directionsUrl uses this order for the origin, the destination
// and the waypoints.
QString routePosition(const GeoPoint& p) { return routeCoordinate(p.lat) + "," + routeCoordinate(p.lng); }

const AppStyleRules routeRules([](const AppTheme&) {
  return QStringLiteral(
             "#routeOptimizerScreen QLabel#badge { color: white; border-radius: 14px; font-size: 12px;"
             " font-weight: 800; background: @primary; }\n"
             "#routeOptimizerScreen QLabel#badge[start=\"true\"] { background: %1; }\n"
             "#routeOptimizerScreen QLabel#departLabel { font-size: 13px; }\n"
             "#routeOptimizerScreen QLabel#distance { font-size: 13px; font-weight: 700; }\n")
      .arg(RouteOptimizerScreen::kStartColor.name());
});

// A round badge: "D" in green for the start, the place in the route otherwise.
QLabel* routeBadge(const QString& text, bool start) {
  auto* badge = new QLabel(text);
  badge->setObjectName("badge");
  // Set before the badge is first styled, so the start="true" rule above matches without polishing
  // it again.
  badge->setProperty("start", start);
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(28, 28);
  return badge;
}

}  // namespace

RouteOptimizerScreen::RouteOptimizerScreen(QWidget* parent, TileStore* tiles)
    : PageScaffold("Optimisateur de trajet", parent) {
  setObjectName("routeOptimizerScreen");
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  map_ = new TileMapWidget(tiles, body);
  map_->setLayer(map_tiles::plan());
  map_->setObjectName("carteTrajet");
  map_->setFixedHeight(220);
  map_->moveTo(kFranceCenter, 6);
  column->addWidget(map_);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* listHost = new QWidget;
  listHost->setProperty("surface", "page");
  auto* listColumn = new QVBoxLayout(listHost);
  listColumn->setContentsMargins(12, 12, 12, 12);
  listColumn->setSpacing(8);
  // The start tile stays made: its label follows the start.
  auto* startTile = new ClickableCard;
  startTile->setObjectName("depart");
  startTile->setCursor(Qt::PointingHandCursor);
  auto* startRow = new QHBoxLayout(startTile);
  startRow->setContentsMargins(8, 8, 8, 8);
  startRow->addWidget(routeBadge("D", true));
  startLabel_ = new QLabel;
  startLabel_->setObjectName("departLabel");
  startLabel_->setWordWrap(true);
  startRow->addWidget(startLabel_, 1);
  startEdit_ = new QLabel;
  startRow->addWidget(startEdit_);
  connect(startTile, &ClickableCard::clicked, this, [this] { addStop(true); });
  listColumn->addWidget(startTile);
  auto* divider = new QFrame;
  divider->setProperty("divider", true);
  divider->setFixedHeight(1);
  listColumn->addWidget(divider);
  list_ = new QVBoxLayout;
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  listColumn->addLayout(list_, 1);
  scroll->setWidget(listHost);
  // Nothing is stored: the points typed are a new element, which no way out drops unasked.
  entered_ = new EditSession(this);
  entered_->begin(true);
  column->addWidget(scroll, 1);
  setBody(body);

  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 12);
  optimize_ = new QPushButton(MaterialIcons::icon("auto_fix_high", 18, appTheme().scheme.onPrimary), "Optimiser");
  optimize_->setObjectName("optimiser");
  optimize_->setProperty("variant", "filled");
  connect(optimize_, &QPushButton::clicked, this, &RouteOptimizerScreen::optimize);
  navigate_ = new QPushButton(MaterialIcons::icon("navigation", 18, appTheme().scheme.onPrimary), "Naviguer");
  navigate_->setObjectName("naviguer");
  navigate_->setProperty("variant", "filled");
  connect(navigate_, &QPushButton::clicked, this, &RouteOptimizerScreen::navigate);
  row->addWidget(optimize_, 1);
  row->addWidget(navigate_, 1);
  setBottomBar(bar);

  // Row icons and marker colours are read from the theme when they are made, so a theme change has
  // to make them again.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    rebuild();
    redrawMap();
  });
  // Must come after the widgets above are made: it writes to the start labels, list_ and both
  // bottom buttons.
  rebuild();
}

// Great-circle distance, with inputs in degrees. One degree of latitude gives h = sin²(0.5°),
// atan2 returns 0.5° or about 0.008727 rad, and times 12742 that is about 111.2 km.
double RouteOptimizerScreen::haversineKm(const GeoPoint& a, const GeoPoint& b) {
  const double dLat = radians(b.lat - a.lat), dLng = radians(b.lng - a.lng);
  const double h = std::pow(std::sin(dLat / 2), 2) +
                   std::cos(radians(a.lat)) * std::cos(radians(b.lat)) * std::pow(std::sin(dLng / 2), 2);
  return kEarthDiameterKm * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

RouteOrdering RouteOptimizerScreen::orderByNearest(const GeoPoint& start, const QList<RouteStop>& stops) {
  RouteOrdering out;
  QList<RouteStop> remaining = stops;
  GeoPoint current = start;
  while (!remaining.isEmpty()) {
    int best = 0;
    double bestKm = haversineKm(current, remaining[0].position);
    for (int i = 1; i < remaining.size(); ++i) {
      const double km = haversineKm(current, remaining[i].position);
      if (km < bestKm) best = i, bestKm = km;  // strictly nearer: ties keep the order of entry
    }
    out.totalKm += bestKm;
    // Read before takeAt removes the stop, after which the index best would point at another one
    // or past the end.
    current = remaining[best].position;
    out.route << remaining.takeAt(best);
  }
  return out;
}

// The route must not be empty, as last() is the destination. For stops A, B, C the destination is
// C and the waypoints are A|B; a single stop gets no waypoints part.
QUrl RouteOptimizerScreen::directionsUrl(const QString& base, const GeoPoint& start, const QList<RouteStop>& route) {
  QString url = base + "/maps/dir/?api=1&origin=" + routePosition(start) +
                "&destination=" + routePosition(route.last().position);
  if (route.size() > 1) {
    QStringList waypoints;
    for (int i = 0; i + 1 < route.size(); ++i) waypoints << routePosition(route[i].position);
    url += "&waypoints=" + waypoints.join('|');
  }
  return QUrl(url + "&travelmode=driving");
}

void RouteOptimizerScreen::addStop(bool isStart) {
  promptAddress(isStart ? "Point de départ" : "Étape", [this, isStart](std::optional<QString> text) {
    // Cancelled and blank entries change nothing. Trimming serves this test alone: the text goes
    // to the geocoder and into the label as typed.
    if (!text || text->trimmed().isEmpty()) return;
    busy_ = true;
    rebuild();
    geocode(*text, [this, isStart, label = *text](std::optional<GeoPoint> position) {
      // Cleared before either outcome rebuilds, because rebuild reads it to enable the add button
      // again.
      busy_ = false;
      if (!position) {
        rebuild();
        SnackBar::showMessage(this, "Adresse introuvable.", kSnackMs);
        return;
      }
      place(isStart, label, *position);
    });
  });
}

// Common end of both kinds of entry. Clearing route_ makes shown() fall back to stops_, so the new
// point appears in entry order and the user has to optimize again.
void RouteOptimizerScreen::place(bool isStart, const QString& text, const GeoPoint& position) {
  if (isStart)
    start_ = RouteStop{text, position};
  else
    stops_ << RouteStop{text, position};
  route_.clear();  // the total stays until the next ordering
  noteEntered();
  map_->moveTo(position, 13);
  rebuild();
  redrawMap();
}

void RouteOptimizerScreen::removeStop(int index) {
  // The index refers to stops_, whereas an ordered list shows route_, where the same index may be
  // another stop; hence removal is refused while a route exists.
  if (!route_.isEmpty() || index < 0 || index >= stops_.size()) return;
  stops_.removeAt(index);
  noteEntered();
  rebuild();
  redrawMap();
}

// Called after each change to the points. Removing the last stop while a start is set still counts
// as entered.
void RouteOptimizerScreen::noteEntered() {
  if (start_ || !stops_.isEmpty())
    entered_->changed();
  else
    entered_->revert();
}

void RouteOptimizerScreen::optimize() {
  if (!start_ || stops_.isEmpty()) return;
  const RouteOrdering ordering = orderByNearest(start_->position, stops_);
  // stops_ is left as it was, so entry order comes back once place clears the route.
  route_ = ordering.route;
  totalKm_ = ordering.totalKm;
  rebuild();
  redrawMap();
}

void RouteOptimizerScreen::navigate() {
  // directionsUrl needs at least one stop in the route, which this check ensures.
  if (!start_ || route_.isEmpty()) return;
  // A link the system cannot open is simply not opened.
  Platform::urlLauncher().open(directionsUrl(ServiceUrls::mapsDirections(), start_->position, route_));
}

// Opens the dialog and returns at once; done gets the text on acceptance and nullopt on any other
// result.
void RouteOptimizerScreen::promptAddress(const QString& title, std::function<void(std::optional<QString>)> done) {
  QDialog* dialog = dialogFrame(this, title, "adressePrompt");
  dialog->setMinimumWidth(0);
  auto* field = new QLineEdit;
  field->setObjectName("adresse");
  field->setPlaceholderText("Adresse (ex: 5 rue de la Paix, Lyon)");
  field->setMinimumWidth(320);
  dialog->layout()->addWidget(field);
  auto* buttons = new QDialogButtonBox;
  auto* cancel = buttons->addButton("Annuler", QDialogButtonBox::RejectRole);
  cancel->setObjectName("annuler");
  cancel->setProperty("variant", "text");
  auto* add = buttons->addButton("Ajouter", QDialogButtonBox::AcceptRole);
  add->setObjectName("ajouter");
  add->setProperty("variant", "text");
  dialog->layout()->addWidget(buttons);
  // An address typed is a new stop: Escape and the page's ways out ask before dropping it.
  auto* edits = new EditSession(dialog);
  edits->begin(true);
  connect(field, &QLineEdit::textEdited, edits, &EditSession::changed);
  // The session is reverted before the dialog closes, so an explicit button press leaves no
  // pending edit to ask about; keep does the same.
  const auto drop = [dialog, edits] {
    edits->revert();
    dialog->done(QDialog::Rejected);
  };
  const auto keep = [dialog, edits] {
    edits->revert();
    dialog->accept();
  };
  connect(buttons, &QDialogButtonBox::rejected, dialog, drop);
  connect(buttons, &QDialogButtonBox::accepted, dialog, keep);
  connect(field, &QLineEdit::returnPressed, dialog, keep);
  // Each way of closing ends here, so done is called from one place; the field is read while the
  // dialog still exists.
  connect(dialog, &QDialog::finished, this, [field, done](int result) {
    done(result == QDialog::Accepted ? std::optional<QString>(field->text()) : std::nullopt);
  });
  dialog->open();
  field->setFocus();
}

// Asks for a single suggestion and takes its position. A failed search and an empty list both
// become nullopt, so the caller shows one message for the two.
void RouteOptimizerScreen::geocode(const QString& text, std::function<void(std::optional<GeoPoint>)> done) {
  AddressClient(ServiceUrls::addressService(), nullptr, geocodeTimeoutMs_)
      .search(text, 1, this, [done](std::optional<QList<AddressSuggestion>> found) {
        if (!found || found->isEmpty()) return done(std::nullopt);
        done(GeoPoint{found->front().lat, found->front().lng});
      });
}

// With a start set, point 0 is the start and point i is the i-th entry of shown(), so marker
// numbers agree with the badges made by rebuild.
void RouteOptimizerScreen::redrawMap() {
  const QColor primary = appTheme().scheme.primary;
  QList<GeoPoint> points;
  if (start_) points << start_->position;
  for (const RouteStop& stop : shown()) points << stop.position;
  QList<MapMarker> markers;
  for (int i = 0; i < points.size(); ++i) {
    const bool first = i == 0;
    markers << MapMarker{points[i], first ? QStringLiteral("D") : QString::number(i), first ? kStartColor : primary,
                         MapMarker::Style::disc};
  }
  map_->setMarkers(markers);
  QList<MapPolyline> lines;
  // The line joins the points in visiting order, so it is drawn for an ordered route and not for
  // stops in entry order.
  if (start_ && !route_.isEmpty()) lines << MapPolyline{points, primary, 3};
  map_->setPolylines(lines);
}

void RouteOptimizerScreen::rebuild() {
  // Detached at once, deleted later: the button that asked for this may still be running.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt hands over the layout item, and deleting that does not delete its widget. The stretch
    // at the end has no widget, so its item is all there is to free.
    delete item;
  }
  const AppTheme& theme = appTheme();
  startLabel_->setText(start_ ? start_->label : QStringLiteral("Définir le point de départ"));
  startEdit_->setPixmap(MaterialIcons::pixmap("edit", 18, theme.scheme.onSurfaceVariant));

  const bool ordered = !route_.isEmpty();
  const QList<RouteStop>& entries = shown();
  for (int i = 0; i < entries.size(); ++i) {
    auto* card = new QFrame;
    card->setObjectName("etape");
    card->setProperty("card", true);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 6, 8);
    row->addWidget(routeBadge(QString::number(i + 1), false));
    auto* label = new ElidedLabel(entries[i].label, 2);
    label->setObjectName("etapeLabel");
    row->addWidget(label, 1, Qt::AlignVCenter);
    if (!ordered) {
      auto* remove = new QToolButton;
      remove->setObjectName("supprimerEtape");
      remove->setToolTip("Supprimer");
      remove->setAutoRaise(true);
      remove->setIcon(MaterialIcons::icon("delete_outline", 20, theme.semantic.danger));
      // The captured index stays right because place and removeStop both rebuild the rows after
      // changing stops_.
      connect(remove, &QToolButton::clicked, this, [this, i] { removeStop(i); });
      row->addWidget(remove);
    }
    list_->addWidget(card);
  }

  if (stops_.isEmpty())
    list_->addWidget(new InfoBanner(
        "Définissez un point de départ puis ajoutez vos étapes. L'optimiseur calcule l'ordre de visite le plus court.",
        BannerKind::info));

  auto* add = new QPushButton(MaterialIcons::icon("add_location_alt", 18, theme.scheme.primary), "Ajouter une étape");
  add->setObjectName("ajouterEtape");
  add->setEnabled(!busy_);
  connect(add, &QPushButton::clicked, this, [this] { addStop(false); });
  list_->addWidget(add);

  // Hidden at zero, which covers both the time before the first ordering and a route whose points
  // all coincide.
  if (totalKm_ > 0) {
    auto* total = new QLabel("Distance optimisée : " + QLocale::c().toString(totalKm_, 'f', 1) + " km (à vol d'oiseau)");
    total->setObjectName("distance");
    list_->addWidget(total);
  }
  list_->addStretch(1);

  // Off once a route exists, until place clears it; navigate shows in exactly that ordered state.
  optimize_->setEnabled(start_ && !stops_.isEmpty() && !ordered);
  navigate_->setVisible(ordered);
}

// Constructed during static initialisation, which ties the name to a factory. The route arguments
// are ignored and the tile store keeps its null default.
static const ScreenRegistration routeOptimizerRegistration(
    "RouteOptimizerScreen", [](const ScreenContext& c, const RouteArgs&) { return new RouteOptimizerScreen(c.parent); });
