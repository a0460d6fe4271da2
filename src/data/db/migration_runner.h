#pragma once

#include <QString>

#include <climits>
#include <functional>
#include <vector>

#include "data/db/migrations.h"

class SqliteDb;

// Runs the data hook of one version on the migrating connection.
using MigrationHook = std::function<void(SqliteDb& db, int version)>;

// Brings a database from its PRAGMA user_version to the last step at or below
// upTo. Each step runs in its own transaction together with its new user_version,
// so an interrupted run resumes at the step that failed and never repeats one
// that was recorded. A recorded version above every step leaves the file alone.
// Raises the first error that is not tolerated; the failing step is rolled back.
void runMigrations(SqliteDb& db, const std::vector<MigrationStep>& steps,
                   const MigrationHook& hook, int upTo = INT_MAX);

// The main database's steps and hooks. A file without any table gets the last
// version's schema at once, in one transaction with its user_version: the steps
// one by one would make SQLite read its whole schema again after each change.
void runAppMigrations(SqliteDb& db, int upTo = INT_MAX);

// Whether an SQLite error met while re-running a schema statement means that the
// change is already there: a duplicate column, an object that already exists, or a
// column to drop that is already gone.
bool isToleratedMigrationError(const QString& message, const QString& sql);

// Executes one text, ignoring the tolerated errors; raises any other.
void tolerantExec(SqliteDb& db, const QString& sql);
