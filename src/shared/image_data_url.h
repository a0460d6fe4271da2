#pragma once

#include <QByteArray>
#include <QString>

// Pictures written into a document as data URLs ("data:image/jpeg;base64,…").
namespace image_data_url {

// "image/png" for a file ending in ".png" (any case), else "image/jpeg".
QString mimeFor(const QString& path);
// True when the file begins with the JPEG or the PNG signature.
bool hasImageSignature(const QString& path);
// The length of the data URL of a file of that many bytes.
qint64 length(const QString& mime, qint64 fileSize);
// Appends the data URL of the file to out; false, out unchanged, when it cannot be read.
bool append(QByteArray& out, const QString& path, const QString& mime);

}  // namespace image_data_url
