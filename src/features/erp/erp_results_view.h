#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <vector>

#include "shared/json.h"

class QLabel;
class QPushButton;
class HttpClient;

namespace erp {

// "Rue de l'Église, 75001 Paris" -> "rue_de_l_eglise_75001_paris": the part of file names.
QString erpSlug(const QString& label);

// A site of a result section with where it lies ("Sur la parcelle", "Dans un rayon
// de 500 m", "À proximité").
struct ErpSiteEntry {
  Json site;
  QString location;
};
// The entries of the lists of a section, in list order: on the parcel, in the radius, nearby.
std::vector<ErpSiteEntry> erpSiteEntries(const Json& avis, const std::vector<const char*>& lists);

// A risk map of the results: its title, map-server layer and accent colour.
struct ErpStaticMap {
  const char* title;
  const char* layer;
  const char* color;
  const char* icon;
};
const std::vector<ErpStaticMap>& erpStaticMaps();
// The base map and the risk layer of a results map (720 × 468); invalid when the
// service address is refused.
QUrl erpStaticBaseUrl(double lat, double lon);
QUrl erpStaticLayerUrl(const QString& layer, double lat, double lon);

}  // namespace erp

// One results map: the street map and the risk layer over it at 70 %, cropped to
// fill, a marker at the centre; a picture that does not come stays empty.
class ErpRiskMapView : public QWidget {
  Q_OBJECT
 public:
  ErpRiskMapView(const QUrl& base, const QUrl& layer, HttpClient* http = nullptr, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 468 / 720; }
  QSize sizeHint() const override { return {360, 234}; }
  bool hasBase() const { return base_.has_value(); }
  bool hasLayer() const { return layer_.has_value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QImage> base_;
  std::optional<QImage> layer_;
};

// The results of a gathered report: cache banner, address card, synthesis tiles,
// the two document buttons, the online notice, the risk maps and the sections.
class ErpResultsView : public QWidget {
  Q_OBJECT
 public:
  ErpResultsView(const Json& data, bool fromCache, HttpClient* http = nullptr, QWidget* parent = nullptr);

  void setGenerating(bool generating, int percent);
  void setDownloading(bool downloading);
  QPushButton* generateButton() const { return generate_; }
  QPushButton* downloadButton() const { return download_; }

 Q_SIGNALS:
  void parcelleRequested();
  void generateRequested();
  void downloadRequested();
  void avisRequested(const QUrl& url);

 private:
  QPushButton* generate_ = nullptr;
  QPushButton* download_ = nullptr;
};
