/*
 * Forwards each ZipWriter call to an Archive made by a function looked up by name in the library
 * "tarvelinko_zip", so this code makes no libzip call of its own.
 */
#include "shared/zip_writer.h"

#include "platform/on_demand_library.h"

extern "C" {
// A file archive at *path, or an archive in memory without one; throws on failure.
using ZipWriterNew = ZipWriter::Archive*(const QString* path);
}

namespace {

std::unique_ptr<ZipWriter::Archive> newZipArchive(const QString* path) {
  // The unique_ptr owns the raw pointer from here on and deletes it through Archive's virtual
  // destructor.
  return std::unique_ptr<ZipWriter::Archive>(
      onDemandFunction<ZipWriterNew>("tarvelinko_zip", "tarvelinko_zip_writer_new")(path));
}

}  // namespace

ZipWriter::ZipWriter(const QString& path) : archive_(newZipArchive(&path)) {}
ZipWriter::ZipWriter() : archive_(newZipArchive(nullptr)) {}
ZipWriter::~ZipWriter() = default;

void ZipWriter::addBytes(const QString& name, const QByteArray& bytes, Compression c) {
  archive_->addBytes(name, bytes, c);
}

void ZipWriter::addFile(const QString& name, const QString& sourcePath, Compression c) {
  archive_->addFile(name, sourcePath, c);
}

void ZipWriter::commit(const Progress& progress, Flush flush) { archive_->commit(progress, flush); }

QByteArray ZipWriter::commitToBytes() { return archive_->commitToBytes(); }
