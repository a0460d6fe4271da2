#include "shared/zip_reader.h"

#include "platform/on_demand_library.h"

extern "C" {
// Both throw std::runtime_error when the archive cannot be read.
using ZipReaderNew = ZipReader::Archive*(const QByteArray* bytes, int64_t maxTotalBytes);
using ZipFileReaderNew = ZipFileReader::Archive*(const QString* path);
}

ZipReader::ZipReader(QByteArray bytes, int64_t maxTotalBytes)
    : archive_(onDemandFunction<ZipReaderNew>("tarvelinko_zip", "tarvelinko_zip_reader_new")(&bytes, maxTotalBytes)) {}
ZipReader::~ZipReader() = default;

QList<ZipReader::Entry> ZipReader::entries() const { return archive_->entries(); }
QStringList ZipReader::names() const { return archive_->names(); }
bool ZipReader::contains(const QString& name) const { return archive_->contains(name); }
QByteArray ZipReader::read(const QString& name) { return archive_->read(name); }
QByteArray ZipReader::readAt(int index) { return archive_->readAt(index); }
int64_t ZipReader::bytesInflated() const { return archive_->bytesInflated(); }

ZipFileReader::ZipFileReader(const QString& path)
    : archive_(onDemandFunction<ZipFileReaderNew>("tarvelinko_zip", "tarvelinko_zip_file_reader_new")(&path)) {}
ZipFileReader::~ZipFileReader() = default;

QList<ZipFileReader::Member> ZipFileReader::members() const { return archive_->members(); }

ZipFileReader::Failure ZipFileReader::extract(int index, QIODevice& out, QString* cause, int64_t maxBytes,
                                              const Density& density, Extracted* extracted) {
  Extracted counted;
  const Failure failure = archive_->extract(index, out, cause, maxBytes, density, &counted);
  if (extracted) *extracted = counted;
  return failure;
}

ZipFileReader::Failure ZipFileReader::extract(int index, QIODevice& out, QString* cause, int64_t maxBytes) {
  return extract(index, out, cause, maxBytes, Density{}, nullptr);
}
