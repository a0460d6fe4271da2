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
  // Driving directions through ordered stops ("/maps/dir/?api=1&origin=...").
  static constexpr const char* kMapsDirectionsKey = "service_url_maps_itineraire";
  static constexpr const char* kMapsDirectionsDefault = "https://www.google.com";

  // Map tiles: the plan ("/{z}/{x}/{y}.png") and the satellite imagery
  // ("/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}").
  static constexpr const char* kPlanTilesKey = "service_url_tuiles_plan";
  static constexpr const char* kPlanTilesDefault = "https://tile.openstreetmap.org";
  static constexpr const char* kSatelliteTilesKey = "service_url_tuiles_satellite";
  static constexpr const char* kSatelliteTilesDefault = "https://server.arcgisonline.com";

  // Gas distributor's open-data portal: the network in service
  // ("/api/explore/v2.1/catalog/datasets/cartographie-du-reseau-grdf-en-service/records").
  static constexpr const char* kGasNetworkKey = "service_url_grdf_opendata";
  static constexpr const char* kGasNetworkDefault = "https://opendata.grdf.fr";

  // Public risk service: its API ("/api/v1/...") and the host that prints its
  // official report ("/api/v1/rapport_pdf").
  static constexpr const char* kRiskApiKey = "service_url_georisques_api";
  static constexpr const char* kRiskApiDefault = "https://georisques.gouv.fr";
  static constexpr const char* kRiskPdfKey = "service_url_georisques_pdf";
  static constexpr const char* kRiskPdfDefault = "https://www.georisques.gouv.fr";
  // Per-parcel risk notice: its API ("/api/...") and its web application.
  static constexpr const char* kErrialApiKey = "service_url_errial_api";
  static constexpr const char* kErrialApiDefault = "https://errial.georisques.gouv.fr";
  static constexpr const char* kErrialSiteKey = "service_url_errial_site";
  static constexpr const char* kErrialSiteDefault = "https://errial.georisques.gouv.fr";
  // BRGM risk map server ("/wxs/georisques/risques", WMS).
  static constexpr const char* kRiskMapServerKey = "service_url_brgm_wms";
  static constexpr const char* kRiskMapServerDefault = "https://mapsref.brgm.fr";
  // Cadastral parcels crossing a polygon ("/api/cadastre/parcelle").
  static constexpr const char* kCadastreParcelsKey = "service_url_cadastre_parcelles";
  static constexpr const char* kCadastreParcelsDefault = "https://apicarto.ign.fr";

  // Public aerial imagery (WMS "/wms-r/wms"): the aerial view of the ERP cover.
  static constexpr const char* kAerialImageryKey = "service_url_ign_wms";
  static constexpr const char* kAerialImageryDefault = "https://data.geopf.fr";
  // OpenStreetMap as a WMS ("/osm/service"): the base map under the ERP risk maps.
  static constexpr const char* kOsmWmsKey = "service_url_osm_wms";
  static constexpr const char* kOsmWmsDefault = "https://ows.terrestris.de";

  // AI model providers: chat completions ("/v1/chat/completions") of OpenAI, Mistral
  // and NVIDIA, Anthropic's messages ("/v1/messages"), Google's generative language
  // ("/v1beta/models/..."), and the hosted Ollama chat ("/api/chat").
  static constexpr const char* kOpenAiKey = "service_url_openai";
  static constexpr const char* kOpenAiDefault = "https://api.openai.com";
  static constexpr const char* kAnthropicKey = "service_url_anthropic";
  static constexpr const char* kAnthropicDefault = "https://api.anthropic.com";
  static constexpr const char* kGeminiKey = "service_url_gemini";
  static constexpr const char* kGeminiDefault = "https://generativelanguage.googleapis.com";
  static constexpr const char* kMistralKey = "service_url_mistral";
  static constexpr const char* kMistralDefault = "https://api.mistral.ai";
  static constexpr const char* kNvidiaKey = "service_url_nvidia";
  static constexpr const char* kNvidiaDefault = "https://integrate.api.nvidia.com";
  static constexpr const char* kOllamaCloudKey = "service_url_ollama_cloud";
  static constexpr const char* kOllamaCloudDefault = "https://ollama.com";

  // Google sign-in ("/o/oauth2/v2/auth"), its token service ("/token"), the
  // drive's REST interface ("/drive/v3/files") and its upload host
  // ("/upload/drive/v3/files").
  static constexpr const char* kGoogleAuthKey = "service_url_google_auth";
  static constexpr const char* kGoogleAuthDefault = "https://accounts.google.com";
  static constexpr const char* kGoogleTokenKey = "service_url_google_token";
  static constexpr const char* kGoogleTokenDefault = "https://oauth2.googleapis.com";
  static constexpr const char* kGoogleDriveKey = "service_url_google_drive";
  static constexpr const char* kGoogleDriveDefault = "https://www.googleapis.com";
  static constexpr const char* kGoogleDriveUploadKey = "service_url_google_drive_upload";
  static constexpr const char* kGoogleDriveUploadDefault = "https://www.googleapis.com";

  static QString companyDirectory();
  static QString openDataPortal();
  static QString mapsSearch();
  static QString mapsDirections();
  static QString addressService();
  static QString planTiles();
  static QString satelliteTiles();
  static QString gasNetwork();
  static QString riskApi();
  static QString riskPdf();
  static QString errialApi();
  static QString errialSite();
  static QString riskMapServer();
  static QString cadastreParcels();
  static QString aerialImagery();
  static QString osmWms();
  static QString googleAuth();
  static QString googleToken();
  static QString googleDrive();
  static QString googleDriveUpload();

  // The stored URL of a key, or the default; never ends with "/".
  static QString read(const QString& key, const QString& fallback);
  static bool write(const QString& key, const QString& url);
};
