#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

#include "shared/json.h"

// A bundled asset that is not there (a key outside "assets/", or a file left out of assets.qrc).
class AssetMissingError : public std::runtime_error {
 public:
  explicit AssetMissingError(const QString& key);
};

// The application's bundled files (scripts, JSON catalogues, templates), read by their key
// "assets/..." from the resources compiled into the library.
class AssetBundle {
 public:
  static bool exists(const QString& key);
  static QByteArray bytes(const QString& key);
  static QString text(const QString& key);  // UTF-8
  // Throws Json::parse_error when the asset is no JSON.
  static Json json(const QString& key);

 private:
  static QString resourcePath(const QString& key);
};
