#pragma once

#include <QString>

// Base URLs of the outside services. Each is a preference with the public
// address as its default, so a test or a proxy can point it elsewhere.
class ServiceUrls {
 public:
  // Public company directory ("Annuaire des Entreprises").
  static constexpr const char* kCompanyDirectoryKey = "service_url_annuaire_entreprises";
  static constexpr const char* kCompanyDirectoryDefault = "https://recherche-entreprises.api.gouv.fr";
  // National open-data portal (the diagnostician directory dataset).
  static constexpr const char* kOpenDataPortalKey = "service_url_data_gouv";
  static constexpr const char* kOpenDataPortalDefault = "https://www.data.gouv.fr";

  // National address service (geocoding of a free address).
  static constexpr const char* kAddressServiceKey = "service_url_adresse";
  static constexpr const char* kAddressServiceDefault = "https://api-adresse.data.gouv.fr";

  // Map search opened on an address ("?q=<address>").
  static constexpr const char* kMapsSearchKey = "service_url_maps_search";
  static constexpr const char* kMapsSearchDefault = "https://www.google.com/maps";

  // Map tiles: the plan ("/{z}/{x}/{y}.png") and the satellite imagery
  // ("/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}").
  static constexpr const char* kPlanTilesKey = "service_url_tuiles_plan";
  static constexpr const char* kPlanTilesDefault = "https://tile.openstreetmap.org";
  static constexpr const char* kSatelliteTilesKey = "service_url_tuiles_satellite";
  static constexpr const char* kSatelliteTilesDefault = "https://server.arcgisonline.com";

  static QString companyDirectory();
  static QString openDataPortal();
  static QString mapsSearch();
  static QString addressService();
  static QString planTiles();
  static QString satelliteTiles();

  // The stored URL of a key, or the default; never ends with "/".
  static QString read(const QString& key, const QString& fallback);
  static bool write(const QString& key, const QString& url);
};
