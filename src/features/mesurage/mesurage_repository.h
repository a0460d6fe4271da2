#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/sqlite_db.h"
#include "data/dossier/survey_table.h"
#include "shared/json.h"

class DossierDb;

// The four surface totals of a property, in m².
struct SurfaceTotaux {
  double habitable = 0;
  double carrez = 0;
  double reference = 0;
  double sol = 0;
  void add(const SurfaceTotaux& other) {
    habitable += other.habitable;
    carrez += other.carrez;
    reference += other.reference;
    sol += other.sol;
  }
};

// Said on the forms where a room is marked for Carrez.
inline constexpr char kCarrezSousHauteur[] =
    "Une pièce dont la hauteur sous plafond est inférieure à 1,80 m n'est jamais comptée en Carrez, même cochée ; "
    "une pièce sous rampants compte ce que sa découpe Carrez laisse.";

// The measured rooms of a mission (table pieces_mesures of its dossier). The only writer
// the measurement screens use; it never bumps the dossier counter, the screens do.
class MesurageRepository {
 public:
  explicit MesurageRepository(std::shared_ptr<DossierDb> dossier);

  // Active rooms, in the order the database gives them.
  std::vector<SqlRow> pieces();
  // The active rooms (as pieces() gives them, each with its "rowid") and how many are in
  // the trash, in one read.
  struct Listing {
    std::vector<SqlRow> pieces;
    size_t deleted = 0;
  };
  Listing listing();
  // A room, active or in the trash.
  std::optional<SqlRow> byId(const QString& id);
  // These rooms, active or in the trash, each with its "rowid"; those not found are left out.
  std::vector<SqlRow> withIds(const QStringList& ids);
  // How many rooms are in the trash.
  size_t deletedCount();
  // Adds a room (columns not given take their defaults) and, unless it was not visited,
  // its room in the building tree. Returns its id.
  QString insert(const ColumnValues& data);
  // Writes the given columns; a new "nom" renames the rooms of that name in the tree.
  void update(const QString& id, const ColumnValues& data);
  void remove(const QString& id);
  // Rooms in the trash, newest deletion first.
  std::vector<SqlRow> deleted();
  void restore(const QString& id);
  void purge(const QString& id);

  // The room's list of parts; empty unless its first element is an object with a surface.
  static QList<Json> partiesOf(const SqlRow& row);
  static QList<Json> partiesOf(const QString& partiesJson);
  // Where a room stands: not visited (its reason says why), to be measured (no surface
  // yet: it counts for nothing and is never shown as 0 m²), or measured. The dashboard,
  // the PDF attestation and the Word data all read rooms this way.
  enum class EtatPiece { nonVisitee, aMesurer, mesuree };
  static EtatPiece etatPiece(const Json& room);
  // Active measured rooms only, each counted as roomTotaux counts it.
  SurfaceTotaux totaux();
  // The same of active rooms already read.
  static SurfaceTotaux totauxOf(const std::vector<SqlRow>& pieces);
  // What one active room adds to them: nothing unless it is measured.
  static SurfaceTotaux countedTotaux(const SqlRow& piece);
  static SurfaceTotaux countedTotaux(const Json& room);
  // What one room (a row as a map of its columns) adds to the totals: a simple room with
  // parts counts each part by the part's own flags; any other room counts its net
  // surface by the room's flags.
  static SurfaceTotaux roomTotaux(const Json& room);
  // The same with the room's stored parts already decoded (partiesOf).
  static SurfaceTotaux roomTotaux(const Json& room, const QList<Json>& parts);
  // The Carrez part of a room's surface: nothing under a ceiling wholly lower than
  // 1.80 m, else the surface less what its sloped-ceiling zones keep out.
  static double carrezPart(const Json& room, double surface);
  // The room's ceiling height is under 1.80 m: none of its floor counts in Carrez.
  static bool plafondBas(const Json& room);
  // A room marked for the Carrez surface that its ceiling under 1.80 m keeps out of it.
  static bool sousHauteurCarrez(const Json& room);

  // The proposed levels, with "R+6"… for each extra level after "R+5".
  static QStringList niveauxAvecExtras(int extra);
  // base when free, else base followed by one more than the highest "base N" taken.
  static QString nextPieceName(const QString& base, const QStringList& existing);

 private:
  SqliteDb& db();
  // "SELECT <every column> FROM pieces_mesures", rowid first when asked.
  QString selectRooms(bool withRowid);
  // Throws when a key is not a column of the table, before any SQL is built.
  void checkColumns(const ColumnValues& data);
  void renameTreeRooms(const QString& oldName, const QString& newName);

  std::shared_ptr<DossierDb> dossier_;
  SurveyTable table_;
};

// Sets a column's value, in place when it is already listed, else at the end.
void setColumn(ColumnValues& values, const QString& column, const QVariant& value);
// The value listed for a column, or an invalid QVariant.
QVariant columnValue(const ColumnValues& values, const QString& column);
