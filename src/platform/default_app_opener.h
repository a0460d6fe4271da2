#pragma once

#include <QString>
#include <QStringList>

// Opens a file in the application the desktop associates with its type
// (xdg-open). Used to show a generated report or a template.
class DefaultAppOpener {
 public:
  virtual ~DefaultAppOpener() = default;
  // True when the opener could be started; what the application it hands the
  // file to does afterwards is not followed.
  virtual bool open(const QString& path);
};

// Records the files it was asked to open (tests); with startable false, acts
// as a system without an opener.
class RecordingAppOpener : public DefaultAppOpener {
 public:
  QStringList opened;
  bool startable = true;

  bool open(const QString& path) override {
    if (!startable) return false;
    opened << path;
    return true;
  }
};
