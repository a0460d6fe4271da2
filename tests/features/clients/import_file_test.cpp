/*
 * Checks how a JSON import file is loaded from disk: what parses, which French message a bad file
 * earns, and which failure is not about format. The fixture's write() puts the given bytes in a
 * temporary directory and returns the path for ImportFile::read. formatMessage then turns the
 * expected exception into a text to compare.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/clients/import_file.h"
#include "features/clients/import_format_error.h"

namespace {

// Lets other exception types through, so a wrong type fails the test; the bracketed text makes a
// missing error show up as a mismatch.
QString formatMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const ImportFormatError& e) {
    return e.message();
  }
  return "(aucune erreur de format)";
}

class ImportFileTest : public ::testing::Test {
 protected:
  QString write(const QByteArray& bytes) {
    const QString path = dir.path() + "/import.json";
    QFile f(path);
    // EXPECT rather than ASSERT, because ASSERT_* needs a function that returns void.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(ImportFileTest, ReadsAJsonFile) {
  const Json j = ImportFile::read(write(R"({"type":"tarvelinko_patrimoine","biens":[{"ville":"Lyon"}]})"));
  EXPECT_EQ(j["biens"][0]["ville"], "Lyon");
  EXPECT_EQ(ImportFile::read(write("\xEF\xBB\xBF{\"a\":1}"))["a"], 1);  // with a byte-order mark
}

TEST_F(ImportFileTest, TextThatIsNotJsonGetsAFrenchMessageWithItsPlace) {
  // Columns count from 1: in the third line of the second file the bracket is column 14, so the
  // stray comma is 15.
  struct Case {
    QByteArray bytes;
    QString message;
  } cases[] = {
      {"nom;ville\nDupont;Lyon\n",
       "Ce fichier n'est pas un fichier JSON valide (erreur ligne 1, colonne 2)."},
      {"{\n  \"type\": \"tarvelinko_clients\",\n  \"clients\": [,]\n}",
       "Ce fichier n'est pas un fichier JSON valide (erreur ligne 3, colonne 15)."},
      {"{\"a\": \"\xff\"}", "Ce fichier n'est pas un fichier JSON valide (erreur ligne 1, colonne 8)."},
      {"", "Ce fichier est vide."},
      {" \n\t", "Ce fichier est vide."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatMessage([&] { ImportFile::read(write(c.bytes)); }), c.message) << c.bytes.toStdString();
}

TEST_F(ImportFileTest, AFileOverTheLimitIsRefusedBeforeReading) {
  const QString path = write("{}");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(ImportFile::kMaxBytes + 1));  // sparse: nothing is really written
  }
  // One byte over the limit still prints 50,0 because the size is shown to one decimal.
  EXPECT_EQ(formatMessage([&] { ImportFile::read(path); }),
            "Ce fichier est trop volumineux (50,0 Mo) : un import accepte au plus 50 Mo.");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(ImportFile::kMaxBytes * 2));
  }
  EXPECT_EQ(formatMessage([&] { ImportFile::read(path); }),
            "Ce fichier est trop volumineux (100,0 Mo) : un import accepte au plus 50 Mo.");
}

TEST_F(ImportFileTest, AMissingFileIsNotAFormatError) {
  try {
    ImportFile::read(dir.path() + "/absent.json");
    ADD_FAILURE();
  } catch (const ImportFormatError&) {
    ADD_FAILURE() << "format error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("impossible d'ouvrir le fichier")) << e.what();
  }
}

}  // namespace
