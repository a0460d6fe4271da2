/*
 * Builds small .xls files byte by byte and reads them through the spreadsheet reader, which hands
 * the work to a separate process. Cells are written as workbook records, the records form a
 * stream, and the stream is wrapped in a compound file. Failures come back as exceptions whose
 * exact message is compared. Scripts put in place of the reader program produce the failures that
 * a file alone cannot bring about at will.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <stdexcept>

#include "shared/spreadsheet_reader.h"
#include "shared/xls_reader.h"

namespace {

QByteArray le16(quint16 v) {
  QByteArray b(2, '\0');
  qToLittleEndian(v, b.data());
  return b;
}
QByteArray le32(quint32 v) {
  QByteArray b(4, '\0');
  qToLittleEndian(v, b.data());
  return b;
}

// The length is taken from the data, so the two always agree; an empty record is just these four
// bytes.
QByteArray record(quint16 type, const QByteArray& data) { return le16(type) + le16(quint16(data.size())) + data; }

// A BIFF8 workbook stream: one sheet "Tarifs" whose A1 holds 120.5; `extra` records
// end the sheet.
QByteArray workbookStream(const QByteArray& extra) {
  const QByteArray bof = record(0x0809, le16(0x0600) + le16(0x0005) + QByteArray(4, '\0') + le32(0) + le32(0x0600));
  const QByteArray globals = bof + record(0x0042, le16(1200));
  // The entry holds the sheet's offset, which itself depends on the entry's length. That length is
  // the same for any offset, so a first call with 0 measures it: 26 + 18 + 4 puts the sheet at
  // byte 48.
  const auto sheetEntry = [](quint32 offset) {
    return record(0x0085, le32(offset) + QByteArray("\0\0", 2) + char(6) + '\0' + "Tarifs");
  };
  const QByteArray eof = record(0x000A, {});
  const quint32 sheetOffset = quint32(globals.size() + sheetEntry(0).size() + eof.size());
  double value = 120.5;
  QByteArray number = le16(0) + le16(0) + le16(15) + QByteArray(8, '\0');
  // The value follows three 16-bit fields, hence byte 6.
  qToLittleEndian(value, number.data() + 6);
  const QByteArray sheet =
      record(0x0809, le16(0x0600) + le16(0x0010) + QByteArray(4, '\0') + le32(0) + le32(0x0600)) +
      record(0x0200, le32(0) + le32(1) + le16(0) + le16(1) + le16(0)) + record(0x0203, number) + extra + eof;
  QByteArray stream = globals + sheetEntry(sheetOffset) + eof + sheet;
  // The compound header sets 4096 bytes as the size below which a stream is kept in the mini
  // stream. There is none here, so a shorter stream is padded up to that size.
  if (stream.size() < 4096) stream += QByteArray(4096 - stream.size(), '\0');
  return stream;
}

// The compound file an .xls is: a header, one FAT sector, one directory sector, the stream.
QByteArray compoundFile(QByteArray stream) {
  // Rounded up to whole sectors: 4096 bytes make 8. The single FAT sector has 128 entries, two of
  // them taken by itself and the directory, so the stream may fill at most 126 sectors.
  const int sectors = int((stream.size() + 511) / 512);
  stream += QByteArray(sectors * 512 - stream.size(), '\0');
  QByteArray header = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(16, '\0');
  header += le16(0x3E) + le16(3) + le16(0xFFFE) + le16(9) + le16(6) + QByteArray(6, '\0');
  for (quint32 v : {0u, 1u, 1u, 0u, 4096u, 0xFFFFFFFEu, 0u, 0xFFFFFFFEu, 0u}) header += le32(v);
  // The first entry says the FAT is in sector 0, the other 108 are free, and the header comes to
  // exactly 512 bytes.
  header += le32(0) + QByteArray(4 * 108, '\xFF');
  QByteArray fat = le32(0xFFFFFFFD) + le32(0xFFFFFFFE);
  // Each entry names the next sector of the stream, which begins at sector 2. With 8 sectors the
  // chain runs from 2 to 9, and the end mark follows.
  for (int i = 1; i < sectors; ++i) fat += le32(quint32(2 + i));
  fat += le32(0xFFFFFFFE);
  fat += QByteArray(512 - fat.size(), '\xFF');
  // An entry takes 128 bytes, with the name padded to 64. The recorded name length counts the
  // closing zero: "Root Entry" gives 22.
  const auto entry = [](const QString& name, char type, quint32 child, quint32 start, quint32 size) {
    QByteArray utf16(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
    utf16 += QByteArray(2, '\0');
    const quint16 nameBytes = quint16(utf16.size());
    utf16 += QByteArray(64 - utf16.size(), '\0');
    return utf16 + le16(nameBytes) + type + char(1) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(child) +
           QByteArray(36, '\0') + le32(start) + le32(size) + le32(0);
  };
  QByteArray directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry("Workbook", 2, 0xFFFFFFFF, 2, quint32(stream.size()));
  directory += QByteArray(512 - directory.size(), '\0');
  return header + fat + directory + stream;
}

class XlsReaderTest : public ::testing::Test {
 protected:
  // Both settings are static and would otherwise carry over into the next test.
  void TearDown() override {
    XlsReader::setProgramOverride({});
    XlsReader::setTimeLimitMs(0);
  }

  // The file is closed before it is used, since a script still open for writing may be refused
  // when it is run.
  QString write(const QString& name, const QByteArray& bytes, bool executable = false) {
    QFile f(dir_.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return f.fileName();
  }

  static std::string errorOf(const QString& path) {
    try {
      SpreadsheetReader::firstSheet(path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    // Returned when the read succeeds, so that a missing failure shows up as a plain text
    // mismatch.
    return "(no error)";
  }

  QTemporaryDir dir_;
};

// Shows that the handmade container is valid, without which a "damaged" result in the next test
// would prove nothing.
TEST_F(XlsReaderTest, ReadsAWorkbookMadeHere) {
  const SpreadsheetSheet sheet = SpreadsheetReader::firstSheet(write("tarifs.xls", compoundFile(workbookStream({}))));
  EXPECT_EQ(sheet.name, "Tarifs");
  EXPECT_EQ(sheet.rowCount(), 1);
  EXPECT_EQ(sheet.cell(0, 0), "120.5");
}

// A second sheet size, after a cell, past what the library checks: it writes far
// beyond the cells it allocated and crashes. The reader process dies with it; this
// one reports the file as damaged.
TEST_F(XlsReaderTest, CraftedFileThatCrashesTheLibraryIsReportedDamaged) {
  const QByteArray crafted =
      compoundFile(workbookStream(record(0x0200, le32(0) + le32(0x7F00000F) + le16(0) + le16(0x2000) + le16(0))));
  // The stream is still padded to 4096 bytes, so the file is 5632 bytes: the trouble comes from
  // the size it declares, not from its length.
  ASSERT_LT(crafted.size(), 6 * 1024);
  EXPECT_EQ(errorOf(write("piege.xls", crafted)), "fichier illisible : classeur Excel endommagé");
  // And the next file reads as usual.
  EXPECT_EQ(SpreadsheetReader::firstSheet(write("ok.xls", compoundFile(workbookStream({})))).cell(0, 0), "120.5");
}

TEST_F(XlsReaderTest, ReaderThatFailsHangsOrFloods) {
  const QString xls = write("tarifs.xls", compoundFile(workbookStream({})));
  struct Case {
    const char* script;
    std::string error;
    // Long enough that only the sleeping script, with its own limit of one second, is meant to run
    // out of time.
    int limitMs = 60000;
  } cases[] = {
      {"#!/bin/sh\nkill -SEGV $$\n", "fichier illisible : classeur Excel endommagé"},
      {"#!/bin/sh\nexit 3\n", "fichier illisible : classeur Excel endommagé"},
      {"#!/bin/sh\necho 'pas du JSON'\n", "fichier illisible : classeur Excel endommagé"},
      {"#!/bin/sh\necho '{\"name\": \"x\"}'; echo '[1, 2]'\n", "fichier illisible : classeur Excel endommagé"},
      {"#!/bin/sh\nexec sleep 30\n", "fichier illisible : la lecture du classeur a dépassé 1 s", 1000},
      {"#!/bin/sh\necho '{\"name\": \"x\"}'; exec yes '[0,0,\"x\"]'\n",
       "fichier refusé : son contenu dépasse 64 Mo, ce qui est anormal pour ce type de fichier"},
  };
  int n = 0;
  // In turn: death by a signal, a failing exit code, output that is not JSON, a row of two items
  // where the flooding script writes three, silence, and endless rows. The last two use exec, so
  // the shell becomes the command and stopping the process stops it too.
  for (const Case& c : cases) {
    XlsReader::setTimeLimitMs(c.limitMs);
    XlsReader::setProgramOverride(write(QString("lecteur%1.sh").arg(++n), c.script, true));
    EXPECT_EQ(errorOf(xls), c.error) << c.script;
  }
  // A program that cannot be found gets a message of its own with its path, so a faulty
  // installation is not blamed on the workbook.
  XlsReader::setProgramOverride(dir_.filePath("absent"));
  EXPECT_EQ(errorOf(xls), "lecteur de classeurs Excel introuvable (" + dir_.filePath("absent").toStdString() + ")");
}

}  // namespace
