#pragma once

#include <QString>

// One certificate of a person in the public diagnostician directory.
struct DiagAnnuaireCert {
  QString type;  // the dataset's own wording
  QString numero;
  QString organisme;
  QString debut;  // day/month/year when the dataset writes year/month/day
  QString fin;

  bool operator==(const DiagAnnuaireCert&) const = default;
};
