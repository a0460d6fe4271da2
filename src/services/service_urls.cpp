/*
 * Gives the base addresses of outside services, looked up in the preferences with a built-in
 * default. The accessors pair a key with its default and leave the rest to read, which cleans the
 * text so that callers can append a path starting with "/". Nothing is cached here: each call asks
 * the preferences again.
 */
#include "services/service_urls.h"

#include "platform/platform.h"
#include "platform/preference_store.h"

QString ServiceUrls::companyDirectory() {
  return read(kCompanyDirectoryKey, kCompanyDirectoryDefault);
}

QString ServiceUrls::openDataPortal() { return read(kOpenDataPortalKey, kOpenDataPortalDefault); }

QString ServiceUrls::mapsSearch() { return read(kMapsSearchKey, kMapsSearchDefault); }

// The default is a bare host, while the one of mapsSearch already ends in "/maps", so the two take
// different suffixes.
QString ServiceUrls::mapsDirections() { return read(kMapsDirectionsKey, kMapsDirectionsDefault); }
QString ServiceUrls::addressService() { return read(kAddressServiceKey, kAddressServiceDefault); }

QString ServiceUrls::planTiles() { return read(kPlanTilesKey, kPlanTilesDefault); }

QString ServiceUrls::satelliteTiles() { return read(kSatelliteTilesKey, kSatelliteTilesDefault); }
QString ServiceUrls::gasNetwork() { return read(kGasNetworkKey, kGasNetworkDefault); }

QString ServiceUrls::riskApi() { return read(kRiskApiKey, kRiskApiDefault); }

QString ServiceUrls::riskPdf() { return read(kRiskPdfKey, kRiskPdfDefault); }

QString ServiceUrls::errialApi() { return read(kErrialApiKey, kErrialApiDefault); }

QString ServiceUrls::errialSite() { return read(kErrialSiteKey, kErrialSiteDefault); }

QString ServiceUrls::riskMapServer() { return read(kRiskMapServerKey, kRiskMapServerDefault); }

QString ServiceUrls::cadastreParcels() { return read(kCadastreParcelsKey, kCadastreParcelsDefault); }

QString ServiceUrls::aerialImagery() { return read(kAerialImageryKey, kAerialImageryDefault); }

QString ServiceUrls::osmWms() { return read(kOsmWmsKey, kOsmWmsDefault); }

QString ServiceUrls::googleAuth() { return read(kGoogleAuthKey, kGoogleAuthDefault); }

QString ServiceUrls::googleToken() { return read(kGoogleTokenKey, kGoogleTokenDefault); }

QString ServiceUrls::googleDrive() { return read(kGoogleDriveKey, kGoogleDriveDefault); }

// Has the same default as googleDrive but its own key: redirecting the drive elsewhere means
// setting both.
QString ServiceUrls::googleDriveUpload() { return read(kGoogleDriveUploadKey, kGoogleDriveUploadDefault); }

QString ServiceUrls::read(const QString& key, const QString& fallback) {
  QString url = Platform::preferences().getString(key).value_or(QString()).trimmed();
  // Tested after trimming, so a missing, empty or blank preference gives the default. The slashes
  // are removed afterwards, from a default too: "host/api//" becomes "host/api".
  if (url.isEmpty()) url = fallback;
  while (url.endsWith('/')) url.chop(1);
  return url;
}

// Only trims; trailing slashes are left to read. Storing an empty text brings the default back.
bool ServiceUrls::write(const QString& key, const QString& url) {
  return Platform::preferences().setString(key, url.trimmed());
}
