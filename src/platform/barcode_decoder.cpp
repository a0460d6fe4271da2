#include "platform/barcode_decoder.h"

#include "platform/on_demand_library.h"

extern "C" {
using BarcodeDecode = QStringList(const QImage& image);
}

QStringList BarcodeDecoder::decode(const QImage& image) {
  if (image.isNull()) return {};
  return onDemandFunction<BarcodeDecode>("tarvelinko_barcode", "tarvelinko_barcode_decode")(image);
}
