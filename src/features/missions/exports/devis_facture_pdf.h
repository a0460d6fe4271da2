#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <optional>

#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/devis.h"

enum class DocKind { devis, facture };

// Everything one quote or invoice shows.
struct DocumentInfos {
  DocKind kind = DocKind::devis;
  Mission mission;
  Devis devis;
  std::optional<Client> client;
  std::optional<Bien> bien;               // the property of the first entry of the mission
  std::optional<QVariantMap> diagnostiqueur;  // the whole profile row, by column name
};

// The quote or invoice as a PDF file: A4, issuer and document number, client and property
// boxes, the priced lines, the totals and the closing texts, the profile's footer on every
// page. Throws std::runtime_error when the fonts can't be loaded.
QByteArray buildDevisFacturePdf(const DocumentInfos& infos);
