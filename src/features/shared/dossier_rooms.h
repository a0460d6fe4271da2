#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class DescriptifRepository;

// A room of the dossier's building tree.
struct DossierRoom {
  QString id;
  QString nom;
};

// Every room of the tree: buildings, then their levels, then their rooms, each in
// (ordre, nom) order. The survey screens offer these rooms.
QList<DossierRoom> dossierRooms(DescriptifRepository& descriptif);
QStringList roomNames(const QList<DossierRoom>& rooms);
