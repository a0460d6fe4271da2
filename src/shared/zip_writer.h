#pragma once

#include <QByteArray>
#include <QString>

#include <list>

struct zip;
struct zip_source;

// Writes a ZIP archive with libzip. Members keep the order in which they are added.
// The archive is assembled beside the target and renamed over it by commit(), so a
// failed write leaves any earlier file of that name whole. Without a path, the archive
// is built in memory and commitToBytes() hands it back.
class ZipWriter {
 public:
  enum class Compression { Deflate, Store };

  // Throws std::runtime_error (French message) when the file can't be created.
  explicit ZipWriter(const QString& path);
  ZipWriter();
  ~ZipWriter();  // without commit(), nothing is written
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void addBytes(const QString& name, const QByteArray& bytes, Compression c = Compression::Deflate);
  // The file is read when the archive is committed.
  void addFile(const QString& name, const QString& sourcePath, Compression c = Compression::Store);
  void commit();
  // In-memory archives only; an archive without members gives empty bytes.
  QByteArray commitToBytes();

 private:
  void added(long long index, const QString& name, Compression c);
  [[noreturn]] void fail(const QString& what) const;

  QString path_;
  zip* archive_ = nullptr;
  zip_source* memory_ = nullptr;  // in-memory archives: the buffer libzip writes into
  std::list<QByteArray> buffers_;  // libzip reads them only at commit
};
