/*
 * Gives a mission back its earlier dossier folder when the numbered folder it records holds
 * nothing typed. A shared query pairs a recorded "<folder>_<n>" with an unrecorded "<folder>" that
 * has a dossier file on disk; run() tests the numbered folder, repoints the mission and deletes
 * that folder, while keptBeside() only reports the pair. The test compares the rows in the
 * folder's database with the defaults of an in-memory schema migrated to the same version. Doubt
 * counts as typed content, so the folder stays.
 */
#include "services/dossier_folder_mend.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"

namespace {

const QString kTables = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");

struct SentAside {
  QString missionId;
  QString path;     // "<folder>_<n>", recorded by the mission
  QString earlier;  // "<folder>", recorded by none, holding a dossier
};

// "<folder>_<n>" (n >= 2) gives "<folder>" and n; anything else nothing.
std::optional<std::pair<QString, qlonglong>> numberedFolder(const QString& path) {
  // The first group is greedy, so only the last number is split off: "A_3_2" gives "A_3" and 2. At
  // most nine digits are accepted, which toLongLong always holds.
  static const QRegularExpression numbered(QStringLiteral("^(.+)_([0-9]{1,9})$"));
  const auto match = numbered.match(path);
  if (!match.hasMatch() || match.captured(2).toLongLong() < 2) return std::nullopt;
  return std::pair{match.captured(1), match.captured(2).toLongLong()};
}

// For each folder no mission records but holding a dossier, the mission recording its
// lowest "_<n>". Given `only`, that folder's alone.
std::vector<SentAside> sentAside(SqliteDb& mainDb, const QString& documentsDir, const QString& only = {}) {
  QSet<QString> recorded;
  std::map<QString, std::pair<qlonglong, SentAside>> first;
  // An empty ?1 takes every recorded path; otherwise the folder itself and the paths that start
  // with it and an underscore. The folder itself must be fetched too, or it would look unrecorded
  // below. The prefix is compared with substr because LIKE would read an underscore in a name as a
  // wildcard.
  const auto rows = mainDb.select(
      "SELECT id, dossier_path FROM missions WHERE dossier_path <> '' AND (?1 = '' OR dossier_path = ?1 OR "
      "substr(dossier_path, 1, length(?1) + 1) = ?1 || '_') ORDER BY rowid",
      {only});
  // Collected in a pass of its own, since the row recording "<folder>" may come after the one
  // recording "<folder>_2".
  for (const SqlRow& row : rows) recorded.insert(row.value("dossier_path").toString());
  for (const SqlRow& row : rows) {
    const QString path = row.value("dossier_path").toString();
    const auto numbered = numberedFolder(path);
    if (!numbered) continue;
    const auto& [earlier, n] = *numbered;
    if (n < 2 || recorded.contains(earlier) || !DocumentsPaths::isDossierFile(earlier)) continue;
    const auto it = first.find(earlier);
    // The strict comparison keeps the earlier row when two share a number, as "A_2" and "A_02" do.
    if (it == first.end() || n < it->second.first)
      first[earlier] = {n, SentAside{row.value("id").toString(), path, earlier}};
  }
  std::vector<SentAside> out;
  for (const auto& [earlier, found] : first)
    if (QFileInfo::exists(DocumentsPaths::resolveUnder(documentsDir, earlier) + '/' + DossierDb::kFileName))
      out.push_back(found.second);
  return out;
}

bool sameValue(const QVariant& a, const QVariant& b) {
  const auto numeric = [](const QVariant& v) {
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double;
  };
  // Numbers compare by value whatever their storage, so an integer 0 equals a real 0.0. Other
  // types must match exactly: the text "0" is not the number 0.
  if (numeric(a) && numeric(b)) return a.toDouble() == b.toDouble();
  return a.typeId() == b.typeId() && a == b;
}

// Each column's default, as this program's own steps declare it at that version.
QHash<QString, QHash<QString, QVariant>> declaredDefaults(int version) {
  SqliteDb schema(QStringLiteral(":memory:"));
  DossierMigrations::migrate(schema, version);
  QHash<QString, QHash<QString, QVariant>> out;
  for (const SqlRow& t : schema.select(kTables)) {
    const QString table = t.value("name").toString();
    QHash<QString, QVariant>& columns = out[table];
    for (const SqlRow& c : schema.select("SELECT name, dflt_value FROM pragma_table_info(?)", {table})) {
      const QVariant text = c.value("dflt_value");
      // SQLite reports a default as SQL text, quotes included, so it is evaluated to get the value
      // a row would hold: "'abc'" becomes abc. A column without a default gets a null value, which
      // no filled cell matches.
      columns.insert(c.value("name").toString(),
                     text.isNull() ? QVariant() : schema.scalar("SELECT " + text.toString()));
    }
  }
  return out;
}

}  // namespace

