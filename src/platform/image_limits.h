#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QImageReader;

// Pictures that come from outside (picked, received, restored) are decoded only within
// these bounds, read from their header first: a damaged or hostile file (an empty
// file, a truncated one, a 60000 x 60000 PNG) must not stall or exhaust the machine.
namespace image_limits {

inline constexpr qint64 kMaxBytes = 100LL * 1024 * 1024;
// A 150-megapixel photo still decodes (at the size shown, for a JPEG).
inline constexpr qint64 kMaxPixels = 150'000'000;

// What is shown or said in place of a picture beyond them or that does not decode.
QString unreadableText();

// Whether the reader's picture declares a size within the bounds; only its header and
// the size of its file are read.
bool fits(QImageReader& reader);

// Whether a JPEG's markers run to its end-of-image marker (what follows it is ignored): the
// decoder pads a cut file with grey and reports success. Bytes that are no JPEG pass here.
bool jpegReachesItsEnd(const QByteArray& bytes);

// The reader's picture decoded (a null image when it does not decode). Every photo is
// decoded here, and counted: the window's thread must never wait for one.
QImage decode(QImageReader& reader);
// How many pictures were decoded since the start, and how many of them on the window's thread.
int decodes();
int windowThreadDecodes();

}  // namespace image_limits
