#include "support/backup_archive.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include "support/test_files.h"

QString zeroBombArchive(const QString& zipPath, const QByteArray& database, int count, qint64 memberBytes,
                        const std::function<QString(int)>& nameOf) {
  const QString seedPath = zipPath + ".seed.zip";
  {
    ZipWriter seed(seedPath);
    seed.addBytes("zeros.bin", QByteArray(qsizetype(memberBytes), '\0'), ZipWriter::Compression::Deflate);
    seed.commit();
  }
  int error = 0;
  zip_t* seed = zip_open(QFile::encodeName(seedPath).constData(), ZIP_RDONLY, &error);
  zip_t* out = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_TRUE(seed && out) << "libzip " << error;
  if (!seed || !out) return {};
  if (!database.isNull()) {
    zip_source_t* db = zip_source_buffer(out, database.constData(), zip_uint64_t(database.size()), 0);
    EXPECT_GE(zip_file_add(out, "tarvelinko.db", db, 0), 0);
  }
  for (int i = 0; i < count; ++i) {
    // The whole member: libzip copies its compressed stream without inflating it.
    zip_source_t* copy = zip_source_zip(out, seed, 0, 0, 0, -1);
    EXPECT_GE(zip_file_add(out, nameOf(i).toUtf8().constData(), copy, 0), 0);
  }
  EXPECT_EQ(zip_close(out), 0) << zip_strerror(out);
  zip_discard(seed);
  QFile::remove(seedPath);
  return zipPath;
}

void addStoredMember(const QString& zipPath, const QString& name, const QByteArray& bytes) {
  int error = 0;
  zip_t* z = zip_open(QFile::encodeName(zipPath).constData(), 0, &error);
  ASSERT_NE(z, nullptr) << "libzip " << error;
  zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
  const zip_int64_t at = zip_file_add(z, name.toUtf8().constData(), src, 0);
  ASSERT_GE(at, 0);
  zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_STORE, 0);
  ASSERT_EQ(zip_close(z), 0);
}

void declareMemberSize(const QString& zipPath, const QString& member, quint32 size) {
  QByteArray bytes = test_files::read(zipPath);
  const QByteArray name = member.toUtf8();
  auto put32 = [&](qsizetype at, quint32 v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = char((v >> (8 * k)) & 0xff);
  };
  int patched = 0;
  // Local header: signature, then the name at 30, the inflated size at 22.
  for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4))
    if (bytes.mid(at + 30, name.size()) == name) put32(at + 22, size), ++patched;
  // Central directory: the name at 46, the inflated size at 24.
  for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4))
    if (bytes.mid(at + 46, name.size()) == name) put32(at + 24, size), ++patched;
  EXPECT_EQ(patched, 2) << member.toStdString();
  test_files::write(zipPath, bytes);
}

namespace {

void put16(QByteArray& out, quint32 v) {
  for (int k = 0; k < 2; ++k) out += char((v >> (8 * k)) & 0xff);
}
void put32(QByteArray& out, quint32 v) {
  for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xff);
}

}  // namespace

QString trailingBytesArchive(const QString& zipPath, const QByteArray& database, const QString& member,
                             qint64 zeroBytes, qint64 junkBytes) {
  struct Entry {
    QByteArray name;
    quint16 method;
    QByteArray stored;
    quint32 crc;
    quint32 size;
    quint32 offset = 0;
  };
  const QByteArray zeros(qsizetype(zeroBytes), '\0');
  // qCompress gives a zlib stream after four bytes of length: its two-byte header and
  // four-byte checksum are cut off to leave the raw deflate stream a ZIP member holds.
  QByteArray deflated = qCompress(zeros, 9).mid(6);
  deflated.chop(4);
  QByteArray junk(qsizetype(junkBytes), '\0');
  quint32 x = 2463534242u;
  for (char& c : junk) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  const auto crcOf = [](const QByteArray& bytes) {
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
  };
  std::vector<Entry> entries = {
      {"tarvelinko.db", 0, database, crcOf(database), quint32(database.size())},
      {member.toUtf8(), 8, deflated + junk, crcOf(zeros), quint32(zeros.size())},
  };
  QByteArray out;
  for (Entry& e : entries) {
    e.offset = quint32(out.size());
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0x0800), put16(out, e.method), put16(out, 0), put16(out, 0x21);
    put32(out, e.crc), put32(out, quint32(e.stored.size())), put32(out, e.size);
    put16(out, quint16(e.name.size())), put16(out, 0);
    out += e.name + e.stored;
  }
  const quint32 directory = quint32(out.size());
  for (const Entry& e : entries) {
    put32(out, 0x02014b50);
    put16(out, 20), put16(out, 20), put16(out, 0x0800), put16(out, e.method), put16(out, 0), put16(out, 0x21);
    put32(out, e.crc), put32(out, quint32(e.stored.size())), put32(out, e.size);
    put16(out, quint16(e.name.size())), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
    put32(out, 0), put32(out, e.offset);
    out += e.name;
  }
  const quint32 directorySize = quint32(out.size()) - directory;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, quint16(entries.size())), put16(out, quint16(entries.size()));
  put32(out, directorySize), put32(out, directory), put16(out, 0);
  test_files::write(zipPath, out);
  return zipPath;
}
