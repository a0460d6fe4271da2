#pragma once

#include <QString>

#include <stdexcept>

class SqliteDb;

// A hook step whose version has no hook.
class UnknownMigrationHook : public std::runtime_error {
 public:
  explicit UnknownMigrationHook(int version);
};

// Runs the main database's data hook of a version (30, 41, 51, 59, 60, 62).
// Hooks swallow their own errors: bad data is skipped, never stops a start.
void runMigrationHook(SqliteDb& db, int version);

namespace migration_hooks {

// Empties electrical control points that still use the older numbering.
void v30ElecResetOldCodes(SqliteDb& db);
// One report-naming mask per diagnosis type instead of a single one.
void v41NommageRapports(SqliteDb& db);
// Reference documents stored by absolute path become relative to Documents.
void v51MemoNormesRelativeUris(SqliteDb& db);
// Photo paths stored as absolute paths become relative to Documents.
void v59RelativePhotoUris(SqliteDb& db);
// PAH survey: new standard name and one layer per core sample.
void v60HapNormeEtCouches(SqliteDb& db);
// Electrical control points: yes and no answers are swapped.
void v62ElecFlipOuiNon(SqliteDb& db);

// The path after the last "/Documents/" of an absolute path; URLs, data URIs and
// other values unchanged.
QString relativePhotoPath(const QString& value);

}  // namespace migration_hooks
