/*
 * Turns a stored mission into a quote or invoice PDF and files it in that mission's folder. The
 * print method loads the mission, has documentInfos gather the records and rebuild the price
 * calculation, renders the bytes, then writes them under a path relative to the documents
 * directory. Only the mission is mandatory: an unset client, property or diagnostician leaves that
 * part of the inputs unfilled.
 */
#include "features/missions/exports/quote_pdf_service.h"

#include <QDate>

#include "data/db/drift_db.h"
#include "features/clients/client_tarif.h"
#include "features/missions/mission_bien.h"
#include "services/dossier_service.h"
#include "services/mission_dossier_folder.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"

DocumentInfos QuotePdfService::documentInfos(DriftDb& db, const Mission& mission, DocKind kind) {
  DocumentInfos infos;
  infos.kind = kind;
  infos.mission = mission;
  if (!mission.clientId.isEmpty()) infos.client = db.clients().byId(mission.clientId);
  const QList<MissionBien> biens = parseMissionBiens(mission.biens);
  // Only the first property is loaded as a record, while buildDevis below receives the whole list.
  if (!biens.isEmpty()) infos.bien = db.biens().byId(biens.front().bienId);
  if (mission.diagnostiqueurId && !mission.diagnostiqueurId->isEmpty())
    if (const auto row = db.db().selectOne("SELECT * FROM diagnostiqueur WHERE id = ?", {*mission.diagnostiqueurId}))
      infos.diagnostiqueur = row->toMap();

  QList<TarifMap> clientTarifs, globalTarifs;
  if (infos.client)
    for (const ClientTarif& t : parseTarifs(infos.client->tarifsClient)) clientTarifs << t.toMap();
  // Deleted and inactive price rows are left out here, and the client's own prices stay in a
  // separate list so that buildDevis can tell the two apart.
  for (const SqlRow& r :
       db.db().select("SELECT type_diagnostic, prix_ht, tva FROM tarifs WHERE deleted_at IS NULL AND is_active = 1"))
    globalTarifs << r.toMap();
  infos.devis = buildDevis(biens, clientTarifs, mission.remiseType, mission.remiseValeur, globalTarifs, mission.tva);
  return infos;
}

SavedPdf QuotePdfService::print(DriftDb& db, const QString& missionId, DocKind kind, const QString& documentsDir) {
  const auto mission = db.missions().byId(missionId);
  if (!mission) throw MissionNotFoundError();
  SavedPdf saved;
  saved.bytes = buildDevisFacturePdf(documentInfos(db, *mission, kind));

  const bool facture = kind == DocKind::facture;
  // A mission without a reference falls back on its id, so the file name and a newly derived
  // folder still identify it.
  const QString key = mission->reference.isEmpty() ? mission->id : mission->reference;
  saved.fileName = (facture ? QStringLiteral("Facture") : QStringLiteral("Devis")) + "_" +
                   DossierService::sanitize(key) + "_" + Clock::nowDateTime().toString(QStringLiteral("yyyyMMdd_HHmm")) +
                   ".pdf";
  const QString subfolder = facture ? QStringLiteral("Factures") : QStringLiteral("Devis");
  // A mission that already has its folder keeps its documents there (an imported one may
  // carry a suffix that its reference alone does not give).
  QString relative;
  if (!mission->dossierPath.isEmpty()) {
    relative = DossierService::writeFileIn(documentsDir, mission->dossierPath, subfolder, saved.fileName, saved.bytes);
  } else {
    // A missing or unreadable appointment date reaches writeFile as nullopt, not as an invalid
    // QDate.
    const QDate date = timestamps::parseIsoDate(mission->dateRdv.value_or(QString()));
    relative = DossierService::writeFile(documentsDir, key, date.isValid() ? std::optional(date) : std::nullopt,
                                         subfolder, saved.fileName, saved.bytes);
  }
  saved.path = DocumentsPaths::resolveUnder(documentsDir, relative);
  return saved;
}
