#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Writes a ZIP archive with libzip. Members keep the order in which they are added.
// The archive is assembled beside the target and renamed over it by commit(), so a
// failed write leaves any earlier file of that name whole. Without a path, the archive
// is built in memory and commitToBytes() hands it back. libzip (with the cryptography
// library it brings) is loaded with the first archive, from the library "tarvelinko_zip".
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
  // Follows the writing (a fraction from 0 to 1); answering false stops it, and commit()
  // then throws "Sauvegarde annulée." with nothing left behind.
  using Progress = std::function<bool(double fraction)>;
  // ToDisk: the archive's bytes are on the disk itself, not only in the system's cache,
  // when commit() returns (written back as they come, waited for once at the end).
  enum class Flush { Cache, ToDisk };
  void commit(const Progress& progress = {}, Flush flush = Flush::Cache);
  // In-memory archives only; an archive without members gives empty bytes.
  QByteArray commitToBytes();

  // The archive being written, as libzip's library implements it.
  class Archive {
   public:
    virtual ~Archive() = default;
    virtual void addBytes(const QString& name, const QByteArray& bytes, Compression c) = 0;
    virtual void addFile(const QString& name, const QString& sourcePath, Compression c) = 0;
    virtual void commit(const Progress& progress, Flush flush) = 0;
    virtual QByteArray commitToBytes() = 0;
  };

 private:
  std::unique_ptr<Archive> archive_;
};
