#include "services/backup_compare_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "data/db/drift_db.h"
#include "data/db/incoming_rows.h"
#include "data/db/sql_json.h"
#include "data/db/sqlite_db.h"
#include "data/db/restore_journal.h"
#include "data/dossier/dossier_db.h"
#include "services/backup_restore.h"
#include "services/dossier_service.h"
#include "services/mission_contents.h"
#include "services/mission_dossier_folder.h"
#include "services/move_journal.h"
#include "shared/documents_paths.h"
#include "shared/zip_reader.h"
#include "shared/clock.h"
#include "shared/json.h"
#include "shared/random.h"

namespace {

[[noreturn]] void failCompare(const QString& message) { throw std::runtime_error(message.toStdString()); }

// A missing value reads as the empty text.
QString textOf(const SqlRow& row, const QString& column) {
  const QVariant v = row.value(column);
  return v.isNull() ? QString() : v.toString();
}

QString joinedName(const SqlRow& row) {
  return (textOf(row, "prenom") + " " + textOf(row, "nom")).trimmed();
}

EntityDiff diagnostiqueurEntity(const SqlRow& row) {
  QString label = textOf(row, "raison_sociale");
  if (label.isEmpty()) label = joinedName(row);
  if (label.isEmpty()) label = QStringLiteral("Diagnostiqueur");
  return {textOf(row, "id"), label,
          "Modifié le " + BackupCompareService::formatDate(textOf(row, "updated_at"))};
}

EntityDiff clientEntity(const SqlRow& row) {
  const QString type = textOf(row, "type_client");
  QString label;
  if (type == QLatin1String("Particulier")) {
    label = joinedName(row);
  } else {
    label = textOf(row, "nom");
    if (label.isEmpty()) label = textOf(row, "raison_sociale");
  }
  if (label.isEmpty()) label = QStringLiteral("Client");
  QString detail = type;
  const QString stamp = textOf(row, "updated_at");
  if (!stamp.isEmpty()) detail += " · " + BackupCompareService::formatDate(stamp);
  return {textOf(row, "id"), label, detail};
}

EntityDiff bienEntity(const SqlRow& row) {
  QStringList parts;
  for (const char* column : {"adresse_numero", "adresse_rue", "code_postal", "ville"}) {
    const QString part = textOf(row, column);
    if (!part.isEmpty()) parts << part;
  }
  QString label = parts.join(' ').trimmed();
  if (label.isEmpty()) label = QStringLiteral("Logement sans adresse");
  return {textOf(row, "id"), label, "Modifié le " + BackupCompareService::formatDate(textOf(row, "updated_at"))};
}

EntityDiff missionEntity(const SqlRow& row) {
  QString label = textOf(row, "reference");
  if (label.isEmpty()) label = QStringLiteral("Mission sans référence");
  QStringList parts;
  for (const char* column : {"statut", "date_rdv"}) {
    const QString part = textOf(row, column);
    if (!part.isEmpty()) parts << part;
  }
  const QString stamp = textOf(row, "updated_at");
  if (!stamp.isEmpty()) parts << "Modifié " + BackupCompareService::formatDate(stamp);
  return {textOf(row, "id"), label, parts.join(QStringLiteral(" · "))};
}

struct Category {
  const char* table;
  const char* query;
  EntityDiff (*label)(const SqlRow&);
  CategoryDiff BackupComparison::*diff;
};

const Category kCategories[] = {
    {"diagnostiqueur", "SELECT id, nom, prenom, raison_sociale, updated_at FROM diagnostiqueur WHERE deleted_at IS NULL",
     diagnostiqueurEntity, &BackupComparison::diagnostiqueurs},
    {"clients", "SELECT id, nom, prenom, raison_sociale, type_client, updated_at FROM clients WHERE deleted_at IS NULL",
     clientEntity, &BackupComparison::clients},
    {"biens", "SELECT id, adresse_numero, adresse_rue, code_postal, ville, updated_at FROM biens WHERE deleted_at IS NULL",
     bienEntity, &BackupComparison::biens},
    {"missions", "SELECT id, reference, statut, date_rdv, updated_at FROM missions WHERE deleted_at IS NULL", missionEntity,
     &BackupComparison::missions},
};

CategoryDiff computeDiff(const std::vector<SqlRow>& backupRows, const std::vector<SqlRow>& liveRows,
                         EntityDiff (*label)(const SqlRow&)) {
  QHash<QString, const SqlRow*> live;
  for (const SqlRow& row : liveRows) live.insert(textOf(row, "id"), &row);
  CategoryDiff diff;
  for (const SqlRow& b : backupRows) {
    const SqlRow* l = live.value(textOf(b, "id"), nullptr);
    if (!l) {
      diff.added.push_back(label(b));
      continue;
    }
    const QString backupStamp = textOf(b, "updated_at");
    const QString localStamp = textOf(*l, "updated_at");
    if (backupStamp == localStamp) continue;
    // Plain character order: "2025-01-02T10:00" sorts after "2025-01-02 10:00".
    diff.conflicts.push_back({textOf(b, "id"), label(*l), label(b), backupStamp.compare(localStamp) > 0});
  }
  return diff;
}

// The usual columns by their names in the forms; any other "adresse_rue" reads "Adresse rue".
QString columnLabel(const QString& column) {
  static const QHash<QString, QString> named{
      {"nom", "Nom"}, {"prenom", "Prénom"}, {"raison_sociale", "Raison sociale"}, {"type_client", "Type de client"},
      {"email", "E-mail"}, {"telephone_fixe", "Téléphone fixe"}, {"telephone_mobile", "Téléphone mobile"},
      {"adresse_numero", "Numéro"}, {"adresse_rue", "Rue"}, {"code_postal", "Code postal"}, {"ville", "Ville"},
      {"reference", "Référence"}, {"statut", "Statut"}, {"date_rdv", "Date du rendez-vous"},
      {"deleted_at", "Supprimé le"}};
  if (const auto it = named.constFind(column); it != named.constEnd()) return *it;
  QString label = column;
  label.replace('_', ' ');
  if (!label.isEmpty()) label[0] = label[0].toUpper();
  return label;
}

QString valueText(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QStringLiteral("—");
  if (value.typeId() == QMetaType::QByteArray) return QStringLiteral("(données)");
  const QString text = value.toString().simplified();
  return text.isEmpty() ? QStringLiteral("(vide)") : text;
}

// Both versions of each column that differs, the stamp aside; a secret is said to differ,
// never shown.
std::vector<FieldChange> fieldChanges(SqliteDb& backup, SqliteDb& live, const QString& table, const QString& id) {
  const QString query = "SELECT * FROM " + SqliteDb::quoteIdentifier(table) + " WHERE id = ?";
  const std::optional<SqlRow> b = backup.selectOne(query, {id});
  const std::optional<SqlRow> l = live.selectOne(query, {id});
  std::vector<FieldChange> out;
  if (!b || !l) return out;
  QStringList columns(l->names.begin(), l->names.end());
  for (const QString& column : b->names)
    if (!columns.contains(column)) columns << column;
  for (const QString& column : std::as_const(columns)) {
    if (column == QLatin1String("updated_at")) continue;
    const QVariant lv = l->value(column), bv = b->value(column);
    if (lv.isNull() == bv.isNull() && lv.toString() == bv.toString()) continue;
    if (column.contains(QLatin1String("password"))) {
      out.push_back({columnLabel(column), QStringLiteral("(masqué)"), QStringLiteral("(masqué, différent)")});
      continue;
    }
    out.push_back({columnLabel(column), l->contains(column) ? valueText(lv) : QStringLiteral("—"),
                   b->contains(column) ? valueText(bv) : QStringLiteral("—")});
  }
  return out;
}

// The live tables a restore writes, each read once. A backup column the live table
// lacks, or a value that does not fit its column, refuses the whole restore with a
// message naming the row.
class LiveTables {
 public:
  explicit LiveTables(DriftDb& drift) : drift_(drift) {}
  IncomingTable& of(const QString& table) {
    auto it = tables_.find(table);
    if (it == tables_.end()) it = tables_.emplace(table, std::make_unique<IncomingTable>(drift_.db(), table)).first;
    return *it->second;
  }
  // Writes one backup row over the live row with the same id, or adds it. An upsert
  // keeps the live row's rowid (the current profile is the first row by rowid) and
  // its columns that an older backup does not have.
  void upsert(const QString& table, const SqlRow& row) {
    of(table).upsert(row);
    checkIncomingRowReadsBack(drift_, table, textOf(row, "id"));
  }

