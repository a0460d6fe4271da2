#pragma once

#include <QString>

#include "features/gaz/gaz_grid.h"
#include "features/shared/point_controle.h"
#include "shared/json.h"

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
// Today's code an earlier one corresponds to, empty when none does.
QString gazCodeActuel(const QString& earlierCode);
// The scope where an earlier installation code is answered again today.
QString gazScopeActuel(const QString& earlierCode);

// Which list of codes a survey row's answers were given under: rows without it were
// answered under the previous list, whose codes "6c", "8b" and "8c" meant something
// else. Those answers are read under their previous meaning and shown with the mark
// below, so that today's control of the same code starts unanswered.
inline constexpr const char* kGrilleGaz = "NF P 45-500:2022";
inline constexpr const char* kMarqueListePrecedente = PointControle::kMarqueListePrecedente;
// The installation points of a row as read: the "points_controle" list and the row's
// "grille" value (null or empty: the previous list).
QList<Json> gazPointsLus(const QList<Json>& stored, const QString& grille);
// One stored code as read under the row's "grille".
QString gazCodeLu(const QString& code, const QString& grille);
// The code stored for a code as read under that "grille" (gazCodeLu's reverse).
QString gazCodeStocke(const QString& code, const QString& grille);

// An appliance check as read for its appliance's type: the earlier lists filed the room
// too small or without an opening of 0,40 m² (today's "18b") under "17" for the boilers
// whose list now holds "18b" instead; no list holding "18b" holds "17", so a stored "17"
// there is always such an answer.
QString gazCodeAppareilLu(const QString& code, const QString& typeAppareil);
// The same list of checks (JSON objects with "code"), each read as above.
QList<Json> gazControlesAppareilLus(const QList<Json>& stored, const QString& typeAppareil);
