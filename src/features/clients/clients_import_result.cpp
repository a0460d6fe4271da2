#include "features/clients/clients_import_result.h"

QString ClientsImportResult::resume() const {
  return QString::fromUtf8("%1 client(s) importé(s)\n%2 ignoré(s)").arg(imported).arg(ignored);
}
