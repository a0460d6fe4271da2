#pragma once

#include <QList>
#include <QString>

#include "shared/json.h"

// A works item of table A.1 of the asbestos standard: the part inspected, the works or
// material, and guidance for the decision (shown on site, never printed).
struct OuvrageNorme {
  QString partie;
  QString ouvrage;
  QString aideDecision;
};

struct GroupeNorme {
  QString groupe;
  QList<OuvrageNorme> items;
};
using NormeAmiante = QList<GroupeNorme>;

// A material the firm saved to fill a zone in one tap.
struct PresetAmiante {
  QString nomZpso;
  QString materiauSuspect;
  QString caracteristiques;
};
using PresetsAmiante = QList<PresetAmiante>;

// The groups of the decoded norm asset (the list under "tableau_a1"); throws a French
// message when it has no such list.
NormeAmiante parseNormeAmiante(const Json& doc);
// The presets of the decoded preset asset: the list itself, or the list under "presets".
PresetsAmiante parsePresetsAmiante(const Json& doc);
// The groups whose items match the query (trimmed, any case) on their works and part,
// each with its matching items only; every group for an empty query.
NormeAmiante filterNorme(const NormeAmiante& norme, const QString& query);

// The list of a zone whose part and works are those of an item of the norm (any case,
// trimmed): the letter of the item's list ("Liste B — …" gives "B"), the letters joined
// when the item is in two lists ("BC"); empty when no item matches.
QString listeDansNorme(const NormeAmiante& norme, const QString& partie, const QString& ouvrage);
// The list of a zone or sample: from the bundled norm when its part and works are an
// item of it, else from its text (autoListe).
QString listeAmiante(const QString& partie, const QString& ouvrage);
// The same, empty where neither the norm nor a word of lists A or B names it.
QString listeNommee(const QString& partie, const QString& ouvrage);
