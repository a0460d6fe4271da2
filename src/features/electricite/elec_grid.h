#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "shared/json.h"

struct ElecControleDef {
  QString code;
  QString titre;
  bool isMesureCompensatoire = false;
};

// One of the eleven domains "B1" … "B11"; nom begins with the id and ". ".
struct ElecDomaine {
  QString id;
  QString nom;
  QList<ElecControleDef> controles;
  // nom without its first "<id>. ".
  QString shortNom() const;
  QStringList codes() const;
};

using ElecGrid = QList<ElecDomaine>;

// Throws a French message when the grid does not have the expected shape.
ElecGrid parseElecGrid(const Json& domaines);
const ElecDomaine* findElecDomaine(const ElecGrid& grid, const QString& id);
// The title of the first control of that code in the grid, or the code itself.
QString elecTitreDuPoint(const ElecGrid& grid, const QString& code);
QColor domaineColor(const QString& domaineId);
