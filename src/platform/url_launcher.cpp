#include "platform/url_launcher.h"

#include <QDesktopServices>

bool UrlLauncher::isAllowed(const QUrl& url) {
  static const QStringList schemes{"http", "https", "mailto", "tel"};
  if (!url.isValid() || !schemes.contains(url.scheme().toLower())) return false;
  if ((url.scheme() == "http" || url.scheme() == "https") && url.host().isEmpty()) return false;
  return true;
}

bool UrlLauncher::open(const QUrl& url) { return isAllowed(url) && openAllowed(url); }

bool UrlLauncher::openAllowed(const QUrl& url) { return QDesktopServices::openUrl(url); }
