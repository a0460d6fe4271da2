#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <vector>

#include "data/db/sqlite_db.h"

// The keys and labels every screen and document of the building survey shares.
namespace dpeic {

using KeyLabel = QPair<QString, QString>;

// Lower floors (types_planchers_bas, plancher_bas), in display order.
const QList<KeyLabel>& planchersBas();
// Upper floors (types_planchers_hauts, plancher_haut), in display order.
const QList<KeyLabel>& planchersHauts();
// Adjacencies (adjacent_a): what lies on the other side of a wall.
const QList<KeyLabel>& adjacences();

struct PontKind {
  QString key;
  QString label;  // as the visit report prints it
  double psiDefaut;
};
// Thermal bridge kinds (type_pont) and the ψ a new bridge starts with, W/(m·K).
const QList<PontKind>& pontKinds();

// The label of key in table; the key itself when the table lacks it.
QString labelOf(const QList<KeyLabel>& table, const QString& key);
// "S" gives "Sud"; a stored value that is no key ("Sud", "Nord") reads as itself.
QString orientationLabel(const QString& orientation);
QString adjacenceLabel(const QString& adjacence);

// Position counted from 1 of wall among the walls of all sharing its kind, orientation
// and adjacency (as stored, null equal to null); 1 when it is not among them.
int paroiOrderIndex(const SqlRow& paroi, const std::vector<SqlRow>& all);
// "Mur extérieur Sud 2", "Plafond sous combles perdus 1"…
QString paroiDisplayName(const SqlRow& paroi, const std::vector<SqlRow>& all);

}  // namespace dpeic
