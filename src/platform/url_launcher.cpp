/*
 * Checks a link's scheme and host before passing it to the desktop's handler, and reduces a local
 * path to an existing folder first; the two protected methods alone touch QDesktopServices.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>
#include <QFileInfo>

bool UrlLauncher::isAllowed(const QUrl& url) {
  static const QStringList schemes{"http", "https", "mailto", "tel"};
  if (!url.isValid() || !schemes.contains(url.scheme().toLower())) return false;
  if ((url.scheme() == "http" || url.scheme() == "https") && url.host().isEmpty()) return false;
  return true;
}

bool UrlLauncher::open(const QUrl& url) { return isAllowed(url) && openAllowed(url); }

bool UrlLauncher::showInFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  const QFileInfo folder(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
  return folder.isDir() && openFolder(folder.absoluteFilePath());
}

bool UrlLauncher::openAllowed(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool UrlLauncher::openFolder(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
