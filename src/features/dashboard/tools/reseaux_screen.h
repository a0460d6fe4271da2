#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "shared/page_scaffold.h"
#include "features/dashboard/tools/gaz_network_service.h"
#include "services/address_client.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class ProgressSpinner;
class TileMapWidget;
class TileStore;

// "Réseaux énergétiques": the gas pipes in service around an address, in red over a
// street or satellite map. Only the answers kept in the cache folder outlive the screen.
class ReseauxScreen : public PageScaffold {
  Q_OBJECT
 public:
  static inline const QColor kLineColor{0xE7, 0x4C, 0x3C};
  static constexpr double kLineWidth = 4;

  explicit ReseauxScreen(QWidget* parent = nullptr, TileStore* tiles = nullptr,
                         GazOptions options = GazOptions::fromSettings());

  void setGeocodeTimeoutMs(int ms) { geocodeTimeoutMs_ = ms; }

  // Geocodes the text, moves the map there and loads the network around it.
  void search(const QString& text);
  // Loads the network around a point.
  void loadNetwork(const GeoPoint& position);
  void toggleSatellite();

  const QList<GazLine>& lines() const { return lines_; }
  const QString& status() const { return status_; }
  bool isLoading() const { return loading_; }
  bool satellite() const { return satellite_; }
  TileMapWidget* map() const { return map_; }

 Q_SIGNALS:
  // The latest search or load has ended (its status is set).
  void finished();

 private:
  void fetchAround(const GeoPoint& position, int ticket);
  void finish(const QString& status);
  void refresh();

  QList<GazLine> lines_;
  bool satellite_ = false;
  bool loading_ = false;
  QString status_;
  int ticket_ = 0;  // the latest search; the answers of older ones are dropped
  int geocodeTimeoutMs_ = AddressClient::kGeocodeTimeoutMs;
  GazOptions options_;

  QLineEdit* address_;
  QPushButton* search_;
  ProgressSpinner* spinner_;
  QWidget* statusRow_;
  QLabel* statusIcon_;
  QLabel* statusText_;
  QToolButton* layerToggle_;
  TileMapWidget* map_;
};
