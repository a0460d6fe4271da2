#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "shared/page_scaffold.h"
#include "services/address_client.h"
#include "shared/web_mercator.h"

class EditSession;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TileMapWidget;
class TileStore;

// One point of the route: the address as the user typed it and where it lies.
struct RouteStop {
  QString label;
  GeoPoint position;
  bool operator==(const RouteStop& other) const {
    return label == other.label && position.lat == other.position.lat && position.lng == other.position.lng;
  }
};

// Stops ordered by repeated nearest neighbour from the start, with the distance covered
// (the way back to the start not counted).
struct RouteOrdering {
  QList<RouteStop> route;
  double totalKm = 0;
};

// "Optimisateur de trajet": a start and stops typed as addresses, geocoded, ordered by
// straight-line distance, shown on a map and handed to the maps service for driving
// directions. Nothing is stored: the stops live as long as the screen, and leaving it
// with points entered asks before dropping them.
class RouteOptimizerScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr int kSnackMs = 4000;
  static inline const QColor kStartColor{0x4C, 0xAF, 0x50};

  explicit RouteOptimizerScreen(QWidget* parent = nullptr, TileStore* tiles = nullptr);

  static double haversineKm(const GeoPoint& a, const GeoPoint& b);
  static RouteOrdering orderByNearest(const GeoPoint& start, const QList<RouteStop>& stops);
  // "<base>/maps/dir/?api=1&origin=…&destination=…[&waypoints=a|b]&travelmode=driving".
  static QUrl directionsUrl(const QString& base, const GeoPoint& start, const QList<RouteStop>& route);

  void setGeocodeTimeoutMs(int ms) { geocodeTimeoutMs_ = ms; }

  // Asks for an address and geocodes it; the start replaces the start, a stop is appended.
  void addStop(bool isStart);
  void removeStop(int index);
  void optimize();
  void navigate();

  const std::optional<RouteStop>& start() const { return start_; }
  const QList<RouteStop>& stops() const { return stops_; }
  const QList<RouteStop>& route() const { return route_; }
  double totalKm() const { return totalKm_; }
  bool busy() const { return busy_; }
  TileMapWidget* map() const { return map_; }

 private:
  void promptAddress(const QString& title, std::function<void(std::optional<QString>)> done);
  void geocode(const QString& text, std::function<void(std::optional<GeoPoint>)> done);
  void place(bool isStart, const QString& text, const GeoPoint& position);
  const QList<RouteStop>& shown() const { return route_.isEmpty() ? stops_ : route_; }
  void rebuild();
  void redrawMap();
  // The points entered are held by the page's session, or nothing is when none is left.
  void noteEntered();

  std::optional<RouteStop> start_;
  QList<RouteStop> stops_;
  QList<RouteStop> route_;
  double totalKm_ = 0;
  bool busy_ = false;
  int geocodeTimeoutMs_ = AddressClient::kGeocodeTimeoutMs;

  TileMapWidget* map_;
  QLabel* startLabel_;
  QLabel* startEdit_;
  QVBoxLayout* list_;
  EditSession* entered_;
  QPushButton* optimize_;
  QPushButton* navigate_;
};