bool DossierFolderMend::holdsNothingTyped(const QString& folder, const std::vector<UntypedValue>& untyped) {
  QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    // The path relative to the folder is compared, so a dossier.db inside a subfolder counts as a
    // foreign file. Hidden and system files are listed too, and one of them is enough to keep the
    // folder.
    const QString name = QDir(folder).relativeFilePath(files.next());
    bool own = name == QLatin1String(DossierDb::kFileName);
    for (const QString& suffix : DossierDb::companionSuffixes())
      own = own || name == QLatin1String(DossierDb::kFileName) + suffix;
    if (!own) return false;
  }
  try {
    SqliteDb db(folder + '/' + DossierDb::kFileName, SqliteDb::OpenMode::ReadOnly);
    const int version = db.userVersion();
    if (version < 1 || version > DossierMigrations::kVersion) return false;
    const auto defaults = declaredDefaults(version);
    const QStringList bookkeeping{"id", "updated_at", "created_at"};
    for (const SqlRow& t : db.select(kTables)) {
      const QString table = t.value("name").toString();
      SqliteStatement rows(db, "SELECT * FROM " + SqliteDb::quoteIdentifier(table));
      while (rows.step()) {
        // Tested per row, so a table unknown to the schema does no harm while it is empty.
        if (!defaults.contains(table)) return false;
        for (int i = 0; i < rows.columnCount(); ++i) {
          const QString column = rows.columnName(i);
          const QVariant value = rows.value(i);
          if (value.isNull() || bookkeeping.contains(column)) continue;
          const auto declared = defaults[table].constFind(column);
          if (declared != defaults[table].constEnd() && sameValue(value, *declared)) continue;
          // Reached when the value is not the column's default, or when the schema lacks the
          // column. Only an entry for this same table and column can still excuse it.
          const bool written = std::any_of(untyped.begin(), untyped.end(), [&](const UntypedValue& u) {
            return u.table == table && u.column == column && sameValue(value, u.value);
          });
          if (!written) return false;
        }
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<DossierFolderMend::Mended> DossierFolderMend::run(SqliteDb& mainDb, const QString& documentsDir,
                                                              const std::vector<UntypedValue>& untyped) {
  std::vector<Mended> mended;
  for (const SentAside& s : sentAside(mainDb, documentsDir)) {
    const QString aside = DocumentsPaths::resolveUnder(documentsDir, s.path);
    if (!holdsNothingTyped(aside, untyped)) continue;
    // The mission is repointed before the folder is deleted: a stop in between leaves an unused
    // folder, whereas the reverse order would leave the mission recording one that is gone.
    mainDb.execute(
        "UPDATE missions SET dossier_path = ?, updated_at = ?, sync_status = 'pending_sync' "
        "WHERE id = ? AND dossier_path = ?",
        {s.earlier, timestamps::isoUtcNow(), s.missionId, s.path});
    QDir(aside).removeRecursively();
    mended.push_back({s.missionId, s.path, s.earlier});
  }
  return mended;
}

QString DossierFolderMend::keptBeside(SqliteDb& mainDb, const QString& missionId, const QString& dossierPath,
                                      const QString& documentsDir) {
  const auto numbered = numberedFolder(dossierPath);
  if (!numbered) return {};
  // Only the mission with the lowest number is returned for a folder. If "A_2" and "A_3" are both
  // recorded and "A" is not, the mission of "A_3" gets an empty answer.
  for (const SentAside& s : sentAside(mainDb, documentsDir, numbered->first))
    if (s.missionId == missionId) return s.earlier;
  return {};
}
