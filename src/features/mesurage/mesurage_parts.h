#pragma once

#include <QList>
#include <QString>

#include <array>

#include "data/db/sqlite_db.h"
#include "features/mesurage/mesurage_repository.h"
#include "shared/json.h"

// The parts of a measured room: what the screens show, sum and write.
namespace mesurage_parts {

// The four inclusion flags, in the order of the totals (habitable, Carrez, reference, floor):
// columns of the room (1 or 0) and keys of its parts (booleans).
inline constexpr std::array<const char*, 4> kFlags{"inclure_habitable", "inclure_carrez", "inclure_reference",
                                                   "inclure_au_sol"};

// A part's "surface" when it is a number, else 0.
double surfaceOf(const Json& part);
// True only when the part's key holds the boolean true.
bool flagOf(const Json& part, const char* key);
double totalSurface(const QList<Json>& parts);
// The surfaces of the parts summed per flag that is true.
SurfaceTotaux sumsByFlag(const QList<Json>& parts);
// Each flag column: 1 when at least one part has that flag true, else 0.
ColumnValues flagColumns(const QList<Json>& parts);

// A room's row with its stored parts ("parties_json", as MesurageRepository::partiesOf
// reads it), decoded once for all that is derived from them.
struct RoomParts {
  explicit RoomParts(SqlRow room);
  SqlRow row;
  QList<Json> stored;
};

// One row of a room's table of parts: the part with every flag present, and its position in
// the stored list, or -1 for a row that stands for the whole room or for what its parts leave.
struct Displayed {
  Json part;
  int storedIndex = -1;
};
QList<Displayed> displayed(const RoomParts& room);
QList<Displayed> displayed(const SqlRow& room);

// The rows of a room measured another way than by simple parts that stand for surface its
// stored parts do not hold (a triangulation's last zone, a whole room): they stay when its
// parts change. None for a room of the simple method.
QList<Json> unstoredRows(const RoomParts& room);
// The columns that give a room these stored parts: gross and net surfaces, flags and
// "parties_json". The surface of its unstored rows stays counted (and its own adjustment
// applied); a room without any is then measured by its parts alone (net = gross).
ColumnValues partsColumns(const RoomParts& room, const QList<Json>& parts);
ColumnValues partsColumns(const SqlRow& room, const QList<Json>& parts);
// What the room adds to the totals (MesurageRepository::roomTotaux), from its parts as decoded.
SurfaceTotaux roomTotaux(const RoomParts& room);

// What the simple measurement form holds for one part.
struct SimpleInput {
  QString forme = "rectangle";  // "rectangle" or "triangle"
  double longueur = 0;
  double largeur = 0;
  double base = 0;
  double hauteur = 0;
  double ajustement = 0;
  QString mode = "ajouter";  // "ajouter" or "retrancher"
  std::array<bool, 4> flags{true, true, true, true};
};
// Length × width, or base × height / 2, plus or minus the adjustment; never below 0.
double simpleSurface(const SimpleInput& input);
// The stored form of the part, keys in their stored order.
Json simplePart(const SimpleInput& input, const QString& id, const QString& createdAt);

}  // namespace mesurage_parts
