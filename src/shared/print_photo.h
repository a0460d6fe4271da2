#pragma once

#include <QByteArray>

#include <optional>

// A photo as a report carries it. Reports are e-mailed: a camera's photo is scaled down
// to what prints sharp (kLongSide pixels on its long side) and encoded as JPEG; a photo
// already that small is kept as it is. The original file is never touched.
namespace print_photo {

inline constexpr int kLongSide = 1600;
inline constexpr int kJpegQuality = 85;

struct Photo {
  QByteArray bytes;
  bool jpeg = true;  // false: the original bytes, whatever their format
};

// The photo for a report; nothing when the bytes do not decode. The caller checks the
// size limits first (image_limits::fits).
std::optional<Photo> forReport(const QByteArray& original);

}  // namespace print_photo