 private:
  DriftDb& drift_;
  std::map<QString, std::unique_ptr<IncomingTable>> tables_;
};

void copyRow(SqliteDb& backup, LiveTables& live, const QString& table, const QString& id) {
  const auto row = backup.selectOne("SELECT * FROM " + SqliteDb::quoteIdentifier(table) + " WHERE id = ?", {id});
  if (row) live.upsert(table, *row);
}

// The rows of a child table, or nothing when an older backup lacks the table.
std::optional<std::vector<SqlRow>> childRows(SqliteDb& backup, const QString& table, const QString& keyColumn,
                                             const QString& key) {
  try {
    return backup.select("SELECT * FROM " + SqliteDb::quoteIdentifier(table) + " WHERE " +
                             SqliteDb::quoteIdentifier(keyColumn) + " = ?",
                         {key});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A child row that does not fit its table refuses the restore; one the database
// refuses otherwise is skipped, the rest of the restore goes on, and the savepoint
// undoes whatever the failed write had begun.
bool writeChildRow(SqliteDb& live, LiveTables& tables, const QString& table, const SqlRow& row) {
  tables.of(table).check(row);
  live.exec(QStringLiteral("SAVEPOINT restore_child"));
  try {
    tables.upsert(table, row);
  } catch (const std::exception&) {
    live.exec(QStringLiteral("ROLLBACK TO restore_child"));
    live.exec(QStringLiteral("RELEASE restore_child"));
    return false;
  }
  live.exec(QStringLiteral("RELEASE restore_child"));
  return true;
}

// The paths of a row whose mission's folder moves.
SqlRow movedRow(SqlRow row, const MissionContents::FolderMove* move) {
  if (!move) return row;
  for (QVariant& value : row.values) {
    if (value.typeId() != QMetaType::QString) continue;
    Json text = json::str(value.toString());
    if (move->rewrite(text)) value = json::qstr(text.get<std::string>());
  }
  return row;
}

// The mission's row and every row the main database holds of it, as the backup has them
// (soft-deleted ones too: each comes back as it was); in a new folder when `move` says so.
// The row records `folder`, or, when the restore places none, the one it recorded here, or
// the one its first opening would record: an earlier backup's row records none.
void copyMissionWithChildren(SqliteDb& backup, SqliteDb& live, LiveTables& tables, const QString& missionId,
                             const MissionContents::FolderMove* move, QString folder) {
  const QString recordedHere =
      live.scalar(QStringLiteral("SELECT dossier_path FROM missions WHERE id = ?"), {missionId}).toString();
  const auto row = backup.selectOne(QStringLiteral("SELECT * FROM missions WHERE id = ?"), {missionId});
  if (row) tables.upsert(QStringLiteral("missions"), movedRow(*row, move));
  if (folder.isEmpty() && row) folder = textOf(*row, "dossier_path");
  if (folder.isEmpty()) folder = recordedHere;
  if (folder.isEmpty() && row)
    folder = MissionDossierFolder::freeFolder(
        live, missionId, MissionDossierFolder::baseOf(textOf(*row, "reference"), textOf(*row, "date_rdv")));
  if (row) live.execute(QStringLiteral("UPDATE missions SET dossier_path = ? WHERE id = ?"), {folder, missionId});
  const MissionContents::MainRows rows = MissionContents::mainRows(backup, missionId, true);
  for (const MissionContents::MainLink& link : MissionContents::mainLinks())
    for (const SqlRow& row : rows.of(QString::fromLatin1(link.table)))
      writeChildRow(live, tables, QString::fromLatin1(link.table), movedRow(row, move));
}

// The reference of the mission here, other than `missionId`, whose folder is `folder`; empty
// when none. A mission in the trash keeps its folder.
QString folderOwner(SqliteDb& live, const QString& folder, const QString& missionId) {
  const auto owner = live.selectOne(
      QStringLiteral("SELECT reference FROM missions WHERE dossier_path = ? AND id <> ? ORDER BY deleted_at IS NOT NULL"),
      {folder, missionId});
  if (!owner) return {};
  const QString reference = owner->value(QStringLiteral("reference")).toString();
  return reference.isEmpty() ? QStringLiteral("Mission sans référence") : reference;
}

// A row the restore copies, with the stamp it carries from the backup; none when the
// backup lacks it (nothing is copied then).
void addCommittedRow(std::vector<MoveJournal::Row>& rows, SqliteDb& backup, const char* table, const QString& id) {
  const auto row = backup.selectOne("SELECT updated_at FROM " + QString::fromLatin1(table) + " WHERE id = ?", {id});
  if (row) rows.push_back({QString::fromLatin1(table), id, row->value(QStringLiteral("updated_at")).toString()});
}

bool sameBytes(const QString& a, const QString& b) {
  const auto digest = [](const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return QByteArray();
    return hash.result();
  };
  const QByteArray first = digest(a);
  return !first.isEmpty() && first == digest(b);
}

// The archive's templates (read under `read`) that this device lacks join the files to
// place; one here stays as the user left it, named when the archive's differs.
void templateFiles(const QString& read, const QString& documentsDir, RestoreOutcome& outcome, QStringList& toPlace) {
  const QDir base(read);
  QStringList files;
  QDirIterator it(read + '/' + QString::fromLatin1(MissionContents::kTemplatesFolder),
                  QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) files << base.relativeFilePath(it.next());
  files.sort();
  for (const QString& file : std::as_const(files)) {
    const QString here = DocumentsPaths::resolveUnder(documentsDir, file);
    const QString name = file.section('/', 1);
    if (!QFileInfo::exists(here)) {
      toPlace << file;
      outcome.templatesAdded << name;
    } else if (!sameBytes(here, base.filePath(file))) {
      outcome.templatesKept << name;
    }
  }
}

// Every file of the folders (relative to Documents) by its name there, each with its path;
// a database's journals go with it, not beside it (an archive holding one is refused).
std::vector<std::pair<QString, QString>> filesOf(const QString& documentsDir, const QStringList& folders) {
  std::vector<std::pair<QString, QString>> out;
  const QDir base(documentsDir);
  for (const QString& folder : folders) {
    QStringList names;
    QDirIterator it(DocumentsPaths::resolveUnder(documentsDir, folder), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString name = base.relativeFilePath(it.next());
      if (!MissionContents::isDossierDatabaseFile(name) || name.endsWith(QLatin1String(".db"))) names << name;
    }
    names.sort();
    for (const QString& name : std::as_const(names)) out.emplace_back(name, base.filePath(name));
  }
  return out;
}

// Withdraws the mission's report records whose file, inside its folder, is not there;
// returns how many. A record naming a file elsewhere is left as it is.
int withdrawReportsWithoutFile(SqliteDb& live, const QString& documentsDir, const QString& missionId,
                               const QString& folder) {
  const QString dir = QDir::cleanPath(DocumentsPaths::resolveUnder(documentsDir, folder)) + '/';
  int withdrawn = 0;
  for (const SqlRow& row : live.select(QStringLiteral("SELECT id, file_uri FROM documents_generes WHERE mission_id = ? "
                                                      "AND deleted_at IS NULL"),
                                       {missionId})) {
    const QString file = MissionContents::reportFile(documentsDir, folder, textOf(row, "file_uri"));
    if (file.isEmpty() || !QDir::cleanPath(file).startsWith(dir) || QFileInfo::exists(file)) continue;
    live.execute(QStringLiteral("UPDATE documents_generes SET deleted_at = ?, sync_status = 'pending_sync' WHERE id = ?"),
                 {timestamps::isoUtcNow(), textOf(row, "id")});
    ++withdrawn;
  }
  return withdrawn;
}

// Ids in a fixed order, so that new profiles keep one order of rows.
QStringList sortedIds(const QSet<QString>& ids) {
  QStringList out(ids.begin(), ids.end());
  out.sort();
  return out;
}

}  // namespace

BackupCompareService::BackupCompareService(DriftDb& db, QString documentsDir)
    : db_(db), documentsDir_(std::move(documentsDir)) {}

QString BackupCompareService::tempDbPath(const QString& documentsDir) {
  return documentsDir + "/SQLite/compare_tmp.db";
}

QString BackupCompareService::formatDate(const QString& stamp) {
  if (stamp.isEmpty()) return QStringLiteral("—");
  const QDateTime parsed = timestamps::parseIso(stamp);
  if (!parsed.isValid()) return stamp;
  // To the second: two versions changed within one minute must read apart.
  return parsed.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString BackupCompareService::dossierFolderOf(SqliteDb& backup, const QString& missionId) {
  const auto row = backup.selectOne(QStringLiteral("SELECT * FROM missions WHERE id = ?"), {missionId});
  if (!row) return {};
  // A row of the first versions keeps no folder: it is the one its reference and date give.
  QString folder = textOf(*row, "dossier_path");
  if (folder.isEmpty()) folder = MissionDossierFolder::baseOf(textOf(*row, "reference"), textOf(*row, "date_rdv"));
  return DocumentsPaths::isDossierFile(folder) ? folder : QString();
}

QString BackupCompareService::folderHere(SqliteDb& backup, SqliteDb& live, const QString& missionId) {
  const auto stored = backup.selectOne(QStringLiteral("SELECT * FROM missions WHERE id = ?"), {missionId});
  if (stored && !textOf(*stored, "dossier_path").isEmpty()) return dossierFolderOf(backup, missionId);
  const QString recorded =
      live.scalar(QStringLiteral("SELECT dossier_path FROM missions WHERE id = ?"), {missionId}).toString();
  return DocumentsPaths::isDossierFile(recorded) ? recorded : dossierFolderOf(backup, missionId);
}

BackupComparison BackupCompareService::compare(const QString& archiveFile) { return compare(archiveFile, db_.db()); }

BackupComparison BackupCompareService::compare(const QString& archiveFile, SqliteDb& live) {
  const QString target = tempDbPath(documentsDir_);
  if (!QDir().mkpath(QFileInfo(target).absolutePath()))
    failCompare("Création du dossier impossible : " + QFileInfo(target).absolutePath());
  // A copy from an earlier comparison (and its journals) must not mix with this one.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(target + QLatin1String(suffix));
  const QString reading = QStringLiteral("Lecture de la sauvegarde…");
  const QString comparing = QStringLiteral("Comparaison des données…");
  if (progress_) progress_(reading, 0, 1);
  if (!BackupRestore::extractDatabase(archiveFile, target, limits_))
    failCompare(QStringLiteral("Le ZIP ne contient pas de tarvelinko.db."));

  BackupComparison result;
  result.backupDbPath = target;
  result.archivePath = archiveFile;
  try {
    // Only a backup the full restore would take is compared, and restored from.
    BackupRestore::checkMainDatabase(target, QFileInfo(target).absolutePath());
    for (const ZipFileReader::Member& m : ZipFileReader(archiveFile).members())
      if (m.named && m.name.startsWith(QLatin1String("dossiers/"))) {
        result.hasDossiers = true;
        break;
      }
    SqliteDb backup(target, SqliteDb::OpenMode::ReadOnly);
    for (const Category& category : kCategories) {
      const QString query = QString::fromLatin1(category.query);
      result.*category.diff = computeDiff(backup.select(query), live.select(query), category.label);
    }
    QStringList missions;
    for (const EntityDiff& e : result.missions.added) missions << e.id;
    for (const Conflict& c : result.missions.conflicts) missions << c.id;
    // Each conflict's values, then each mission's folder, counted.
    int done = 0, total = int(missions.size());
    for (const Category& category : kCategories) total += int((result.*category.diff).conflicts.size());
    if (progress_) progress_(comparing, 0, total);
    for (const Category& category : kCategories)
      for (Conflict& c : (result.*category.diff).conflicts) {
        c.fields = fieldChanges(backup, live, QString::fromLatin1(category.table), c.id);
        if (progress_) progress_(comparing, ++done, total);
      }
    for (const QString& id : missions) {
      if (progress_) progress_(comparing, ++done, total);
      const QString folder = folderHere(backup, live, id);
      if (folder.isEmpty()) continue;
      if (const QString owner = folderOwner(live, folder, id); !owner.isEmpty()) {
        result.takenDossiers.insert(id, owner);
        continue;
      }
      const QString here = DocumentsPaths::resolveUnder(documentsDir_, folder);
      if (QFileInfo(here).isDir() && !QDir(here).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        result.localDossiers.insert(id);
    }
  } catch (...) {
    // A copy that cannot be compared serves nothing: it goes with the failure.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(target + QLatin1String(suffix));
    throw;
  }
  return result;
}

QString BackupCompareService::freeFolder(SqliteDb& backup, const QString& missionId, const QStringList& taken) {
  const auto row = backup.selectOne(QStringLiteral("SELECT * FROM missions WHERE id = ?"), {missionId});
  const QString base = MissionDossierFolder::baseOf(row ? textOf(*row, "reference") : QString(),
                                                    row ? textOf(*row, "date_rdv") : QString());
  QString folder = base;
  for (int n = 2;; ++n) {
    const bool recorded =
        db_.db().scalar(QStringLiteral("SELECT 1 FROM missions WHERE dossier_path = ? LIMIT 1"), {folder}).isValid();
    if (!recorded && !taken.contains(folder) &&
        !QFileInfo::exists(DocumentsPaths::resolveUnder(documentsDir_, folder)))
      return folder;
    folder = base + '_' + QString::number(n);
  }
}

void BackupCompareService::cascadeMissionDeps(SqliteDb& backup, RestoreSelection& selection) {
  SqliteDb& live = db_.db();
  QSet<QString> liveClients, liveBiens;
  for (const SqlRow& row : live.select("SELECT id FROM clients WHERE deleted_at IS NULL"))
    liveClients.insert(textOf(row, "id"));
  for (const SqlRow& row : live.select("SELECT id FROM biens WHERE deleted_at IS NULL"))
    liveBiens.insert(textOf(row, "id"));

  const QStringList ids = sortedIds(selection.missions);
  QVariantList params;
  for (const QString& id : ids) params << id;
  QStringList marks;
  for (qsizetype i = 0; i < ids.size(); ++i) marks << QStringLiteral("?");
  const auto rows = backup.select("SELECT id, client_id, biens FROM missions WHERE id IN (" + marks.join(',') + ")",
                                  params);
  for (const SqlRow& row : rows) {
    const QString clientId = textOf(row, "client_id");
    if (!clientId.isEmpty() && !liveClients.contains(clientId)) selection.clients.insert(clientId);
    QString biens = textOf(row, "biens");
    if (biens.isEmpty()) biens = QStringLiteral("[]");
    const Json list = json::tryParse(biens);
    if (!list.is_array()) continue;
    for (const Json& item : list) {
      if (!item.is_object()) continue;
      const auto value = item.find("bien_id");
      if (value == item.end() || value->is_null()) continue;
      const QString bienId = json::textForm(*value);
      if (!bienId.isEmpty() && !liveBiens.contains(bienId)) selection.biens.insert(bienId);
    }
  }
}

int BackupCompareService::applyRestore(const QString& backupDbPath, RestoreSelection selection) {
  return restore(backupDbPath, std::move(selection), QString()).total;
}

RestoreOutcome BackupCompareService::applyRestore(const BackupComparison& comparison, RestoreSelection selection) {
  return restore(comparison.backupDbPath, std::move(selection),
                 comparison.hasDossiers ? comparison.archivePath : QString());
}

RestoreOutcome BackupCompareService::restore(const QString& backupDbPath, RestoreSelection selection,
                                             const QString& archiveFile) {
  SqliteDb backup(backupDbPath, SqliteDb::OpenMode::ReadOnly);
  if (!selection.missions.isEmpty()) cascadeMissionDeps(backup, selection);
  RestoreOutcome outcome;
  outcome.total = selection.total();
  // The files come first, counted once the archive says how many there are.
  int files = 0, written = 0;
  const auto report = [&](const QString& phase) {
    if (progress_) progress_(phase, written, files + outcome.total);
  };
  const QString checking = QStringLiteral("Vérification des dossiers…");
  const QString restoring = QStringLiteral("Restauration des données…");

  // Each mission's folder, read and checked aside before anything here changes.
  // A folder of its own: what a restore cut short left is settled at the next start.
  const QString stagingRoot = DocumentsPaths::resolveUnder(documentsDir_, QString::fromLatin1(MissionContents::kCompareStaging));
  const QString staging = stagingRoot + '/' + newUuid();
  struct Cleanup {
    QString dir, root;
    ~Cleanup() {
      QDir(dir).removeRecursively();
      QDir().rmdir(root);
    }
  } cleanup{staging, stagingRoot};
  QStringList folders, profilePdfs, placedFiles;
  QHash<QString, MissionContents::FolderMove> moved;  // mission id -> its folder's new place
  QHash<QString, QString> placedAt;                    // mission id -> the folder the archive's takes
  if (!archiveFile.isEmpty()) {
    QHash<QString, QString> folderOf;
    for (const QString& id : sortedIds(selection.missions)) {
      const QString folder = dossierFolderOf(backup, id);
      if (!folder.isEmpty()) folderOf.insert(id, folder);
    }
    // The certificates and insurance a restored profile names, when they are not here.
    for (const QString& id : sortedIds(selection.diagnostiqueurs))
      if (const auto row = backup.selectOne(QStringLiteral("SELECT * FROM diagnostiqueur WHERE id = ?"), {id}))
        for (const QString& pdf : MissionContents::profilePdfs(rowToJson(*row)))
          if (!QFileInfo::exists(DocumentsPaths::resolveUnder(documentsDir_, pdf)) && !profilePdfs.contains(pdf))
            profilePdfs << pdf;
    // The Word templates the restored missions' and profile's reports read.
    const bool withTemplates = !selection.missions.isEmpty() || !selection.diagnostiqueurs.isEmpty();
    const QString templates = QString::fromLatin1(MissionContents::kTemplatesFolder);
    const QStringList found = BackupRestore::extractFolders(
        archiveFile, QStringList(folderOf.values()) + profilePdfs + (withTemplates ? QStringList{templates} : QStringList()),
        staging + QStringLiteral("/lus"), limits_,
        [&](int done, int count) {
          files = count;
          written = done;
          report(checking);
        },
        &outcome.skippedPhotos);
    for (const QString& pdf : std::as_const(profilePdfs))
      if (found.contains(pdf)) placedFiles << pdf;
    if (found.contains(templates)) templateFiles(staging + QStringLiteral("/lus"), documentsDir_, outcome, placedFiles);
    QSet<QString> read;  // the archive's folders already given to a mission
    for (const QString& id : sortedIds(selection.missions)) {
      const QString from = folderOf.value(id);
      if (found.contains(from)) {
        // Missions of one reference and year that an earlier version kept in one folder
        // without recording it: the first takes it, the others get a new one as they open.
        if (read.contains(from)) continue;
        read.insert(from);
        // Another mission's folder here is never given to this one: it comes back in a
        // folder of its own, named from its reference and date.
        if (!folderOwner(db_.db(), folderHere(backup, db_.db(), id), id).isEmpty()) {
          const QString fresh = freeFolder(backup, id, folders);
          moved.insert(id, MissionContents::FolderMove{from, fresh, documentsDir_});
          const QString reference = backup.scalar(QStringLiteral("SELECT reference FROM missions WHERE id = ?"), {id}).toString();
          outcome.relocated << QStringLiteral("%1 : %2").arg(reference.isEmpty() ? QStringLiteral("Mission sans référence") : reference, fresh);
          folders << fresh;
          placedAt.insert(id, fresh);
          continue;
        }
        // The folder this mission records here, when the backup's row records none.
        const QString to = folderHere(backup, db_.db(), id);
        if (to != from) moved.insert(id, MissionContents::FolderMove{from, to, documentsDir_});
        folders << to;
        placedAt.insert(id, to);
        continue;
      }
      const QVariant reference = backup.scalar(QStringLiteral("SELECT reference FROM missions WHERE id = ?"), {id});
      outcome.withoutDossier << (reference.toString().isEmpty() ? QStringLiteral("Mission sans référence")
                                                                : reference.toString());
    }
    // A photo of the archive that does not decode leaves the one here in the folder that
    // replaces its own.
    for (auto placed = placedAt.cbegin(); placed != placedAt.cend(); ++placed) {
      const QString from = folderOf.value(placed.key()) + '/';
      for (const QString& photo : std::as_const(outcome.skippedPhotos)) {
        if (!photo.startsWith(from)) continue;
        const QFileInfo here(DocumentsPaths::resolveUnder(documentsDir_, placed.value() + '/' + photo.mid(from.size())));
        if (!here.isFile() || here.isSymLink()) continue;
        const QString staged = DocumentsPaths::resolveUnder(staging + QStringLiteral("/lus"), photo);
        if (!QDir().mkpath(QFileInfo(staged).absolutePath()) || !QFile::copy(here.filePath(), staged))
          failCompare("Copie impossible : " + here.filePath());
      }
    }
  }

  SqliteDb& live = db_.db();
  // What the folders replaced here hold, with the rows as they are, is kept among the local
  // backups before anything changes: the way back from an older archive.
  QStringList replaced;
  for (const QString& folder : std::as_const(folders))
    if (QFileInfo::exists(DocumentsPaths::resolveUnder(documentsDir_, folder))) replaced << folder;
  const QString safetyCopy = staging + QStringLiteral("/avant.zip");
  if (!replaced.isEmpty()) {
    const QString copies = staging + QStringLiteral("/copies");
    if (!QDir().mkpath(copies)) failCompare("Création du dossier impossible : " + copies);
    live.vacuumInto(copies + QStringLiteral("/tarvelinko.db"));
    std::vector<std::pair<QString, QString>> kept{{QStringLiteral("tarvelinko.db"), copies + QStringLiteral("/tarvelinko.db")}};
    for (auto& file : filesOf(documentsDir_, replaced)) kept.push_back(std::move(file));
    const QString saving = QStringLiteral("Copie de sécurité des données actuelles…");
    BackupRestore::packSafetyArchive(safetyCopy, kept, copies, [&](double fraction) {
      if (progress_) progress_(saving, int(fraction * 100), 100);
    });
  }
  LiveTables tables(db_);
  SqliteTransaction transaction(live);
  const std::pair<const char*, const QSet<QString>*> parents[] = {
      {"diagnostiqueur", &selection.diagnostiqueurs},
      {"clients", &selection.clients},
      {"biens", &selection.biens},
  };
  report(restoring);
  for (const auto& [table, ids] : parents)
    for (const QString& id : sortedIds(*ids)) {
      copyRow(backup, tables, QString::fromLatin1(table), id);
      ++written;
      report(restoring);
    }
  for (const QString& id : sortedIds(selection.missions)) {
    const auto move = moved.constFind(id);
    copyMissionWithChildren(backup, live, tables, id, move == moved.cend() ? nullptr : &*move, placedAt.value(id));
    ++written;
    report(restoring);
  }

  // The folders take their places as the rows are committed; the open dossiers are
  // opened again on them afterwards.
  std::optional<DossierDb::AllClosed> closed;
  if (!folders.isEmpty()) closed.emplace();
  // The rows whose commit keeps the moves: without them, the next start puts them back.
  std::vector<MoveJournal::Row> committedBy;
  for (const auto& [table, ids] : parents)
    for (const QString& id : sortedIds(*ids)) addCommittedRow(committedBy, backup, table, id);
  for (const QString& id : sortedIds(selection.missions)) addCommittedRow(committedBy, backup, "missions", id);
  MoveJournal moves(documentsDir_, staging, std::move(committedBy));
  int aside = 0;
  QHash<QString, QString> readFrom;  // new folder -> the archive's
  for (const MissionContents::FolderMove& move : std::as_const(moved)) {
    readFrom.insert(move.to, move.from);
    // Its paths now name the new folder.
    SqliteDb dossier(DocumentsPaths::resolveUnder(staging + QStringLiteral("/lus"), move.from) + '/' +
                     DossierDb::kFileName);
    MissionContents::moveFolderPaths(dossier, move);
  }
  for (const QString& folder : std::as_const(folders)) {
    const QString here = DocumentsPaths::resolveUnder(documentsDir_, folder);
    if (QFileInfo::exists(here)) moves.move(here, staging + QStringLiteral("/remplaces/%1").arg(++aside));
    moves.move(DocumentsPaths::resolveUnder(staging + QStringLiteral("/lus"), readFrom.value(folder, folder)), here);
  }
  for (const QString& file : std::as_const(placedFiles))
    moves.move(DocumentsPaths::resolveUnder(staging + QStringLiteral("/lus"), file),
               DocumentsPaths::resolveUnder(documentsDir_, file));
  if (!replaced.isEmpty()) {
    outcome.safetyArchive = BackupRestore::freeSafetyArchiveName(documentsDir_);
    moves.move(safetyCopy, DocumentsPaths::resolveUnder(documentsDir_, outcome.safetyArchive));
  }
  // A record left naming a file the archive's folder does not hold would open nothing.
  for (const QString& id : sortedIds(selection.missions)) {
    const auto at = placedAt.constFind(id);
    if (at == placedAt.cend()) continue;
    if (const int n = withdrawReportsWithoutFile(live, documentsDir_, id, *at); n > 0) {
      const QString reference = live.scalar(QStringLiteral("SELECT reference FROM missions WHERE id = ?"), {id}).toString();
      outcome.reportsWithdrawn << QStringLiteral("%1 (%2)").arg(
          reference.isEmpty() ? QStringLiteral("Mission sans référence") : reference).arg(n);
    }
  }
  // A committed row never names a folder whose files a power cut could leave empty; a
  // disk that fails here puts the folders and the rows back.
  if (!moves.empty()) {
    if (diskFlush_)
      diskFlush_(documentsDir_);
    else
      RestoreJournal::flushDisk(documentsDir_);
  }
  transaction.commit();
  moves.keep();
  outcome.dossiersRestored = int(folders.size());
  // The comparison's copy of the backup's database has served.
  backup.close();
  if (backupDbPath == tempDbPath(documentsDir_))
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(backupDbPath + QLatin1String(suffix));
  return outcome;
}