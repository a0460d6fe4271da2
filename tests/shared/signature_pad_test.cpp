/*
 * Drives the signature page through its buttons, mouse and keys, and checks what its callback
 * receives: a PNG data URL once a drawn signature is confirmed, an empty optional when the page is
 * left another way. The fixture opens the page over a shown window and records the answer in an
 * Outcome, which counts the calls too, so a missing or repeated answer is noticed.
 */
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/signature_pad.h"
#include "shared/signature_pad_page.h"
#include "shared/snack_bar.h"

namespace {

struct Outcome {
  int calls = 0;
  std::optional<QString> result;
};

class SignaturePadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(900, 700);
    window.show();
  }
  SignaturePadPage* open(const QString& title = {}) {
    auto done = [this](std::optional<QString> r) {
      ++outcome.calls;
      outcome.result = r;
    };
    // Without a title the shorter call is made, so the test of the empty pad sees the default
    // title.
    if (title.isEmpty())
      showSignaturePad(&window, done);
    else
      showSignaturePad(&window, done, title);
    return window.findChild<SignaturePadPage*>();
  }
  QPushButton* button(SignaturePadPage* page, const QString& text) {
    for (auto* b : page->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }
  QWidget window;
  Outcome outcome;
};

TEST_F(SignaturePadTest, AnEmptyPadAsksForASignatureAndStaysOpen) {
  SignaturePadPage* page = open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), QString("Signature du client"));
  EXPECT_EQ(page->geometry(), window.rect());
  button(page, "Valider la signature")->click();
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("Signez d'abord dans le cadre."));
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(outcome.calls, 0);

  QTest::mouseClick(page->pad(), Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_FALSE(page->pad()->isEmpty());
  button(page, "Effacer")->click();
  EXPECT_TRUE(page->pad()->isEmpty());
  // An erased pad must be refused like one never drawn on.
  page->confirm();
  EXPECT_EQ(outcome.calls, 0);
}

TEST_F(SignaturePadTest, ASingleTapIsADotInTheReturnedPng) {
  SignaturePadPage* page = open("Signature du diagnostiqueur");
  EXPECT_EQ(page->title(), QString("Signature du diagnostiqueur"));
  SignaturePad* pad = page->pad();
  QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(40, 50));
  ASSERT_EQ(pad->strokes().size(), 1);
  const QSize padSize = pad->size();
  button(page, "Valider la signature")->click();

  ASSERT_EQ(outcome.calls, 1);
  ASSERT_TRUE(outcome.result.has_value());
  const QString prefix = "data:image/png;base64,";
  ASSERT_TRUE(outcome.result->startsWith(prefix));
  const QByteArray base64 = outcome.result->mid(prefix.size()).toLatin1();
  EXPECT_FALSE(base64.contains('\n'));
  // Decoding is strict: a stray character gives an empty array, which fails the PNG check below,
  // instead of being skipped.
  const QByteArray png = QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors);
  ASSERT_TRUE(png.startsWith("\x89PNG"));
  QImage image;
  ASSERT_TRUE(image.loadFromData(png, "PNG"));
  EXPECT_EQ(image.size(), padSize);
  // Dark at the tap and white far from it: the dot keeps its place, on an opaque white ground.
  EXPECT_LT(image.pixelColor(40, 50).lightness(), 80);
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
}

TEST_F(SignaturePadTest, StrokesFollowTheDrag) {
  SignaturePadPage* page = open();
  SignaturePad* pad = page->pad();
  QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 100));
  for (int x = 30; x <= 200; x += 10) {
    // A move within a drag: no button causes it, but the left one is held.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 100), pad->mapToGlobal(QPointF(x, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pad, &move);
  }
  QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(200, 100));
  ASSERT_EQ(pad->strokes().size(), 1);
  // The press at 20 and the 18 moves from 30 to 200 make 19 points; the release, where the last
  // move ended, adds none.
  EXPECT_EQ(pad->strokes().first().size(), 19);
  const QImage image = pad->toImage();
  // 115 lies between the points at 110 and 120, so ink there shows that points are joined by a
  // line.
  EXPECT_LT(image.pixelColor(115, 100).lightness(), 80);
  EXPECT_EQ(image.pixelColor(115, 110), QColor(Qt::white));
}

TEST_F(SignaturePadTest, CancelCloseAndEscapeReturnNothing) {
  for (int way = 0; way < 3; ++way) {
    outcome = {};
    SignaturePadPage* page = open();
    // Something is drawn first, so leaving must discard a real signature, not just an empty pad.
    QTest::mouseClick(page->pad(), Qt::LeftButton, {}, QPoint(30, 30));
    if (way == 0) button(page, "Annuler")->click();
    if (way == 1) page->closeButton()->click();
    if (way == 2) QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(outcome.calls, 1) << way;
    EXPECT_FALSE(outcome.result.has_value()) << way;
    // Runs the pending deleteLater calls, as no event loop does here; a page left over could be
    // the one open() finds on the next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<SignaturePadPage*>(), nullptr);
  }
}

}  // namespace
