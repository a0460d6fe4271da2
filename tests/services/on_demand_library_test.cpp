#include <link.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <stdexcept>

#include "platform/audio_input.h"
#include "platform/barcode_decoder.h"
#include "platform/barcode_scanner.h"
#include "platform/motion_sensors.h"
#include "platform/on_demand_library.h"
#include "platform/secure_store.h"
#include "services/pdf_document.h"
#include "services/script_engine.h"
#include "services/smtp_transfer.h"
#include "shared/zip_reader.h"
#include "shared/zip_writer.h"
#include "support/wait_for.h"

namespace {

bool isLoaded(const char* name) {
  struct Search {
    const char* name;
    bool found = false;
  } search{name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && QByteArray(info->dlpi_name).contains(s->name)) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

// What the program had loaded before any test ran: everything the application's
// library needs to start.
const bool qpdfAtStart = isLoaded("libqpdf.so");
const bool curlAtStart = isLoaded("libcurl");
const bool qmlAtStart = isLoaded("libQt6Qml.so");
const bool zxingAtStart = isLoaded("libZXing.so");
const bool multimediaAtStart = isLoaded("libQt6Multimedia.so");
const bool sensorsAtStart = isLoaded("libQt6Sensors.so");
const bool positioningAtStart = isLoaded("libQt6Positioning.so");
const bool networkAuthAtStart = isLoaded("libQt6NetworkAuth.so");
const bool keychainAtStart = isLoaded("libqt6keychain.so");
// This program reads archives with libzip itself: the application's side of it is checked.
const bool zipAtStart = isLoaded("libtarvelinko_zip.so");

TEST(OnDemandLibrary, QpdfAndCurlWaitForTheirFirstUse) {
  ASSERT_TRUE(isLoaded("libtarvelinko_app.so"));
  EXPECT_FALSE(qpdfAtStart);
  EXPECT_FALSE(curlAtStart);

  EXPECT_EQ(PdfDocument::empty()->pageCount(), 0);
  EXPECT_TRUE(isLoaded("libqpdf.so"));
  // Nothing listens on port 1: refused at once, without leaving the machine.
  SmtpTransfer transfer;
  transfer.url = "smtp://127.0.0.1:1";
  transfer.from = transfer.recipient = "<a@example.org>";
  transfer.connectMs = transfer.totalMs = 2000;
  EXPECT_TRUE(sendSmtpTransfer(transfer).startsWith("Envoi SMTP impossible : connexion au serveur SMTP impossible"));
  EXPECT_TRUE(isLoaded("libcurl"));
}

TEST(OnDemandLibrary, LibzipWaitsForTheFirstArchive) {
  EXPECT_FALSE(zipAtStart);
  ZipWriter writer;
  writer.addBytes("a.txt", "abc");
  ZipReader reader(writer.commitToBytes(), 1024);
  EXPECT_EQ(reader.read("a.txt"), QByteArray("abc"));
  EXPECT_TRUE(isLoaded("libtarvelinko_zip.so"));
}

TEST(OnDemandLibrary, TheScriptRuntimeCameraCodesSignInSensorsAndPositionWaitForTheirFirstUse) {
  EXPECT_FALSE(qmlAtStart);
  EXPECT_FALSE(zxingAtStart);
  EXPECT_FALSE(multimediaAtStart);
  EXPECT_FALSE(sensorsAtStart);
  EXPECT_FALSE(positioningAtStart);
  EXPECT_FALSE(networkAuthAtStart);

  const auto engine = ScriptEngine::create();
  const ScriptEngine::Result answer = engine->evaluate("6 * 7");
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(answer.text, QString("42"));
  const ScriptEngine::Result thrown = engine->evaluate("throw new Error('perdu')");
  EXPECT_TRUE(thrown.error);
  EXPECT_TRUE(thrown.text.contains("perdu")) << thrown.text.toStdString();
  EXPECT_TRUE(isLoaded("libQt6Qml.so"));

  {
    CameraBarcodeScanner scanner;
    EXPECT_FALSE(isLoaded("libQt6Multimedia.so"));
    scanner.start();
    EXPECT_TRUE(isLoaded("libQt6Multimedia.so"));
    scanner.stop();
  }
  // Dictation's microphone, in a library of its own.
  EXPECT_NE(openMicrophone(), nullptr);
  EXPECT_TRUE(isLoaded("libtarvelinko_audio.so"));

  QImage blank(64, 64, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_TRUE(BarcodeDecoder::decode(blank).isEmpty());
  EXPECT_TRUE(isLoaded("libZXing.so"));

  QtMotionSensors::availability();
  EXPECT_TRUE(isLoaded("libQt6Sensors.so"));

  // A sign-in opens the browser: loading is enough here (the Drive tests sign in).
  EXPECT_NE(onDemandSymbol("tarvelinko_oauth", "tarvelinko_oauth_login"), nullptr);
  EXPECT_TRUE(isLoaded("libQt6NetworkAuth.so"));

  // Reading a position would ask the system's location service: loading is enough here.
  EXPECT_NE(onDemandSymbol("tarvelinko_location", "tarvelinko_read_position"), nullptr);
  EXPECT_TRUE(isLoaded("libQt6Positioning.so"));
}

TEST(OnDemandLibrary, QtKeychainWaitsForTheFirstSecretOnTheKeyringsThread) {
  EXPECT_FALSE(keychainAtStart);
  // Whatever the keyring answers (none runs here), the job loads the library first.
  KeychainSecureStore("Tarvelinko-test").read("absent", [](std::optional<QString>, QString) {});
  EXPECT_EVENTUALLY_TRUE(isLoaded("libqt6keychain.so"));
  EXPECT_TRUE(isLoaded("libtarvelinko_keyring.so"));
}

TEST(OnDemandLibrary, AMissingLibraryOrFunctionIsReportedInFrench) {
  try {
    onDemandSymbol("tarvelinko_absent", "f");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QByteArray(e.what()).startsWith("Composant tarvelinko_absent introuvable : ")) << e.what();
  }
  try {
    onDemandSymbol("tarvelinko_qpdf", "absent");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Composant tarvelinko_qpdf incomplet : absent");
  }
}

// qpdf's own English ("annexe: can't find PDF header") goes to the log; the user reads which
// document and why, in French.
TEST(OnDemandLibrary, ANonPdfIsRefusedInFrench) {
  for (const QByteArray& bytes : {QByteArray("pas un PDF"), QByteArray()}) {
    try {
      PdfDocument::open("annexe", bytes);
      FAIL();
    } catch (const std::exception& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()),
                "« annexe » n'est pas un PDF lisible : le fichier est endommagé, incomplet ou protégé");
    }
  }
}

}  // namespace
