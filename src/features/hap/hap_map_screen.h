#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>

#include "features/shared/dossier_page.h"
#include "services/address_client.h"
#include "shared/json.h"
#include "shared/web_mercator.h"

class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TileMapWidget;
class TileStore;

// The cores on a map: a long press places a new one (its address looked up at that
// point), an address search moves the map, "Ma position" goes to the device's position.
class HapMapScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr int kFitPadding = 60;
  static constexpr int kPositionTimeoutMs = 15000;
  static const QList<QColor>& markerColors();

  // The tile store is shared when given; otherwise the screen keeps its own.
  HapMapScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr, TileStore* tiles = nullptr);

  TileMapWidget* map() const { return map_; }
  const QList<AddressSuggestion>& results() const { return results_; }
  bool isSatellite() const { return satellite_; }

  void searchAddress(const QString& query);
  // Asks for the new core's reference, then stores it at point with the address found there.
  void addCarotteAt(const GeoPoint& point);
  void goToGps();
  void toggleLayer();
  void recadrer();

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write of the survey: its row read once, the markers set again when the cores changed.
  bool patch(const TableChanges& changes) override;
  // The located cores of the row as stored, as markers.
  void showMarkers(const QVariantMap& row);
  void createBody();
  void showResults(const QList<AddressSuggestion>& results);
  void storeCarotte(Json carotte);

  TileStore* tiles_;
  QPointer<QWidget> page_;
  QLineEdit* search_ = nullptr;
  QAction* clear_ = nullptr;
  QVBoxLayout* resultsList_ = nullptr;
  TileMapWidget* map_ = nullptr;
  QToolButton* layerToggle_ = nullptr;
  QToolButton* recadrer_ = nullptr;
  QToolButton* gps_ = nullptr;
  QList<AddressSuggestion> results_;
  QList<GeoPoint> located_;
  // The cores' stored text the markers show.
  std::optional<QVariant> carottesShown_;
  bool satellite_ = false;
};
