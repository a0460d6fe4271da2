#include "features/shared/dossier_rooms.h"

#include "data/dossier/descriptif_repository.h"

QList<DossierRoom> dossierRooms(DescriptifRepository& descriptif) {
  QList<DossierRoom> rooms;
  for (const SqlRow& piece : descriptif.piecesInTreeOrder())
    rooms.append({piece.value("id").toString(), piece.value("nom").toString()});
  return rooms;
}

QStringList roomNames(const QList<DossierRoom>& rooms) {
  QStringList names;
  for (const DossierRoom& room : rooms) names << room.nom;
  return names;
}
