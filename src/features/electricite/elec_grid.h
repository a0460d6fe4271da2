#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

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
// The title of the first control of that code in the grid, else its wording in the
// earlier list, else the code itself.
QString elecTitreDuPoint(const ElecGrid& grid, const QString& code);
// The wording of a code of the list used before the full one ("B1.1.a"…), empty for
// any other code.
QString elecTitreHorsListe(const QString& code);
// B11 ("Informations complémentaires") states what the installation has: its answers
// are information, never anomalies. Read from the code, else from the stored domaine.
bool isElecInformation(const QString& code, const QString& domaine);
// "N" on any control but an information one.
bool isElecAnomalie(const QString& code, const QString& domaine, const std::optional<QString>& statut);
QColor domaineColor(const QString& domaineId);
