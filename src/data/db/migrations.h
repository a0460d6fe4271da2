#pragma once

#include <vector>

// One step of a database's schema history: either plain SQL texts or a data hook
// written in C++ (run by the hook dispatcher of that database).
struct MigrationStep {
  int version = 0;
  // Executed in order, one call per text; a text may hold several statements.
  std::vector<const char*> statements;
  bool hook = false;
  // 0-based positions in statements whose SQLite errors are all ignored.
  std::vector<int> lenient;

  bool isLenient(int position) const;
};

// The main database's steps, versions 1 to kMainSchemaVersion in ascending order.
const std::vector<MigrationStep>& appMigrations();

inline constexpr int kMainSchemaVersion = 90;

// What the steps leave in a new file, all at once: the statements SQLite keeps for
// each table and index at the last version, in creation order.
const std::vector<const char*>& appSchemaStatements();
