/*
 * Turns asset keys into Qt resource paths and reads them whole, text() and json() both building on
 * bytes() and so sharing its exception.
 */
#include "shared/asset_bundle.h"

#include <QFile>

AssetMissingError::AssetMissingError(const QString& key)
    : std::runtime_error(("Ressource introuvable : " + key).toStdString()) {}

QString AssetBundle::resourcePath(const QString& key) {
  // "assets/a.json" gives ":/assets/a.json"; another prefix gives an empty path, which exists()
  // reports as false and bytes() as missing.
  if (!key.startsWith(QLatin1String("assets/"))) return {};
  return ":/" + key;
}

bool AssetBundle::exists(const QString& key) {
  const QString path = resourcePath(key);
  return !path.isEmpty() && QFile::exists(path);
}

QByteArray AssetBundle::bytes(const QString& key) {
  const QString path = resourcePath(key);
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) throw AssetMissingError(key);
  return file.readAll();
}

QString AssetBundle::text(const QString& key) { return QString::fromUtf8(bytes(key)); }

Json AssetBundle::json(const QString& key) { return json::parse(bytes(key)); }
