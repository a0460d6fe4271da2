/*
 * Reads and writes the price list in the tarifs table. The watch methods return live queries tied
 * to that table, while create() and update() take the editor's values and mark the row as pending
 * synchronisation.
 */
#include "features/diagnostiqueur/tarifs_repository.h"

#include "shared/clock.h"
#include "shared/random.h"

namespace {
// No kind becomes a null value rather than an empty text, which fromRow() reads back as no kind.
QVariant kindValue(const TarifInput& in) { return in.typeDiagnostic ? QVariant(*in.typeDiagnostic) : QVariant(); }
}  // namespace

TarifsRepository::TarifsRepository(DriftDb& db) : db_(&db) {
  // Writes name the prices they touch, so the list patches those only.
  db.db().trackKey(QStringLiteral("tarifs"), QStringLiteral("id"));
}

std::unique_ptr<LiveQuery<std::vector<SqlRow>>> TarifsRepository::watchAll() const {
  return db_->watchSql(kWatchAllSql, {}, {"tarifs"});
}

std::unique_ptr<LiveQuery<std::vector<SqlRow>>> TarifsRepository::watchActive() const {
  return db_->watchSql(kActiveSql, {}, {"tarifs"});
}

QString TarifsRepository::create(const TarifInput& in) {
  SqliteDb& db = db_->db();
  // Keeps the reading of the last position and the insertion together; the new row stays only if
  // commit() is reached.
  SqliteTransaction tx(db);
  // An empty table gives -1, so the first price gets position 0; after a highest position of 4 the
  // next gets 5. Deleted rows still count, as nothing filters them out.
  const qint64 last = db.scalar("SELECT COALESCE(MAX(ordre), -1) m FROM tarifs").toLongLong();
  const QString id = newUuid();
  db.execute(
      "INSERT INTO tarifs (id, updated_at, sync_status, label, type_diagnostic, prix_ht, tva, "
      "prix_prelevement_ht, is_active, ordre) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, timestamps::isoUtcNow(), "pending_sync", in.label, kindValue(in), in.prixHt, in.tva,
       in.prixPrelevementHt, in.isActive ? 1 : 0, last + 1});
  tx.commit();
  return id;
}

int TarifsRepository::update(const QString& id, const TarifInput& in) {
  return db_->db().execute(
      "UPDATE tarifs SET label=?, type_diagnostic=?, prix_ht=?, tva=?, prix_prelevement_ht=?, "
      "is_active=?, updated_at=?, sync_status=? WHERE id=?",
      {in.label, kindValue(in), in.prixHt, in.tva, in.prixPrelevementHt, in.isActive ? 1 : 0,
       timestamps::isoUtcNow(), "pending_sync", id});
}

int TarifsRepository::softDelete(const QString& id) {
  // Read once so both columns hold the same instant; the row itself stays in the table.
  const QString now = timestamps::isoUtcNow();
  return db_->db().execute("UPDATE tarifs SET deleted_at=?, updated_at=? WHERE id=?", {now, now, id});
}
