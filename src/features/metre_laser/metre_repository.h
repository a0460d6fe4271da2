#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QByteArrayView>
#include <QHash>

#include <memory>
#include <optional>

class DriftDb;

// A room outline on the floor plane, in metres: x to the right, z downwards
// (the point's y holds z). Implicitly closed.
using MetreVertices = QList<QPointF>;

// Bounds of stored plan data, checked when it is read: beyond them an outline counts as
// unreadable (a 200,000-point outline would stall every drawing and the partition walls'
// search).
inline constexpr int kMetreMaxVertices = 1000;
inline constexpr double kMetreMaxCoordinate = 100000;  // metres (degrees for a rotation)
// A property of more levels, or a level of more rooms or doors, is refused whole ("Plan
// illisible : …"): a damaged or forged database could hold millions of rows, each read,
// drawn and compared with every other.
inline constexpr int kMetreMaxLevels = 50;
inline constexpr int kMetreMaxRoomsPerLevel = 200;
inline constexpr int kMetreMaxDoorsPerLevel = 1000;
// An assembly places the rooms of every level of a property, and keeps those of rooms gone since.
inline constexpr int kMetreMaxPlacements = kMetreMaxLevels * kMetreMaxRoomsPerLevel;

// The laser floor plans of the properties: levels, rooms, doors, and the one
// assembly of each (mission, property) pair, on the main database. Rows come
// back as maps of column name to value.
class MetreRepository {
 public:
  explicit MetreRepository(DriftDb& db) : db_(db) {}

  // The reads below throw std::runtime_error ("Plan illisible : …") beyond the bounds above.
  QList<QVariantMap> niveaux(const QString& bienId);
  // The first level of the property; a level "RDC" is created when it has none.
  QVariantMap ensureNiveau(const QString& bienId);
  QList<QVariantMap> pieces(const QString& niveauId);
  // pieces() without "vertices_json": what a list shows before its outlines are read.
  QList<QVariantMap> piecesWithoutOutlines(const QString& niveauId);
  QList<QVariantMap> doors(const QString& niveauId);

  // A complete room; returns its id. Refused (std::runtime_error) on a level already full.
  QString insertPiece(const QString& niveauId, const QString& nom, const MetreVertices& vertices,
                      double hauteurSousPlafond, double surfaceSol, double perimetre, int ordreSaisie);
  // Only "nom" and "hauteur_sous_plafond" may change; any other key is refused
  // before anything is written.
  void updatePiece(const QString& pieceId, const QVariantMap& values);
  // Soft-deletes the room and the doors on either of its sides, together.
  void removePiece(const QString& pieceId);
  // Soft-deletes every room and door of the level, together.
  void removeAllPieces(const QString& niveauId);

  std::optional<QVariantMap> loadAssembly(const QString& missionId, const QString& bienId);
  // Creates the assembly, or overwrites it keeping its id and server id.
  void saveAssembly(const QString& missionId, const QString& bienId, const QString& placementsJson,
                    const QString& viewportJson);

  // "Plan illisible : plus de 200 pièces sur ce niveau.", said wherever such a level is refused.
  static QString tooManyRoomsText();
  // "Ce niveau compte déjà 200 pièces, le maximum.", said before a room is measured in vain.
  static QString levelFullText();

  // [{"x":..,"z":..},...] at full double precision.
  static QString encodeVertices(const MetreVertices& vertices);
  // Empty for a null text, and for any text that is not such an array of numbers, or one
  // beyond the bounds above. When the outline cannot be drawn (that, or fewer than 3
  // corners), unreadable receives the French reason, "Contour illisible : …".
  static MetreVertices decodeVertices(const std::optional<QString>& text, QString* unreadable = nullptr);
  // The same from the stored UTF-8 bytes (never null).
  static MetreVertices decodeStoredVertices(QByteArrayView utf8, QString* unreadable = nullptr);
  // How many outlines were decoded on the application's (window's) thread.
  static qint64 windowThreadDecodes();
  // How many rooms' outline texts were read on the application's (window's) thread.
  static qint64 windowThreadOutlineReads();
  // How many connections were opened to read outlines.
  static qint64 outlineConnectionsOpened();
  // The most page cache, in bytes, a connection of its own held once its outlines were read
  // (since forgetOutlineReadCache()).
  static qint64 outlineReadCacheHeld();
  static void forgetOutlineReadCache();

 private:
  DriftDb& db_;
};

// The outlines of a level's rooms, in the order of `ids`: each drawable one, or empty with
// the reason it cannot be drawn ("Contour illisible : …"); empty without a reason for a room
// no longer stored.
struct MetreOutlines {
  QList<MetreVertices> outlines;
  QStringList unreadable;
};
// For a worker thread: read through a connection of its own to the database file (through
// the shared one for a database in memory), decoded from the stored bytes. Throws as the
// database does.
MetreOutlines readOutlines(const std::shared_ptr<DriftDb>& db, const QString& niveauId, const QStringList& ids);

// One line per closed room whose outline cannot be drawn, in order: "« name » non
// dessinée — Contour illisible : …".
QStringList unreadableRoomLines(const QList<QVariantMap>& rooms);
// One such line: "« name » non dessinée — " and the reason.
QString unreadableRoomLine(const QString& nom, const QString& why);

// The corners where an outline turns: a wall measured in several stretches, its corners
// off the straight line by up to 10 cm, is one wall.
MetreVertices wallCorners(const MetreVertices& outline);
// The partition walls between rooms: pairs of walls (from wallCorners) of two different
// rooms whose ends coincide within 0.35 m, in either direction. Outlines in one common frame.
qint64 computeSharedWalls(const QList<MetreVertices>& polygons);
// decodeVertices of each outline as stored.
QList<MetreVertices> decodeOutlines(const QStringList& stored);
