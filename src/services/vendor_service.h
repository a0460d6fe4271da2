#pragma once

#include <QString>
#include <QUrl>

// The vendor's web service. Its address is a preference ("vendor_base_url") so
// that tests and staging point it elsewhere.
class VendorService {
 public:
  static constexpr const char* kBaseUrlKey = "vendor_base_url";
  static constexpr const char* kDefaultBaseUrl = "https://services.tarvelinko.fr";

  // The vendor's contact address, offered in the settings ("vendor_contact_email").
  static constexpr const char* kContactEmailKey = "vendor_contact_email";
  static constexpr const char* kDefaultContactEmail = "contact@tarvelinko.fr";

  static QUrl baseUrl();
  static QString contactEmail();
  // https only; plain http is accepted for this machine's loopback address alone.
  static bool isAcceptableBase(const QUrl& url);
  // base + path ("/application/app-status.json"), keeping any path prefix of base.
  static QUrl resolve(const QUrl& base, const QString& path);
};
