#pragma once

#include <QString>

// What a client import did.
struct ClientsImportResult {
  int imported = 0;
  int ignored = 0;  // no surname, company name nor e-mail

  // "3 client(s) importé(s)" and "1 ignoré(s)" on two lines.
  QString resume() const;
  bool operator==(const ClientsImportResult&) const = default;
};
