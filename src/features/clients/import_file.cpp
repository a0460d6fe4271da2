/*
 * Turns a picked file into parsed JSON in two stages: the bytes are read under a size limit, then
 * tested for emptiness and parsed. The limit is checked on the reported size, on what was really
 * read and again before parsing, so readBytes and decode each hold it when called alone. Content
 * that is too big, blank or malformed leaves as ImportFormatError.
 */
#include "features/clients/import_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "features/clients/import_format_error.h"
#include "shared/text_format.h"
#include "platform/error_text.h"

namespace {

QString megabytes(int64_t bytes) { return text_format::french(double(bytes) / (1024.0 * 1024.0), 1); }

void checkSize(int64_t bytes) {
  // Exactly 52428800 bytes still pass; one byte more is refused.
  if (bytes > ImportFile::kMaxBytes)
    throw ImportFormatError(QString::fromUtf8("Ce fichier est trop volumineux (%1 Mo) : un import accepte au plus "
                                              "%2 Mo.")
                                .arg(megabytes(bytes))
                                .arg(ImportFile::kMaxBytes / (1024 * 1024)));
}

}  // namespace

Json ImportFile::read(const QString& path) { return decode(readBytes(path)); }

QByteArray ImportFile::readBytes(const QString& path) {
  const QFileInfo info(path);
  // A path that does not exist skips the size check and fails at open below, which reports the
  // cause.
  if (info.exists()) checkSize(info.size());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(
        QString::fromUtf8("impossible d'ouvrir le fichier (%1)").arg(fileErrorText(file)).toStdString());
  // The size may have changed since the check: never read more than the limit, nor set
  // aside room for the limit when the file is small.
  QByteArray bytes;
  while (bytes.size() <= kMaxBytes) {
    // Chunks are at most 1 MiB, and the last may go one byte past the limit: that extra byte tells
    // an oversized file from one of exactly kMaxBytes.
    const QByteArray chunk = file.read(std::min<qint64>(1 << 20, kMaxBytes + 1 - bytes.size()));
    // Both the end of the file and a read error give an empty chunk; file.error() after the loop
    // tells them apart.
    if (chunk.isEmpty()) break;
    bytes += chunk;
  }
  if (file.error() != QFileDevice::NoError)
    throw std::runtime_error(
        QString::fromUtf8("lecture du fichier impossible (%1)").arg(fileErrorText(file)).toStdString());
  if (bytes.size() > kMaxBytes) checkSize(bytes.size());
  return bytes;
}

Json ImportFile::decode(const QByteArray& bytes) {
  checkSize(bytes.size());
  if (bytes.trimmed().isEmpty()) throw ImportFormatError(QString::fromUtf8("Ce fichier est vide."));
  try {
    return json::parse(bytes);
  } catch (const Json::parse_error& e) {
    // Where the decoder stopped, as a line and column the user can look up.
    const qsizetype at = std::clamp<qsizetype>(qsizetype(e.byte) - 1, 0, bytes.size());
    const QByteArray before = bytes.left(at);
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = at - (before.lastIndexOf('\n') + 1) + 1;
    throw ImportFormatError(
        QString::fromUtf8("Ce fichier n'est pas un fichier JSON valide (erreur ligne %1, colonne %2).")
            .arg(line)
            .arg(column));
  }
}
