/*
 * Checks that the scanner page hands back one code, or none when it is closed, and shows a camera
 * failure. The fixture registers a factory for a fake scanner, opens the page over a window and
 * records what the callback receives. Tests then drive the fake with detect() and fail() as a
 * camera would. The last test uses the real scanner on a machine without a camera.
 */
#include <QCameraDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "platform/barcode_scanner.h"
#include "platform/platform.h"
#include "shared/barcode_scanner_page.h"

namespace {

class BarcodeScannerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before the page is opened, since the page gets its scanner from it. The page
    // side owns the scanner; the fixture keeps a QPointer, which turns null when the scanner is
    // destroyed.
    Platform::setBarcodeScannerFactory([this] {
      auto s = std::make_unique<FakeBarcodeScanner>();
      scanner = s.get();
      return s;
    });
    window.resize(900, 700);
    window.show();
    showBarcodeScanner(&window, "Compteur gaz", [this](std::optional<QString> code) {
      ++calls;
      result = code;
    });
    page = window.findChild<BarcodeScannerPage*>();
  }
  // The factory captures this fixture, so it must not outlive the test.
  void TearDown() override { Platform::reset(); }

  QWidget window;
  QPointer<FakeBarcodeScanner> scanner;
  BarcodeScannerPage* page = nullptr;
  // Tells a callback that ran without a code from one that has not run, as result is empty in both
  // cases.
  int calls = 0;
  std::optional<QString> result;
};

TEST_F(BarcodeScannerPageTest, TheFirstCodeClosesThePageOnce) {
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), QString("Compteur gaz"));
  ASSERT_TRUE(scanner);
  EXPECT_TRUE(scanner->started);
  scanner->detect({QString("GI123456"), QString("autre")});
  // The page is closed but not yet destroyed, so a late detection still reaches it and must not
  // call back again.
  scanner->detect({QString("second")});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, std::optional<QString>("GI123456"));
  // deleteLater() takes effect only when its event is handled; this delivers those events without
  // running a loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.findChild<BarcodeScannerPage*>(), nullptr);
  EXPECT_FALSE(scanner);  // released with the page
}

TEST_F(BarcodeScannerPageTest, CodesWithoutValueLeaveThePageOpen) {
  scanner->detect({});
  scanner->detect({std::nullopt});
  // Missing values are skipped, but the first one present decides: being empty, it discards the
  // whole detection, including the text after it. Below, the null is passed over and "0123" is
  // taken.
  scanner->detect({QString(""), QString("ignored after an empty first value")});
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(page->isVisible());
  scanner->detect({std::nullopt, QString("0123")});
  EXPECT_EQ(result, std::optional<QString>("0123"));
}

TEST_F(BarcodeScannerPageTest, TheTorchAndTheCloseControl) {
  EXPECT_EQ(page->torchButton()->toolTip(), QString("Lampe"));
  page->torchButton()->click();
  EXPECT_EQ(scanner->torchToggles, 1);
  page->closeButton()->click();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(result.has_value());
}

TEST_F(BarcodeScannerPageTest, ACameraFailureIsShownAndNothingReturned) {
  scanner->fail(CameraBarcodeScanner::kNoCamera);
  EXPECT_EQ(page->failure(), QString("Aucune caméra n'est disponible sur cet ordinateur."));
  EXPECT_EQ(calls, 0);
  // A failure leaves the page open for the user to read; closing it then reports no code.
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(result.has_value());
}

TEST(CameraBarcodeScannerTest, WithoutACameraItSaysSo) {
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  CameraBarcodeScanner scanner;
  QSignalSpy failed(&scanner, &BarcodeScanner::failed);
  scanner.start();
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.first().first().toString(), QString("Aucune caméra n'est disponible sur cet ordinateur."));
  // Both calls must be harmless when start() found no camera.
  scanner.toggleTorch();
  scanner.stop();
}

}  // namespace
