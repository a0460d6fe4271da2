#pragma once

#include <QList>
#include <QMetaType>
#include <QPointF>

#include <optional>

#include "shared/page_scaffold.h"
#include "features/erp/erp_sources.h"

class QLabel;
class QPushButton;
class TileMapWidget;
class TileStore;

Q_DECLARE_METATYPE(ParcelleFeature)

namespace erp {

// Even-odd ray casting over the ring's points (x = longitude, y = latitude), the
// closing edge included.
bool pointInRing(const QList<QPointF>& ring, double x, double y);
// The first parcel, in list order, one of whose rings holds the point.
std::optional<ParcelleFeature> parcelleAt(const QList<ParcelleFeature>& parcelles, double lat, double lon);

}  // namespace erp

// The cadastral parcels around a point on the street map: a tap selects the
// parcel under it, "Utiliser" closes the page with the selected parcel (a
// ParcelleFeature in the router's result); the back arrow closes it with none.
class ErpParcelleMapScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr double kStartZoom = 18;
  static constexpr double kMinZoom = 15;
  static constexpr double kMaxZoom = 20;

  // sources: the public services (the screen's own when null); tiles: shared when given.
  ErpParcelleMapScreen(double lat, double lon, ErpSources* sources = nullptr, TileStore* tiles = nullptr,
                       QWidget* parent = nullptr);

  TileMapWidget* map() const { return map_; }
  bool isLoading() const { return loading_; }
  const QList<ParcelleFeature>& parcelles() const { return parcelles_; }
  const std::optional<ParcelleFeature>& selected() const { return selected_; }
  QString selectionText() const;
  QPushButton* useButton() const { return use_; }

  // Selects the parcel under a point; outside every parcel the selection stays.
  void selectAt(double lat, double lon);

 Q_SIGNALS:
  // The chosen parcel, also given to the router when the page closes.
  void chosen(const ParcelleFeature& parcelle);

 private:
  void load();
  void refresh();

  double lat_;
  double lon_;
  std::unique_ptr<ErpSources> ownSources_;
  ErpSources* sources_;
  bool loading_ = true;
  QList<ParcelleFeature> parcelles_;
  std::optional<ParcelleFeature> selected_;
  TileMapWidget* map_ = nullptr;
  QWidget* loadingCard_ = nullptr;
  QLabel* selection_ = nullptr;
  QPushButton* use_ = nullptr;
};
