/*
 * Draws QR, Code 128 and EAN-13 codes with ZXing's writer, pastes each on a larger grey frame and
 * expects BarcodeDecoder::decode to return a list holding exactly the drawn text. Images without a
 * code, blank or null, must give an empty list.
 */
#include <QPainter>

#include <gtest/gtest.h>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include "platform/barcode_decoder.h"

namespace {

// A code drawn by ZXing's writer, pasted with a margin on a grey, photo-like background.
QImage drawCode(ZXing::BarcodeFormat format, const QString& text, int width, int height) {
  const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format)
                                    .setMargin(10)
                                    .setEncoding(ZXing::CharacterSet::UTF8)
                                    .encode(text.toStdWString(), width, height);
  QImage code(bits.width(), bits.height(), QImage::Format_RGB32);
  for (int y = 0; y < bits.height(); ++y)
    for (int x = 0; x < bits.width(); ++x) code.setPixel(x, y, bits.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  // The extra size is twice the paste offset, so the code sits centred: a 300 by 300 code gives a
  // 500 by 460 frame with 100 grey pixels left and right, 80 above and below.
  QImage frame(code.width() + 200, code.height() + 160, QImage::Format_RGB32);
  frame.fill(QColor(150, 150, 150));
  // The temporary painter is destroyed at the end of this statement, which finishes the drawing
  // before the frame is returned.
  QPainter(&frame).drawImage(100, 80, code);
  return frame;
}

TEST(BarcodeDecoderTest, ReadsAQrCode) {
  const QImage frame = drawCode(ZXing::BarcodeFormat::QRCode, "PDL 09 123 456 789 — compteur", 300, 300);
  EXPECT_EQ(BarcodeDecoder::decode(frame), QStringList({"PDL 09 123 456 789 — compteur"}));
}

TEST(BarcodeDecoderTest, ReadsLinearCodes) {
  EXPECT_EQ(BarcodeDecoder::decode(drawCode(ZXing::BarcodeFormat::Code128, "GRDF-0012345678", 400, 120)),
            QStringList({"GRDF-0012345678"}));
  // The last digit must be a valid EAN-13 check digit: 25 + 3 × 27 = 106, and 4 brings it to 110.
  EXPECT_EQ(BarcodeDecoder::decode(drawCode(ZXing::BarcodeFormat::EAN13, "3760123456784", 300, 120)),
            QStringList({"3760123456784"}));
}

TEST(BarcodeDecoderTest, ReadsARotatedCode) {
  const QImage frame = drawCode(ZXing::BarcodeFormat::Code128, "12345678", 400, 120);
  EXPECT_EQ(BarcodeDecoder::decode(frame.transformed(QTransform().rotate(90))), QStringList({"12345678"}));
}

TEST(BarcodeDecoderTest, NothingInAPlainImage) {
  QImage blank(640, 480, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_TRUE(BarcodeDecoder::decode(blank).isEmpty());
  EXPECT_TRUE(BarcodeDecoder::decode(QImage()).isEmpty());
}

}  // namespace
