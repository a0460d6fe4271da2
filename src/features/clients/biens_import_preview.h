#pragma once

#include <QString>

#include "shared/json.h"

// What the user is told before an estate file is imported.
struct BiensImportPreview {
  int count = 0;           // rows of "biens"
  QString firstAddress;    // number and street of the first row
  int withoutAddress = 0;  // rows the import will skip as empty

  // Of a file that passed ImportService::checkBiensFile.
  static BiensImportPreview of(const Json& file);
  // "12 biens détectés", then the first address and the skipped rows when there are any.
  QString text() const;
  // "Importer 12 bien(s)"
  QString confirmLabel() const;
};
