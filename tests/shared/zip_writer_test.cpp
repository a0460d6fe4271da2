#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

#include "shared/zip_writer.h"
#include "support/test_files.h"
#include "support/zip_contents.h"

namespace {

// Bytes that do not compress, of the given size.
QByteArray noise(qsizetype size, quint32 seed) {
  QByteArray out(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out[i] = char(seed >> 24);
  }
  return out;
}

}  // namespace

// Members small and large (past the writer's buffer, whose headers are written again
// once their data is known), stored and deflated, read back as they were, whether the
// archive stays in the system's cache or goes to the disk itself.
TEST(ZipWriterTest, EveryMemberReadsBackAsItWasWritten) {
  for (const ZipWriter::Flush flush : {ZipWriter::Flush::Cache, ZipWriter::Flush::ToDisk}) {
    QTemporaryDir dir;
    std::map<QString, QByteArray> members;
    for (int i = 0; i < 40; ++i) members[QString("dossiers/A/photos/p%1.jpg").arg(i)] = noise(1000 + 997 * i, quint32(i));
    members["dossiers/A/grande.jpg"] = noise(9 << 20, 7);
    members["dossiers/A/dossier.db"] = QByteArray(3 << 20, 'a') + noise(5000, 3);
    members["tarvelinko.db"] = QByteArray();
    const QString target = dir.path() + "/archive.zip";
    test_files::write(target, "une archive plus ancienne");
    {
      ZipWriter zip(target);
      for (const auto& [name, bytes] : members) {
        const QString source = dir.path() + "/sources/" + name;
        test_files::write(source, bytes);
        zip.addFile(name, source, name.endsWith(".db") ? ZipWriter::Compression::Deflate : ZipWriter::Compression::Store);
      }
      zip.addBytes("notes.txt", "à garder", ZipWriter::Compression::Deflate);
      members["notes.txt"] = QByteArray("à garder");
      zip.commit({}, flush);
    }
    QStringList names;
    for (const ZipMember& m : readZip(target)) {
      names << m.name;
      EXPECT_TRUE(members.count(m.name) && members.at(m.name) == m.bytes) << m.name.toStdString();
    }
    names.sort();
    QStringList written;
    for (const auto& entry : members) written << entry.first;
    EXPECT_EQ(names, written);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"archive.zip"}));
  }
}

// A write given up leaves the earlier file of that name whole, and nothing beside it.
TEST(ZipWriterTest, AWriteGivenUpLeavesTheEarlierFileWhole) {
  QTemporaryDir dir;
  const QString target = dir.path() + "/archive.zip";
  test_files::write(target, "une archive plus ancienne");
  test_files::write(dir.path() + "/sources/grande.jpg", noise(12 << 20, 5));
  ZipWriter zip(target);
  zip.addFile("grande.jpg", dir.path() + "/sources/grande.jpg", ZipWriter::Compression::Store);
  try {
    zip.commit([](double fraction) { return fraction < 0.5; }, ZipWriter::Flush::ToDisk);
    ADD_FAILURE() << "committed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Sauvegarde annulée.");
  }
  EXPECT_EQ(test_files::read(target), QByteArray("une archive plus ancienne"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"archive.zip"}));
}
