#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "shared/json.h"

// One control of the installation grid or of an appliance definition.
struct GazControleDef {
  QString code;
  QString titre;
  std::optional<QString> gravite;       // "A1", "A2", "DGI", "32c" ("type" in the grid)
  std::optional<QString> sensAnomalie;  // the status that makes it an anomaly
  std::optional<QString> seuil;         // measured checks: the threshold as written
  QString unite;
};

// A section of the installation grid (with its scope) or of an appliance definition.
struct GazSection {
  QString id;
  QString nom;
  QString scope;  // "tuyauterie", "organes_communs", "gpl_1ere_detente"
  QList<GazControleDef> controles;
};

struct GazAppareilDef {
  QString type;
  QList<GazSection> sections;
  int controlCount() const;
};

using GazGrid = QList<GazSection>;
using GazAppareilDefs = QList<GazAppareilDef>;

// The bundled grid and appliance definitions; they throw a French message when the
// asset is missing or not of the expected shape.
GazGrid parseGazGrid(const Json& sections);
GazAppareilDefs parseGazAppareilDefs(const Json& definitions);
const GazAppareilDef* findAppareilDef(const GazAppareilDefs& defs, const QString& type);
