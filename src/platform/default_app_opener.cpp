#include "platform/default_app_opener.h"

#include <QFileInfo>
#include <QProcess>

bool DefaultAppOpener::open(const QString& path) {
  if (path.isEmpty()) return false;
  // Detached: xdg-open may stay until the viewer closes, and the viewer must
  // outlive this call. An absolute path never reads as an option.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absoluteFilePath()});
}
