// A room outline of a laser plan as stored, decoded as the plans and the level plan read it.
#include "features/metre_laser/metre_repository.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray stored = fuzz::bytes(data, size);
  QString unreadable;
  MetreRepository::decodeStoredVertices(QByteArrayView(stored), &unreadable);
  MetreRepository::decodeVertices(QString::fromUtf8(stored), &unreadable);
  return 0;
}
