#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "shared/json.h"

namespace crep {
// Natures of the degradation: the stored value and what the pickers show.
inline const QString kNonDegrade = QStringLiteral("Non dégradé ou non visible");
inline const QString kEtatUsage = QStringLiteral("État d'usage");
inline const QString kDegrade = QStringLiteral("Dégradé");
struct Nature {
  QString value;
  QString label;
};
const QList<Nature>& natures();

// The building degradation factors, in the order they are offered and stored.
const QStringList& facteursDegradation();

// The colour of a class: −1 grey ("NC"), 0 green, 1 blue, 2 orange, 3 red.
QColor classColor(int classement);
// "NC" for −1, else the class number.
QString classText(int classement);

// A measure at or above this is positive (mg/cm²).
inline constexpr double kSeuil = 1.0;
// The greatest measure a field takes: analysers read far below it, so more is a typing slip.
inline constexpr double kMesureMax = 100.0;
}  // namespace crep

// One diagnostic unit of a lead survey: a painted or coated component of a room with up
// to three XRF measures (mg/cm²) and its class.
struct UniteDiagCrep {
  QString id;
  QString pieceNom;
  int numUd = 0;
  QString nomUd = QStringLiteral("Autre");
  QString nomUdLabel;
  QString reperePlan;
  QString zone;
  QString substrat;
  QString revetementApparent;
  std::optional<double> mesure1;
  std::optional<double> mesure2;
  std::optional<double> mesure3;
  int classement = 0;
  std::optional<QString> raisonNonMesure;
  std::optional<QString> typeDegradation;
  QString observations;
  QStringList photos;
  std::optional<QString> deletedAt;

  // Throws when an element is not an object or a field has the wrong kind of value.
  static UniteDiagCrep fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const UniteDiagCrep&) const = default;
};

// The class of a unit from its measures and the nature of its degradation: −1 without
// any measure, 0 when every measure is below 1 mg/cm², else 1, 2 ("État d'usage") or
// 3 ("Dégradé").
int calculerClassementCrep(std::optional<double> m1, std::optional<double> m2, std::optional<double> m3,
                           const std::optional<QString>& typeDegradation);
