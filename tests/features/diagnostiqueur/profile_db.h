#pragma once

#include <QTemporaryDir>

#include <memory>

#include "data/db/drift_db.h"
#include "data/db/migrations.h"
#include "support/main_db_fixture.h"

// A main database as the start-up leaves it (the typed tables, the price list...),
// opened through DriftDb. Leaves the platform services to the test.
class ProfileDb {
 public:
  ProfileDb() {
    MainDbFixture::buildAtVersion(path(), kMainSchemaVersion);
    db = std::make_unique<DriftDb>(path());
  }
  QString path() const { return dir_.path() + "/tarvelinko.db"; }

 private:
  QTemporaryDir dir_;

 public:
  std::unique_ptr<DriftDb> db;
};
