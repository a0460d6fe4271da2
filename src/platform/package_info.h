#pragma once

#include <QString>

// The application's version and build number, set by the build.
struct PackageInfo {
  static QString version();
  static QString buildNumber();
  static QString appName() { return QStringLiteral("Tarvelinko"); }
};
