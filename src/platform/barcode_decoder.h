#pragma once

#include <QImage>
#include <QStringList>

// Reads the barcodes and QR codes of one camera frame or picture, with ZXing, which
// is loaded (library "tarvelinko_barcode") the first time an image is read.
class BarcodeDecoder {
 public:
  // The texts of the codes found, in reading order; empty when there is none.
  // Throws std::runtime_error with a French message when the library is missing.
  static QStringList decode(const QImage& image);
};
