#pragma once

#include <QByteArray>
#include <QString>

#include "features/missions/exports/devis_facture_pdf.h"

class DriftDb;

// A printed quote or invoice, saved in the mission's folder.
struct SavedPdf {
  QString path;      // absolute
  QString fileName;  // its last segment, for the share sheet
  QByteArray bytes;
};

// Printing a mission's quote or invoice from the mission screen.
class QuotePdfService {
 public:
  // The document inputs at print time: the quote rebuilt from the mission's properties,
  // client, discount, VAT and the active price list; the client, the first property and
  // the mission's diagnostician profile as stored.
  static DocumentInfos documentInfos(DriftDb& db, const Mission& mission, DocKind kind);
  // Renders and saves "<Devis|Facture>_<reference>_<yyyyMMdd_HHmm>.pdf" under "Devis" or
  // "Factures" of the mission's folder. Throws MissionNotFoundError, std::runtime_error.
  static SavedPdf print(DriftDb& db, const QString& missionId, DocKind kind, const QString& documentsDir);
};
