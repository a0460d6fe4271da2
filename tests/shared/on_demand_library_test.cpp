/*
 * Checks that libqpdf and libcurl enter the process at their first use and not at program start,
 * and that failed loads and unreadable input give usable messages. Two constants record what was
 * loaded during static initialisation, before a test body could trigger a load. The first test
 * compares them with the state after an empty PDF is made and a mail transfer is tried.
 */
#include <link.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <stdexcept>

#include "services/pdf_document.h"
#include "services/smtp_transfer.h"
#include "shared/on_demand_library.h"

namespace {

// Matches any part of a loaded object's path, so "libcurl" also finds a name with a version suffix
// such as libcurl.so.4.
bool isLoaded(const char* name) {
  struct Search {
    const char* name;
    bool found = false;
  } search{name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && QByteArray(info->dlpi_name).contains(s->name)) s->found = true;
        // Zero keeps dl_iterate_phdr walking; another value would end the walk.
        return 0;
      },
      &search);
  return search.found;
}

// What the program had loaded before any test ran: everything the application's
// library needs to start.
const bool qpdfAtStart = isLoaded("libqpdf.so");
const bool curlAtStart = isLoaded("libcurl");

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

TEST(OnDemandLibrary, AMissingLibraryOrFunctionIsReportedInFrench) {
  try {
    onDemandSymbol("tarvelinko_absent", "f");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QByteArray(e.what()).startsWith("Composant tarvelinko_absent introuvable : ")) << e.what();
  }
  try {
    // Here the library itself loads and the function is what is missing, hence "incomplet" instead
    // of "introuvable".
    onDemandSymbol("tarvelinko_qpdf", "absent");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Composant tarvelinko_qpdf incomplet : absent");
  }
}

TEST(OnDemandLibrary, ANonPdfIsRefusedWithQpdfsReason) {
  try {
    PdfDocument::open("annexe", QByteArray("pas un PDF"));
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_TRUE(QByteArray(e.what()).contains("annexe")) << e.what();
  }
}

}  // namespace
