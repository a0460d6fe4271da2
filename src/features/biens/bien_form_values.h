#pragma once

#include <QString>
#include <QStringList>

#include "data/db/tables/biens_table.h"

// The texts of the property form and the columns a save writes from them. The
// form writes only the address and the basic description; the estate columns
// filled by imports are left as they are.
struct BienFormValues {
  QString clientId;  // empty: no owner chosen
  QString typeBien = QStringLiteral("Appartement");
  QString numero, rue, codePostal, ville, residence, niveau, porte, lot, annee, surface, pieces;

  // The kinds the form offers.
  static const QStringList& kinds();
  static BienFormValues fromBien(const Bien& bien);

  // "Adresse requise" when the street is blank; empty when the form can be saved.
  QString rueError() const;
  // Texts trimmed; a year, area or room count that does not read as a number is null
  // ("72,5" and "72.5" both read as 72.5).
  BiensCompanion toCompanion() const;

  bool operator==(const BienFormValues&) const = default;
};
