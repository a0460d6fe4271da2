#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

class SqliteDb;

// What a successful bootstrap leaves behind.
struct BootstrapResult {
  QString dbPath;           // absolute path of the main database file
  int userVersion = 0;      // schema version after migrations and repair
  bool existedBefore = false;  // the file was there when the bootstrap began
};

// A file or folder of the bootstrap could not be created or written.
class BootstrapFileError : public std::runtime_error {
 public:
  explicit BootstrapFileError(const QString& message);
  QString text() const { return QString::fromStdString(what()); }
};

// The only component that creates, migrates and repairs the main database file.
// The first time it meets a file left by an earlier program it first keeps, in the
// backups folder, a compacted copy and a JSON export of every table, then a marker
// so that this happens only once.
class DatabaseBootstrap {
 public:
  explicit DatabaseBootstrap(QString documentsDir);

  // Documents/"SQLite"/"tarvelinko.db".
  QString dbPath() const;
  QString backupsDir() const;
  QString markerPath() const;
  // The file's own journal mode, kept while an upgrade runs in another one.
  QString journalNotePath() const;

  // Does the whole bootstrap synchronously; raises whatever stops it. Given
  // `connection`, it leaves there its connection on the file, open and in the
  // file's own journal mode, for the typed layer to take over (one schema read
  // instead of two).
  BootstrapResult open(std::unique_ptr<SqliteDb>* connection = nullptr);

  // Writes every table of a connection as one compact JSON object
  // {"user_version":V,"tables":{name:[rows...]}}, row by row.
  static void exportAllTables(SqliteDb& db, const QString& filePath, int version);
  // Empties, in a copy, the secrets that older programs kept in tables (the SMTP
  // password before it moved to the keyring), their old bytes overwritten.
  static void blankLegacySecrets(SqliteDb& copy);

 private:
  void takeSafetyCopy();

  QString documentsDir_;
};
