#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "shared/json.h"

// One property of a mission and what is to be done on it. A mission stores the
// list as JSON text in its `biens` column.
struct MissionBien {
  QString bienId;
  QStringList diagnostics;
  std::optional<double> prixHt;
  QString notes;
  std::optional<QString> photoPrincipale;

  MissionBien() = default;
  explicit MissionBien(QString bienId, QStringList diagnostics = {}, std::optional<double> prixHt = std::nullopt,
                       QString notes = {}, std::optional<QString> photoPrincipale = std::nullopt);

  // Throws std::invalid_argument when a member has the wrong JSON type.
  static MissionBien fromJson(const Json& json);
  // Exactly the five keys, in stored order; absent values as JSON null.
  Json toJson() const;

  bool operator==(const MissionBien&) const = default;
};

// Any failure (bad JSON, not an array of objects, a member of the wrong type)
// gives an empty list for the whole text.
QList<MissionBien> parseMissionBiens(const QString& text);
// What a list of missions shows of a property list: the first property, how many there
// are, and every diagnostic of every property in list order. Reads the text as
// parseMissionBiens does (any failure gives the empty summary), without building its
// JSON values: a firm's list reads it for each of its missions.
struct MissionBiensSummary {
  QString firstBienId;
  int count = 0;
  QStringList diagnostics;

  bool operator==(const MissionBiensSummary&) const = default;
};
MissionBiensSummary summarizeMissionBiens(const QString& text);
MissionBiensSummary summarizeMissionBiens(const QList<MissionBien>& biens);

// Compact JSON array, in list order.
QString encodeMissionBiens(const QList<MissionBien>& biens);
// Sum of the prices, an absent price counting 0.
double prixHtTotal(const QList<MissionBien>& biens);
