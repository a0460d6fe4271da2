/*
 * Keeps a tree of buildings, levels and rooms in SQLite and matches it by name with the measured
 * rooms. Names are compared in C++ through nameKey(), so lookups read the candidate rows and
 * filter them here rather than in SQL. Adding a room also runs syncVersMesurage(), and reconcile()
 * works in both directions, using ensurePiece() for the tree and the same sync for the measured
 * rooms.
 */
#include "data/dossier/descriptif_repository.h"

#include <optional>

#include "data/dossier/dossier_db.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

QString nameKey(const QString& name) { return DescriptifRepository::nameKey(name); }

// Rows need both id and nom; when several names share a key, the first in the query's order wins.
std::optional<QString> firstMatching(const std::vector<SqlRow>& rows, const QString& name) {
  const QString key = nameKey(name);
  for (const SqlRow& row : rows)
    if (nameKey(row.value("nom").toString()) == key) return row.value("id").toString();
  return std::nullopt;
}

}  // namespace

DescriptifRepository::DescriptifRepository(std::shared_ptr<DossierDb> dossier)
    : dossier_(std::move(dossier)) {}

SqliteDb& DescriptifRepository::db() { return dossier_->db(); }

std::vector<SqlRow> DescriptifRepository::batiments() {
  return db().select("SELECT * FROM batiments ORDER BY ordre, nom");
}

std::vector<SqlRow> DescriptifRepository::niveaux(const QString& batimentId) {
  return db().select("SELECT * FROM niveaux WHERE batiment_id = ? ORDER BY ordre, nom", {batimentId});
}

std::vector<SqlRow> DescriptifRepository::pieces(const QString& niveauId) {
  return db().select("SELECT * FROM pieces WHERE niveau_id = ? ORDER BY ordre, nom", {niveauId});
}

std::vector<SqlRow> DescriptifRepository::piecesInTreeOrder() {
  // The rowids break ties: without b.rowid, two buildings with equal ordre and nom could have
  // their levels interleaved.
  return db().select(
      "SELECT p.id, p.nom FROM batiments b JOIN niveaux n ON n.batiment_id = b.id JOIN pieces p ON p.niveau_id = n.id "
      "ORDER BY b.ordre, b.nom, b.rowid, n.ordre, n.nom, n.rowid, p.ordre, p.nom, p.rowid");
}

QString DescriptifRepository::addBatiment() {
  const QString id = newUuid();
  // COALESCE gives the first building ordre 1; after 1 and 4 the next gets 5, so gaps are not
  // refilled.
  db().execute(
      "INSERT INTO batiments (id, nom, ordre) "
      "VALUES (?, ?, (SELECT COALESCE(MAX(ordre),0)+1 FROM batiments))",
      {id, QString::fromUtf8(kBatimentParDefaut)});
  return id;
}

QString DescriptifRepository::addNiveau(const QString& batimentId, const QString& nom) {
  const QString id = newUuid();
  db().execute(
      "INSERT INTO niveaux (id, batiment_id, nom, ordre) "
      "VALUES (?, ?, ?, (SELECT COALESCE(MAX(ordre),0)+1 FROM niveaux WHERE batiment_id = ?))",
      {id, batimentId, nom, batimentId});
  return id;
}

QString DescriptifRepository::addPiece(const QString& niveauId, const QString& nom) {
  const QString id = newUuid();
  db().execute(
      "INSERT INTO pieces (id, niveau_id, nom, ordre) "
      "VALUES (?, ?, ?, (SELECT COALESCE(MAX(ordre),0)+1 FROM pieces WHERE niveau_id = ?))",
      {id, niveauId, nom, niveauId});
  syncVersMesurage(niveauId, nom, Trash::Ignore);
  return id;
}

