#pragma once

#include <QImage>
#include <QStringList>

// Reads the barcodes and QR codes of one camera frame or picture.
class BarcodeDecoder {
 public:
  // The texts of the codes found, in reading order; empty when there is none.
  static QStringList decode(const QImage& image);
};
