#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include "shared/json.h"

class HttpClient;

// The diagnostician's identity on the ERP cover; every field may be empty.
struct ErpDiagProfile {
  QString raisonSociale;
  QString prenom;
  QString nom;
  QString adresse;
  QString codePostal;
  QString ville;
  QString siret;
  QString logoPath;  // the logo as image data, a file path or a "file://" URI; empty: none
  QString signatureUri;  // the signature as image data; empty: none
  QString dateVisite;  // the visit of the ERP's mission, signed for; empty: none (an ERP made apart)
};

// The pictures of the cover as data URLs, null when unavailable.
struct ErpCoverPictures {
  Json satellite;
  Json zonage;
  Json logo;
};

// What the ERP document's cover is made of: its pictures, fetched together, and
// its data map (dates, order number, address, parcel, parties, tiles).
namespace erp {

inline constexpr int kCoverPictureTimeoutMs = 25000;

// A request to an outside service: its base (a preference; https, or http on
// 127.0.0.1) and the encoded path and query. Invalid when the base is refused.
QUrl serviceRequestUrl(QString base, const QByteArray& pathAndQuery);

// Aerial view and clay overlay around a point (WMS 1.3.0, latitude first), 700 × 600.
QUrl ignOrthoUrl(double lat, double lon);
QUrl rgaOverlayUrl(double lat, double lon);

// "data:<type>;base64,…" of a GET answered 200; null on anything else.
void fetchAsDataUrl(const QUrl& url, const QString& mediaType, int timeoutMs, const QObject* context,
                    std::function<void(Json)> done, HttpClient* http = nullptr);
// A logo file (a leading "file://" removed) as a PNG data URL; null when unreadable.
Json fileToDataUrl(const QString& path);
// The aerial view, the clay overlay and the logo, the two downloads in flight together.
void fetchCoverPictures(double lat, double lon, const std::optional<ErpDiagProfile>& profile, const QObject* context,
                        std::function<void(ErpCoverPictures)> done, int timeoutMs = kCoverPictureTimeoutMs,
                        HttpClient* http = nullptr);

// Day, month, year of "yyyy-mm-dd…" or "d/m/yyyy" (two-digit day and month); three
// empty texts otherwise.
QStringList splitDate(const QString& date);
// Six months after the day; the month's last day when that day does not exist there.
QDate validityEnd(const QDate& today);
// "ERP-" and the milliseconds since the epoch in upper-case base 36.
QString orderNumber(qint64 millisSinceEpoch);
// From the tiles, else the commune of the notice; -1 when neither tells.
int seismicZoneOf(const Json& report);
int radonClassOf(const Json& report);

// The cover data map of a gathered report (lookup, avis, cadastre, synth).
Json buildErpCoverData(const Json& report, const std::optional<ErpDiagProfile>& profile, const QString& vendeurNom,
                       const QString& acquereurNom, const ErpCoverPictures& pictures, const QDateTime& now);

}  // namespace erp
