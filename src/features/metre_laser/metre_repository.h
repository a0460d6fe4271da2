#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantMap>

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

// The laser floor plans of the properties: levels, rooms, doors, and the one
// assembly of each (mission, property) pair, on the main database. Rows come
// back as maps of column name to value.
class MetreRepository {
 public:
  explicit MetreRepository(DriftDb& db) : db_(db) {}

  QList<QVariantMap> niveaux(const QString& bienId);
  // The first level of the property; a level "RDC" is created when it has none.
  QVariantMap ensureNiveau(const QString& bienId);
  QList<QVariantMap> pieces(const QString& niveauId);
  QList<QVariantMap> doors(const QString& niveauId);

  // A complete room; returns its id.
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

  // [{"x":..,"z":..},...] at full double precision.
  static QString encodeVertices(const MetreVertices& vertices);
  // Empty for a null text, and for any text that is not such an array of numbers, or one
  // beyond the bounds above.
  static MetreVertices decodeVertices(const std::optional<QString>& text);

 private:
  DriftDb& db_;
};

// The partition walls between rooms: pairs of walls of two different rooms whose
// ends coincide within 0.35 m, in either direction. Outlines in one common frame.
int computeSharedWalls(const QList<MetreVertices>& polygons);
