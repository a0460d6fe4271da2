#pragma once

#include <QByteArray>
#include <QString>

#include <list>

struct zip;

// Writes a ZIP archive with libzip. Members keep the order in which they are added.
// The archive is assembled beside the target and renamed over it by commit(), so a
// failed write leaves any earlier file of that name whole.
class ZipWriter {
 public:
  enum class Compression { Deflate, Store };

  // Throws std::runtime_error (French message) when the file can't be created.
  explicit ZipWriter(const QString& path);
  ~ZipWriter();  // without commit(), nothing is written
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void addBytes(const QString& name, const QByteArray& bytes, Compression c = Compression::Deflate);
  // The file is read when the archive is committed.
  void addFile(const QString& name, const QString& sourcePath, Compression c = Compression::Store);
  void commit();

 private:
  void added(long long index, const QString& name, Compression c);
  [[noreturn]] void fail(const QString& what) const;

  QString path_;
  zip* archive_ = nullptr;
  std::list<QByteArray> buffers_;  // libzip reads them only at commit
};
