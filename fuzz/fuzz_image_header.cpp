// A picture from outside (picked, received, restored): its header read and bounded, then
// decoded as every photo is, and the checks a photo goes through.
#include <QBuffer>
#include <QImageReader>

#include "fuzz_support.h"
#include "platform/image_limits.h"
#include "services/photo_service.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  image_limits::jpegReachesItsEnd(bytes);
  PhotoService::isReadable(bytes);
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (image_limits::fits(reader)) image_limits::decode(reader);
  return 0;
}
