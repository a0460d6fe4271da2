// A backup compared with the data here, then everything it offers restored: the archive's
// members and database read and checked, each entity of the comparison written, the
// missions' folders put in place.
#include <exception>

#include "fuzz_support.h"
#include "services/backup_compare_service.h"

FUZZ_INITIALIZE

namespace {

void takeAll(const CategoryDiff& diff, QSet<QString>& into) {
  for (const EntityDiff& added : diff.added) into.insert(added.id);
  for (const Conflict& conflict : diff.conflicts) into.insert(conflict.id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = fuzz::file(data, size, "comparaison.zip");
  auto db = fuzz::freshMainDb();
  try {
    // Rows and a folder here for the archive's to meet.
    db->db().exec(
        "INSERT INTO clients (id, updated_at, nom) VALUES ('c1', '2020-01-01T00:00:00.000000Z', 'Ici');"
        "INSERT INTO missions (id, updated_at, client_id, reference, dossier_path) VALUES "
        "('m1', '2020-01-01T00:00:00.000000Z', 'c1', 'R1', 'dossiers/R1')");
    QDir().mkpath(DocumentsPaths::root() + "/dossiers/R1/photos");
    QFile photo(DocumentsPaths::root() + "/dossiers/R1/photos/p1.jpg");
    if (photo.open(QIODevice::WriteOnly)) photo.write("\xff\xd8\xff\xe0 ici");
    BackupCompareService service(*db, DocumentsPaths::root());
    // Small limits: an input of a few kilobytes may not write gigabytes.
    BackupRestore::SizeLimits limits;
    limits.ratioFloor = 1 << 20;
    limits.totalRatioFloor = 4 << 20;
    limits.maxTotal = 64 << 20;
    service.setSizeLimits(limits);
    const BackupComparison comparison = service.compare(file);
    RestoreSelection selection;
    takeAll(comparison.diagnostiqueurs, selection.diagnostiqueurs);
    takeAll(comparison.clients, selection.clients);
    takeAll(comparison.biens, selection.biens);
    takeAll(comparison.missions, selection.missions);
    service.applyRestore(comparison, selection);
  } catch (const std::exception&) {
  }
  return 0;
}
