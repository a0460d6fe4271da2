#pragma once

#include <memory>

#include "data/db/drift_db.h"
#include "support/main_db_fixture.h"

// A fresh main database (in its own temporary Documents folder) opened through DriftDb.
struct ProfileDb {
  MainDbFixture main;
  std::unique_ptr<DriftDb> db = std::make_unique<DriftDb>(main.path());
};
