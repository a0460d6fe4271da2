#include "features/clients/biens_import_preview.h"

#include <QStringList>

#include "features/clients/import_service.h"

namespace {

QString rawText(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it == row.end() || it->is_null() ? QString() : json::textForm(*it);
}

}  // namespace

BiensImportPreview BiensImportPreview::of(const Json& file) {
  BiensImportPreview p;
  const Json& rows = file["biens"];
  p.count = int(rows.size());
  if (!rows.empty() && rows[0].is_object())
    p.firstAddress = (rawText(rows[0], "adresse_numero") + " " + rawText(rows[0], "adresse_rue")).trimmed();
  for (const Json& row : rows)
    if (row.is_object() && ImportService::isEmptyBienRow(row)) ++p.withoutAddress;
  return p;
}

QString BiensImportPreview::text() const {
  QStringList lines{QString::fromUtf8("%1 biens détectés").arg(count)};
  if (!firstAddress.isEmpty()) lines << QString::fromUtf8("Première adresse : ") + firstAddress;
  if (withoutAddress > 0) lines << QString::fromUtf8("%1 ligne(s) sans adresse (seront ignorées)").arg(withoutAddress);
  return lines.join("\n");
}

QString BiensImportPreview::confirmLabel() const { return QString("Importer %1 bien(s)").arg(count); }