// The match ignores the level, so rooms of the same name on different levels share one measured
// room; niveauId only supplies the level name for a new row.
void DescriptifRepository::syncVersMesurage(const QString& niveauId, const QString& nom, Trash trash) {
  const QVariant niveau = db().scalar("SELECT nom FROM niveaux WHERE id = ?", {niveauId});
  const QString niveauNom = niveau.isValid() ? niveau.toString() : QString(kNiveauParDefaut);
  const QString key = nameKey(nom);
  for (const SqlRow& row : db().select("SELECT nom, deleted_at FROM pieces_mesures")) {
    if (nameKey(row.value("nom").toString()) != key) continue;
    const bool live = row.value("deleted_at").isNull();
    // A live match ends the search in both modes, a trashed one only with KeepOut. If "Cuisine"
    // exists only in the trash, addPiece() inserts a fresh row while reconcile() leaves it out.
    if (live || trash == Trash::KeepOut) return;
  }
  db().execute(
      "INSERT INTO pieces_mesures (id, updated_at, nom, niveau, methode, surface_brute, "
      "surface_nette, mode_calcul, retranchement, inclure_habitable, inclure_carrez, "
      "inclure_reference, inclure_au_sol) "
      "VALUES (?, ?, ?, ?, 'simple', 0, 0, 'ajouter', 0, 1, 1, 1, 1)",
      {newUuid(), timestamps::isoUtcNow(), nom, niveauNom});
}

QString DescriptifRepository::ensurePiece(const QString& nom, const QString& niveau) {
  const auto bats = batiments();
  const QString batimentId = bats.empty() ? addBatiment() : bats.front().value("id").toString();
  QString niveauId = firstMatching(niveaux(batimentId), niveau).value_or(QString());
  if (niveauId.isEmpty()) niveauId = addNiveau(batimentId, niveau);
  // An existing room keeps its spelling: asking for " cuisine " returns the id of "Cuisine"
  // unchanged.
  if (auto pieceId = firstMatching(pieces(niveauId), nom)) return *pieceId;
  return addPiece(niveauId, nom);
}

void DescriptifRepository::reconcile() {
  std::optional<SqliteTransaction> tx;
  // Inside a caller's transaction none is opened here, and the commit stays with that caller.
  if (!db().inTransaction()) tx.emplace(db());
  // Rooms added in this pass get no second measured room, since the sync in addPiece() finds the
  // live row being read.
  for (const SqlRow& row : db().select("SELECT nom, niveau FROM pieces_mesures WHERE deleted_at IS NULL")) {
    const QString nom = row.value("nom").toString().trimmed();
    if (nom.isEmpty()) continue;
    QString niveau = row.value("niveau").toString().trimmed();
    if (niveau.isEmpty()) niveau = kNiveauParDefaut;
    ensurePiece(nom, niveau);
  }
  // Read after the first pass, so the new rooms are included. Each sync queries afresh, so a
  // second room of the same name finds the row inserted for the first.
  for (const SqlRow& row :
       db().select("SELECT p.nom AS nom, n.id AS niveau_id FROM pieces p JOIN niveaux n ON n.id = p.niveau_id"))
    syncVersMesurage(row.value("niveau_id").toString(), row.value("nom").toString(), Trash::KeepOut);
  if (tx) tx->commit();
}

QString DescriptifRepository::pieceLabel(const QString& pieceId) {
  const auto row = db().selectOne(
      "SELECT b.nom AS batiment, n.nom AS niveau, p.nom AS piece FROM pieces p "
      "JOIN niveaux n ON n.id = p.niveau_id JOIN batiments b ON b.id = n.batiment_id WHERE p.id = ?",
      {pieceId});
  // The inner joins also lead here when the room's level or building row is missing.
  if (!row) return QStringLiteral("(pièce supprimée)");
  QStringList parts;
  for (const char* column : {"batiment", "niveau", "piece"}) {
    const QString name = row->value(column).toString();
    if (!name.isEmpty()) parts << name;
  }
  return parts.join(QStringLiteral(" › "));
}

// Only the tree is updated. While a live measured room keeps the old name, a later reconcile()
// would create a room under that name again.
void DescriptifRepository::renamePieces(const QString& oldName, const QString& newName) {
  const QString key = nameKey(oldName);
  std::optional<SqliteTransaction> tx;
  if (!db().inTransaction()) tx.emplace(db());
  for (const SqlRow& row : db().select("SELECT id, nom FROM pieces"))
    if (nameKey(row.value("nom").toString()) == key)
      db().execute("UPDATE pieces SET nom = ? WHERE id = ?", {newName, row.value("id")});
  if (tx) tx->commit();
}
