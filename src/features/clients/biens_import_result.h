#pragma once

#include <QString>

// What an estate import did, counted row by row.
struct BiensImportResult {
  int created = 0;
  int updated = 0;
  int preserved = 0;   // edited by hand since their last import
  int orphans = 0;     // newly missing from the file, kept
  int ignored = 0;     // no lot, street, postcode nor town
  int duplicates = 0;  // a key met earlier in the same file

  // The six summary lines, every one present even at 0.
  QString resume() const;
  bool operator==(const BiensImportResult&) const = default;
};
