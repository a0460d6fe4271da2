#pragma once

#include <QString>

#include "features/gaz/gaz_grid.h"

// Dossiers answered before the full control lists hold codes of the earlier, shorter
// ones ("C.1.1", "D.2.1"…). Their answers stay what they were: a point or appliance
// check whose code is not in today's list is read against this control.
struct GazControleHorsListe {
  GazControleDef def;
  QString section;  // the earlier list's section, empty for a code no list knew
};

// The earlier control of that code with its wording, class and anomaly answer; for a
// code no list knew, the code as its title, no class (an anomaly to be qualified) and
// "N" as its anomaly answer.
GazControleHorsListe gazControleHorsListe(const QString& code);
