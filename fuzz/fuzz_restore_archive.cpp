// A backup the user restores: an archive (its members, its main database and the
// dossiers' databases, its photos) or a bare database, read and checked into the staging
// folder; nothing is put in place.
#include <exception>

#include "fuzz_support.h"
#include "services/backup_restore.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = fuzz::file(data, size, "sauvegarde.zip");
  const QString documents = fuzz::freshDocuments();
  try {
    BackupRestore restore(documents);
    // Small limits: an input of a few kilobytes may not write gigabytes.
    BackupRestore::SizeLimits limits;
    limits.ratioFloor = 1 << 20;
    limits.totalRatioFloor = 4 << 20;
    limits.maxTotal = 64 << 20;
    restore.setSizeLimits(limits);
    restore.stage(file, {});
  } catch (const std::exception&) {
  }
  return 0;
}
