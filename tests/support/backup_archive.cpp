#include "support/backup_archive.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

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
