#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

struct zip;

// Reads the members of a ZIP archive held in memory, never inflating more than
// a given number of bytes: an archive whose content would decompress to an
// absurd size (a "zip bomb") is refused before it fills the memory.
// Every failure throws std::runtime_error with a French message.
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
  int64_t bytesInflated() const { return readSoFar_; }
  // The same for the member at that position of entries().
  QByteArray readAt(int index);

 private:
  [[noreturn]] void tooBig() const;
  QByteArray bytes_;
  zip* archive_ = nullptr;
  int64_t maxTotalBytes_;
  int64_t readSoFar_ = 0;
};
