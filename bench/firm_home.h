#pragma once

// A home folder for the program to start in, as a user's: its Documents hold a main
// database at the last version, the busy firm's when `filled`, and the first start is
// behind it.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include "data/db/database_bootstrap.h"
#include "data/db/sqlite_db.h"
#include "firm_data.h"

namespace firm_home {

inline QString prepare(const QString& root, bool filled) {
  const QString home = root + (filled ? "/firm" : "/empty");
  const QString documents = home + "/Documents";
  DatabaseBootstrap bootstrap(documents);
  bootstrap.open();
  QDir().mkpath(documents + "/backups");
  QFile marker(documents + "/backups/.flutter_first_launch_done");
  marker.open(QIODevice::WriteOnly);
  marker.write("{}");
  if (filled) {
    SqliteDb db(bootstrap.dbPath());
    firm_data::fill(db);
  }
  QDir().mkpath(home + "/run");
  QFile(home + "/run").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return home;
}

// The environment of a program started in `home`: its settings, caches and runtime
// folder there.
inline QProcessEnvironment environment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  env.insert("XDG_RUNTIME_DIR", home + "/run");
  return env;
}

}  // namespace firm_home
