#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "data/db/sqlite_db.h"

class DossierDb;

// The buildings, levels and rooms of a dossier, kept in step with its measured rooms
// (pieces_mesures): both name the same rooms, compared without case or outer blanks.
class DescriptifRepository {
 public:
  static constexpr const char* kBatimentParDefaut = "Bâtiment principal";
  static constexpr const char* kNiveauParDefaut = "RDC";

  explicit DescriptifRepository(std::shared_ptr<DossierDb> dossier);

  std::vector<SqlRow> batiments();
  std::vector<SqlRow> niveaux(const QString& batimentId);
  std::vector<SqlRow> pieces(const QString& niveauId);
  // Every room's id and name, building by building and level by level, each in the
  // order above, in one read.
  std::vector<SqlRow> piecesInTreeOrder();

  QString addBatiment();
  QString addNiveau(const QString& batimentId, const QString& nom);
  // Also adds a blank measured room when no live one has that name.
  QString addPiece(const QString& niveauId, const QString& nom);
  // The room of that name on the level of that name of the first building, created when missing.
  QString ensurePiece(const QString& nom, const QString& niveau);
  // Every live measured room gets a room in the tree, and every room of the tree a measured
  // room, except one whose measured room the user moved to the trash.
  void reconcile();
  // "Bâtiment › Niveau › Pièce" without the empty names, or "(pièce supprimée)".
  QString pieceLabel(const QString& pieceId);
  // Gives every room of the tree named oldName (in any building and level) the name newName.
  void renamePieces(const QString& oldName, const QString& newName);

  // How the tree compares room and level names: trimmed, lower case in any alphabet
  // (SQLite's LOWER and TRIM know only ASCII and spaces).
  static QString nameKey(const QString& name) { return name.trimmed().toLower(); }

 private:
  enum class Trash { Ignore, KeepOut };
  void syncVersMesurage(const QString& niveauId, const QString& nom, Trash trash);
  SqliteDb& db();

  std::shared_ptr<DossierDb> dossier_;
};
