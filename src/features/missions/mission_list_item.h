#pragma once

#include <QString>
#include <QStringList>

// What the missions list searches and sorts in one mission, worked out once
// per change of the data rather than at every keystroke.
struct MissionListItem {
  int index = -1;  // position in the list the item was built from
  QString dateRdv;  // the stored text, empty when none
  QString clientName;  // empty when the client is unknown
  QString updatedAt;
  bool closed = false;
  bool transferred = false;
  QStringList searchTexts;  // as stored
  QString haystack;  // searchTexts joined by line breaks, lower-cased

  bool matches(const QString& needleLower) const;
};

// The fields of a mission, its client and its first property that a search looks at.
struct MissionSearchFields {
  QString reference, statut, notes, donneurOrdre;
  QString dateRdv, updatedAt, transferredAt;
  bool clientKnown = false;
  QString clientName;
  bool bienKnown = false;
  QString adresseRue, ville, numeroLot, numeroPorte, niveau, nomResidence;
  QStringList diagnostics;  // of every property, in list order
};

MissionListItem makeMissionListItem(int index, const MissionSearchFields& fields);

// The text as QString::toLower gives it, made faster for the texts a search reads.
QString searchLower(const QString& text);

struct Mission;
struct Client;
struct Bien;
struct MissionBiensSummary;

// The search fields of a stored mission, `biens` summing up its property list;
// client and first property may be unknown.
MissionSearchFields missionSearchFields(const Mission& mission, const Client* client, const Bien* firstBien,
                                        const MissionBiensSummary& biens);
