// A sketch as stored (one element per row, its JSON as written by any version or
// another machine): read within its bounds, painted on a page and written as SVG.
#include <QImage>
#include <QPainter>

#include <exception>

#include "features/croquis/annotation.h"
#include "features/croquis/croquis_painter.h"
#include "features/croquis/croquis_svg.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

namespace {

SqlRow row(int i, const QString& type, const QByteArray& json) {
  SqlRow r;
  r.names = {"id", "diag_type", "type_element", "donnees_json"};
  r.values = {QStringLiteral("e%1").arg(i), QString::fromLatin1(kCroquisBaseLayer), type, QString::fromUtf8(json)};
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Elements are separated by a newline; each is "<type element> <json>".
  std::vector<SqlRow> rows;
  int i = 0;
  for (const QByteArray& line : fuzz::bytes(data, size).split('\n')) {
    const qsizetype space = line.indexOf(' ');
    rows.push_back(row(i++, QString::fromUtf8(line.left(std::max<qsizetype>(space, 0))), line.mid(space + 1)));
    if (i >= 64) break;
  }
  const ReadAnnotations read = readAnnotations(rows);
  for (const Annotation& a : read.elements) {
    parsePathD(a.s("d"));
    renderAnnotationSvg(a);
  }
  QImage page(200, 280, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&page);
  p.scale(0.25, 0.25);
  CroquisPainter painter;
  painter.annotations = read.elements;
  painter.dims = true;
  painter.thick = true;
  painter.paint(p);
  return 0;
}
