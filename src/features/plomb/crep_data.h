#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "shared/json.h"

// A component a unit can be made of.
struct ComposantCrep {
  QString key;     // stored as the unit's nom_ud
  QString label;   // chip text
  QString labelPrefix;  // start of the unit label; the label when empty
  bool hasRepere = false;  // one unit per mark on the plan

  QString unitLabel() const { return labelPrefix.isEmpty() ? label : labelPrefix; }
};

// The lists the lead screens offer.
struct CrepData {
  QList<ComposantCrep> composants;
  QStringList reperes;
  QStringList substrats;
  QStringList revetements;
  QStringList raisonsNonMesure;
  QStringList piecesPredef;
};

// Reads the lead asset's object; throws a French message when its shape is wrong.
CrepData parseCrepData(const Json& j);
