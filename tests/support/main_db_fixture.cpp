#include "support/main_db_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

#include "data/db/migration_runner.h"
#include "data/db/migrations.h"
#include "data/db/schema_repair.h"
#include "data/db/sqlite_db.h"

namespace {

void copyFile(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  QFile::remove(to);
  if (!QFile::copy(from, to)) throw std::runtime_error("copie impossible : " + to.toStdString());
  QFile(to).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Changes whenever a step changes, so a kept template never outlives its steps.
// The repair adds its own indexes to a complete file: change the name below
// whenever it adds other ones.
QByteArray stepsKey() {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(
      "repair: partial indexes of numbers held as text, indexes of the start page's figures, of a client's "
      "missions, of the missions list's first screen, of the revenue page, of the missions by folder and of the clients list's order and status");
  for (const MigrationStep& step : appMigrations()) {
    hash.addData(QByteArray::number(step.version) + (step.hook ? "h" : "s"));
    for (const char* sql : step.statements) hash.addData(QByteArray(sql));
    for (int i : step.lenient) hash.addData(QByteArray::number(i));
  }
  return hash.result().toHex().left(16);
}

// What the bootstrap does for a new file, up to a version: the steps, then (at the
// last version) the repair. Templates are scratch files: no disk flush per step.
void buildTemplate(const QString& path, int version) {
  auto db = MainDbFixture::openScratch(path);
  runAppMigrations(*db, version);
  if (version >= kMainSchemaVersion) repairDriftSchema(*db);
}

// Templates are kept in the temporary folder across test processes, one per
// version and per content of the steps; a new one is renamed into place whole.
QString versionTemplate(int version) {
  static const QByteArray key = stepsKey();
  const QString path = QDir::temp().absoluteFilePath(
      QStringLiteral("tarvelinko-main-v%1-%2.db").arg(version).arg(QString::fromLatin1(key)));
  if (QFileInfo::exists(path)) return path;
  const QString scratch = path + "." + QUuid::createUuid().toString(QUuid::WithoutBraces);
  buildTemplate(scratch, version);
  if (!QFile::rename(scratch, path)) QFile::remove(scratch);  // another process was first
  return path;
}

}  // namespace

MainDbFixture::MainDbFixture() {
  result.dbPath = DatabaseBootstrap(docs.root()).dbPath();
  result.userVersion = kMainSchemaVersion;
  result.existedBefore = false;
  copyFile(versionTemplate(kMainSchemaVersion), result.dbPath);
}

std::unique_ptr<SqliteDb> MainDbFixture::open() const {
  return std::make_unique<SqliteDb>(path(), SqliteDb::OpenMode::ReadWrite);
}

void MainDbFixture::buildAtVersion(const QString& path, int version) {
  copyFile(versionTemplate(version), path);
}

std::unique_ptr<SqliteDb> MainDbFixture::openScratch(const QString& path) {
  auto db = std::make_unique<SqliteDb>(path);
  db->exec("PRAGMA synchronous = OFF");
  return db;
}

OldMainDb::OldMainDb(int version) {
  MainDbFixture::buildAtVersion(path(), version);
  db_ = MainDbFixture::openScratch(path());
}
