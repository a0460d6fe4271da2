#pragma once

// What every fuzz target shares: an offscreen Qt application, a Documents folder and
// preferences of their own, and the input as Qt bytes or as a file.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "data/db/drift_db.h"
#include "data/db/migration_runner.h"
#include "data/db/schema_repair.h"
#include "data/db/sqlite_db.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "shared/documents_paths.h"

namespace fuzz {

// Each input writes databases afresh, and SQLite flushes every commit to the disk: on a
// busy disk a dossier's creation alone (a hundred flushes) took most of a minute. In a
// folder in memory a flush costs nothing, and an input is read in milliseconds.
inline QTemporaryDir& scratch() {
  static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tarvelinko-fuzz-XXXXXX")
                                                                   : QDir::tempPath() + "/tarvelinko-fuzz-XXXXXX");
  return dir;
}

// Called once from LLVMFuzzerInitialize.
inline void start(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  DocumentsPaths::setRootOverride(scratch().path() + "/Documents");
  Platform::setPreferences(std::make_shared<PreferenceStore>(scratch().path() + "/prefs.ini"));
  Platform::setSecureStore(std::make_shared<MemorySecureStore>());
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input written to a file of that name in the scratch folder (outside Documents).
inline QString file(const uint8_t* data, size_t size, const QString& name) {
  const QString path = scratch().path() + "/" + name;
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(reinterpret_cast<const char*>(data), qint64(size));
  return path;
}

// Documents emptied, for a target whose reader writes there.
inline QString freshDocuments() {
  const QString root = scratch().path() + "/Documents";
  QDir(root).removeRecursively();
  QDir().mkpath(root);
  return root;
}

// A main database of the last version, new for each input (copied from one made once).
inline std::shared_ptr<DriftDb> freshMainDb() {
  const QString made = scratch().path() + "/main-template.db";
  if (!QFile::exists(made)) {
    SqliteDb db(made);
    runAppMigrations(db);
    repairDriftSchema(db);
  }
  const QString path = freshDocuments() + "/SQLite/tarvelinko.db";
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile::copy(made, path);
  QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return std::make_shared<DriftDb>(path);
}

}  // namespace fuzz

#define FUZZ_INITIALIZE                                               \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {      \
    fuzz::start(argc, argv);                                          \
    return 0;                                                         \
  }
