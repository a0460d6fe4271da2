#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QIODevice;

// Reads the members of a ZIP archive held in memory, never inflating more than
// a given number of bytes: an archive whose content would decompress to an
// absurd size (a "zip bomb") is refused before it fills the memory.
// Every failure throws std::runtime_error with a French message. libzip is
// loaded with the first archive, from the library "tarvelinko_zip".
class ZipReader {
 public:
  // Throws when the bytes are not a readable ZIP archive.
  explicit ZipReader(QByteArray bytes, int64_t maxTotalBytes);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  struct Entry {
    QString name;
    bool directory = false;
    bool encrypted = false;
  };
  // Every member in archive order, duplicates included.
  QList<Entry> entries() const;
  QStringList names() const;
  bool contains(const QString& name) const;
  // The member's inflated bytes. Throws when it is missing, unreadable, or when
  // it (or everything read so far) would exceed the limit, whatever size the
  // archive declares.
  QByteArray read(const QString& name);
  // Inflated bytes read so far, over every member: at most one past the limit.
  int64_t bytesInflated() const;
  // The same for the member at that position of entries().
  QByteArray readAt(int index);

  // The archive, as libzip's library implements it.
  class Archive {
   public:
    virtual ~Archive() = default;
    virtual QList<Entry> entries() const = 0;
    virtual QStringList names() const = 0;
    virtual bool contains(const QString& name) const = 0;
    virtual QByteArray read(const QString& name) = 0;
    virtual QByteArray readAt(int index) = 0;
    virtual int64_t bytesInflated() const = 0;
  };

 private:
  std::unique_ptr<Archive> archive_;
};

// A ZIP archive on disk, its members streamed out one by one (backups).
class ZipFileReader {
 public:
  // Throws std::runtime_error carrying libzip's own cause when the file is not a
  // readable, consistent ZIP archive.
  explicit ZipFileReader(const QString& path);
  ~ZipFileReader();
  ZipFileReader(const ZipFileReader&) = delete;
  ZipFileReader& operator=(const ZipFileReader&) = delete;

  struct Member {
    bool named = false;  // some archives store a member without a readable name
    QString name;
    bool symlink = false;  // a Unix symbolic link
    int64_t size = -1;            // inflated size the archive declares, -1 when unknown
    int64_t compressedSize = -1;  // stored size, -1 when unknown
  };
  // Every member in archive order.
  QList<Member> members() const;

  enum class Failure { None, Unreadable, Damaged, WriteFailed };
  // How densely a member may inflate: once past floor bytes written, no more than ratio
  // bytes for each compressed byte the inflater has consumed so far (not the size the
  // archive declares, which bytes after the end of the stream would pad).
  struct Density {
    int64_t ratio = INT64_MAX;
    int64_t floor = INT64_MAX;
    bool bounded() const { return ratio != INT64_MAX; }
  };
  // What an extraction consumed of the archive and wrote.
  struct Extracted {
    int64_t consumed = 0;
    int64_t written = 0;
  };
  // Streams the member at that position into out, its CRC checked once the last byte is
  // read. A member that inflates past maxBytes (its declared size may lie) or past the
  // density, or whose compressed stream ends before its stored bytes do, is Damaged;
  // with a density, only stored and deflated members are read (the others' inflaters do
  // not tell what they consumed). On failure, cause is libzip's or ours (empty when out
  // refused a write).
  Failure extract(int index, QIODevice& out, QString* cause, int64_t maxBytes, const Density& density,
                  Extracted* extracted);
  Failure extract(int index, QIODevice& out, QString* cause, int64_t maxBytes = INT64_MAX);

  class Archive {
   public:
    virtual ~Archive() = default;
    virtual QList<Member> members() const = 0;
    virtual Failure extract(int index, QIODevice& out, QString* cause, int64_t maxBytes, const Density& density,
                            Extracted* extracted) = 0;
  };

 private:
  std::unique_ptr<Archive> archive_;
};
