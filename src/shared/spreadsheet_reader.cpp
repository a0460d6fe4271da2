#include "shared/spreadsheet_reader.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "platform/error_text.h"
#include "shared/xls_reader.h"
#include "shared/xlsx_reader.h"

namespace {

const QByteArray kZipMagic("PK\x03\x04", 4);
const QByteArray kOleMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

}  // namespace

SpreadsheetSheet SpreadsheetReader::firstSheet(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) throw failure(QStringLiteral("fichier introuvable"));
  if (info.size() > kMaxFileBytes) throw failure(QStringLiteral("fichier trop volumineux (plus de 50 Mo)"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw failure(QStringLiteral("fichier illisible : ") + fileErrorText(file));
  const QByteArray head = file.peek(8);
  if (head.startsWith(kOleMagic)) {
    file.close();
    return XlsReader::readSheet(path, 0);
  }
  if (!head.startsWith(kZipMagic)) throw failure(QStringLiteral("fichier illisible : ce n'est pas un classeur Excel"));
  XlsxReader xlsx(file.readAll());
  return xlsx.sheet(0);
}
