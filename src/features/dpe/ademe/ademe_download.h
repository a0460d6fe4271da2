#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class HttpClient;

// Where the observatory's API is and how we introduce ourselves to it. Each is a preference whose
// default is the public service and the application's credentials.
struct AdemeApiOptions {
  static constexpr const char* kApiBaseKey = "service_url_ademe_api";
  static constexpr const char* kApiBaseDefault = "https://prd-x-ademe-externe-api.de-c1.eu1.cloudhub.io";
  static constexpr const char* kSiteKey = "service_url_ademe_observatoire";
  static constexpr const char* kSiteDefault = "https://observatoire-dpe-audit.ademe.fr";
  static constexpr const char* kClientIdKey = "ademe_api_client_id";
  static constexpr const char* kClientIdDefault = "7d03e1a9b52f4c6e8a0d19b3f72e5c48";
  static constexpr const char* kClientSecretKey = "ademe_api_client_secret";
  static constexpr const char* kClientSecretDefault = "B3d0c61Ea7f2D94b1e8C06aF3d7B92e4";

  QString apiBase;
  QString site;  // sent as Referer
  QString clientId;
  QString clientSecret;
  int timeoutMs = 30000;
  HttpClient* http = nullptr;  // the shared client when null

  static AdemeApiOptions fromSettings();
};

// The end of a download: the XML text, or a failure with its French message.
struct AdemeDownload {
  QString xml;
  std::optional<QString> error;
  bool failed() const { return error.has_value(); }
};

// A DPE number as the observatory writes it (13 letters and digits, upper case), or nothing.
std::optional<QString> normalizedDpeNumber(const QString& numero);

// Fetches the XML of a published DPE by its number. done is called once, later, and dropped when
// context is destroyed first. A malformed number fails without any request.
void downloadAdemeXml(const QString& numero, const QObject* context, std::function<void(AdemeDownload)> done,
                      const AdemeApiOptions& options = AdemeApiOptions::fromSettings());
