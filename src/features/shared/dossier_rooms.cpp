#include "features/shared/dossier_rooms.h"

#include "data/dossier/descriptif_repository.h"

QList<DossierRoom> dossierRooms(DescriptifRepository& descriptif) {
  QList<DossierRoom> rooms;
  for (const SqlRow& batiment : descriptif.batiments())
    for (const SqlRow& niveau : descriptif.niveaux(batiment.value("id").toString()))
      for (const SqlRow& piece : descriptif.pieces(niveau.value("id").toString()))
        rooms.append({piece.value("id").toString(), piece.value("nom").toString()});
  return rooms;
}

QStringList roomNames(const QList<DossierRoom>& rooms) {
  QStringList names;
  for (const DossierRoom& room : rooms) names << room.nom;
  return names;
}
