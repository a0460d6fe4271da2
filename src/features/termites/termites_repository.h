#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "data/dossier/survey_table.h"
#include "shared/json.h"

class DossierDb;

// The termite survey of a dossier: its single row of general data (diag_termites), the
// findings of the rooms and outdoor zones (termites_constats) and the parts not visited.
// Synchronous; SQL errors reach the caller.
class TermitesRepository {
 public:
  static constexpr const char* kDiagTable = "diag_termites";
  static constexpr const char* kConstatsTable = "termites_constats";

  explicit TermitesRepository(std::shared_ptr<DossierDb> dossier);

  // The survey row, created on first access.
  QVariantMap diag();
  void updateDiag(const ColumnValues& values);
  // A finding with the result "indice" exists.
  bool hasInfestation();

  // How many findings a place has, and how many of them are a sign of infestation.
  struct Counts {
    int constats = 0;
    int indices = 0;
    int aExaminer = 0;  // findings without a result given by the operator
  };
  struct PlaceCounts {
    QHash<QString, Counts> pieces;  // by room id
    QHash<QString, Counts> zones;
  };
  PlaceCounts counts();
  // What one finding counts for: its place, and whether it is a sign of infestation or
  // left to examine.
  struct Tally {
    QString pieceId;  // empty outside the rooms
    QString zone;
    bool indice = false;
    bool aExaminer = false;
  };
  // Every finding's tally, by id.
  QHash<QString, Tally> tallies();
  // One finding's tally, when it is there.
  std::optional<Tally> tally(const QString& id);
  static PlaceCounts countsOf(const QHash<QString, Tally>& tallies);

  // The findings, filtered by room and/or zone, in creation order.
  QList<QVariantMap> constats(const std::optional<QString>& pieceId = std::nullopt,
                              const std::optional<QString>& zone = std::nullopt);
  // One finding, when it is there.
  std::optional<QVariantMap> constat(const QString& id);
  // A new finding numbered after every other one; returns its id.
  QString addConstat(const QString& element, const std::optional<QString>& pieceId, const QString& zone,
                     const QString& materiau = {});
  void updateConstat(const QString& id, const ColumnValues& values);
  void removeConstat(const QString& id);

  QList<QVariantMap> nonVisitees();
  void addNonVisitee(const QString& partie, const QString& justification);
  void removeNonVisitee(const QString& id);

  // One finding per described element of each room of the building tree that a measured
  // room of the same name describes, except the elements the room already has. Returns
  // how many were made.
  int importDescriptifBien();
  // The material text of one key of a room description.
  static QString descValue(const Json& descriptif, const QString& key);

  // The signs of a finding ("indices_json"), or a photo list: the array's elements as
  // texts; anything else gives none.
  static QStringList parseIndices(const QString& text);
  // The stored form of a list of signs: a JSON array of the names, double quotes removed.
  static QString encodeIndices(const QStringList& names);
  // A photo list as stored: a JSON array of the paths.
  static QString encodePhotos(const QStringList& paths);

  const std::shared_ptr<DossierDb>& dossier() const { return dossier_; }

 private:
  SqliteDb& db();

  std::shared_ptr<DossierDb> dossier_;
  SurveyTable diagTable_;
  SurveyTable constatsTable_;
};
