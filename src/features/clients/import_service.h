#pragma once

#include <QString>

#include "data/db/drift_db.h"
#include "features/clients/biens_import_result.h"
#include "features/clients/clients_import_result.h"
#include "shared/json.h"

// Imports of the JSON files made from a landlord's or agency's spreadsheets:
// an estate file merged into one client's properties, a client file added as
// new clients. Each import is one transaction: on any error nothing is written.
class ImportService {
 public:
  explicit ImportService(DriftDb& db) : db_(db) {}

  // New rows are created, known rows updated, rows edited by hand since their
  // last import left alone, and stored rows missing from the file flagged as
  // orphans (never deleted). Other clients' properties are never touched.
  // A wrong file throws ImportFormatError before anything is read or written.
  BiensImportResult importBiens(const QString& clientId, const Json& file);
  // Adds every client of the file that has a surname, company name or e-mail.
  ClientsImportResult importClients(const Json& file);

  // Throw ImportFormatError when the decoded file is not of the expected kind.
  static void checkBiensFile(const Json& file);
  static void checkClientsFile(const Json& file);

  // A file row with neither lot number, street, postcode nor town is skipped.
  static bool isEmptyBienRow(const Json& row);
  // Identity of a property within its client's estate: group|lot|door, or, when
  // the three are empty, its address (lower case, trimmed), so that properties
  // without identifiers are not all taken for one another.
  static QString mergeKey(const QString& numeroGroupe, const QString& numeroLot, const QString& numeroPorte,
                          const QString& adresseNumero, const QString& adresseRue, const QString& codePostal,
                          const QString& ville);
  static QString mergeKey(const Bien& stored);
  static QString mergeKeyOfRow(const Json& row);

 private:
  DriftDb& db_;
};
