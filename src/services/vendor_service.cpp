/*
 * Reads the vendor's service address and contact e-mail from the preferences, with built-in
 * defaults, and joins a base address to a path.
 */
#include "services/vendor_service.h"

#include "platform/platform.h"
#include "platform/preference_store.h"
#include "shared/http_client.h"

QUrl VendorService::baseUrl() {
  return QUrl(Platform::preferences().getString(kBaseUrlKey).value_or(QString::fromLatin1(kDefaultBaseUrl)));
}

QString VendorService::contactEmail() {
  const QString stored = Platform::preferences().getString(kContactEmailKey).value_or(QString()).trimmed();
  return stored.isEmpty() ? QString::fromLatin1(kDefaultContactEmail) : stored;
}

bool VendorService::isAcceptableBase(const QUrl& url) { return HttpClient::isAcceptableBase(url); }

QUrl VendorService::resolve(const QUrl& base, const QString& path) {
  QUrl url = base;
  // A base path "/v1/" with "/status" gives "/v1/status"; path must bring its own leading slash.
  QString prefix = base.path();
  while (prefix.endsWith('/')) prefix.chop(1);
  url.setPath(prefix + path);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}
