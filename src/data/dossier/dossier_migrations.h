#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class SqliteDb;

// "ALTER TABLE <table> ADD COLUMN <definition>"; a column that is already there counts as added.
struct ColumnAddition {
  QString table;
  QString definition;
  QString sql() const;
};

// One schema version of a dossier file: the tables it creates, then the columns it adds.
struct DossierStep {
  int version;
  QStringList statements;
  std::vector<ColumnAddition> additions;
};

// The schema of a mission's "dossier.db". Each step of an upgrade runs in its own
// transaction together with its user_version, so an interrupted upgrade resumes at the
// step that did not finish; a new file (version 0) takes every step in one.
class DossierMigrations {
 public:
  static constexpr int kVersion = 32;

  static const std::vector<DossierStep>& steps();
  // Applies every step above the file's user_version, up to `target`. A failing step is
  // rolled back whole and its error raised; in an upgrade the steps before it stay applied.
  static void migrate(SqliteDb& db, int target = kVersion);
};
