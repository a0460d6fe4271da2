/*
 * Hands the image to a function loaded on demand, which fills the list; a null image returns
 * before any loading.
 */
#include "platform/barcode_decoder.h"

#include "platform/on_demand_library.h"

extern "C" {
using BarcodeDecode = void(const QImage& image, QStringList* codes);
}

QStringList BarcodeDecoder::decode(const QImage& image) {
  if (image.isNull()) return {};
  QStringList codes;
  onDemandFunction<BarcodeDecode>("tarvelinko_barcode", "tarvelinko_barcode_decode")(image, &codes);
  return codes;
}
