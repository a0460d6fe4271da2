#include "features/croquis/annotation.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "shared/text_format.h"

Annotation Annotation::fromRow(const SqlRow& row) {
  Annotation a;
  a.id = row.value("id").toString();
  a.diagType = row.value("diag_type").toString();
  a.typeElement = row.value("type_element").toString();
  a.data = _parse(row.value("donnees_json").toString());
  return a;
}

namespace {

QString illisible(const QString& why) { return QStringLiteral("Croquis illisible : ") + why + '.'; }

[[noreturn]] void refuseCroquis(const QString& why) { throw std::runtime_error(illisible(why).toStdString()); }

qsizetype storedSize(const SqlRow& row) {
  const QVariant stored = row.value("donnees_json");
  return stored.typeId() == QMetaType::QByteArray ? stored.toByteArray().size() : stored.toString().size();
}

// An element too large is not decoded: its cause is known from its size.
Annotation readRow(const SqlRow& row, qsizetype bytes) {
  if (bytes <= kCroquisMaxElementBytes) return Annotation::fromRow(row);
  Annotation a;
  a.id = row.value("id").toString();
  return a;
}

}  // namespace

QString Annotation::boundsError(qsizetype storedBytes) const {
  const QString element = QStringLiteral("l'élément « %1 »").arg(id.left(40));
  if (storedBytes < 0) storedBytes = qsizetype(data.dump().size());
  if (storedBytes > kCroquisMaxElementBytes) return element + QStringLiteral(" est trop volumineux");
  QString error;
  const auto number = [&](const char* key, double limit, double floor) {
    const auto it = data.find(key);
    if (!error.isEmpty() || it == data.end() || !it->is_number()) return;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v > limit || v < floor)
      error = element + QStringLiteral(" a une valeur hors limites (%1 = %2)").arg(QLatin1String(key), QString::number(v));
  };
  for (const char* key : {"x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "w", "h", "r"})
    number(key, kCroquisMaxCoordinate, -kCroquisMaxCoordinate);
  for (const char* key : {"scaleX", "scaleY"}) number(key, kCroquisMaxScale, -kCroquisMaxScale);
  number("rotation", 1e6, -1e6);
  number("strokeWidth", kCroquisMaxStrokeWidth, 0);
  if (!error.isEmpty()) return error;
  for (const char* key : {"label", "text", "textValue"})
    if (s(key).size() > kCroquisMaxTextLength)
      return element + QStringLiteral(" a un texte de plus de %1 caractères").arg(kCroquisMaxTextLength);
  const QString d = s("d");
  if (d.isEmpty()) return {};
  const QList<QPointF> points = parsePathD(d);
  if (points.size() > kCroquisMaxPathPoints)
    return element + QStringLiteral(" a un tracé de plus de %1 points").arg(kCroquisMaxPathPoints);
  for (const QPointF& p : points)
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::fabs(p.x()) > kCroquisMaxCoordinate ||
        std::fabs(p.y()) > kCroquisMaxCoordinate)
      return element + QStringLiteral(" a un point hors limites (%1, %2)").arg(p.x()).arg(p.y());
  return {};
}

QList<Annotation> Annotation::fromRows(const std::vector<SqlRow>& rows) {
  if (rows.size() > size_t(kCroquisMaxElements))
    refuseCroquis(QStringLiteral("plus de %1 éléments").arg(kCroquisMaxElements));
  QList<Annotation> out;
  out.reserve(qsizetype(rows.size()));
  for (const SqlRow& row : rows) {
    const qsizetype bytes = storedSize(row);
    Annotation a = readRow(row, bytes);
    if (const QString error = a.boundsError(bytes); !error.isEmpty()) refuseCroquis(error);
    out << std::move(a);
  }
  return out;
}

ReadAnnotations readAnnotations(const std::vector<SqlRow>& rows) {
  ReadAnnotations read;
  read.elements.reserve(qsizetype(std::min(rows.size(), size_t(kCroquisMaxElements))));
  for (const SqlRow& row : rows) {
    if (read.elements.size() + read.unreadableIds.size() >= kCroquisMaxElements) {
      // Elements past the bound, newest last, are set apart so that they can be deleted.
      read.unreadableIds << row.value("id").toString();
      read.causes << illisible(QStringLiteral("plus de %1 éléments").arg(kCroquisMaxElements));
      continue;
    }
    const qsizetype bytes = storedSize(row);
    Annotation a = readRow(row, bytes);
    if (const QString error = a.boundsError(bytes); !error.isEmpty()) {
      read.unreadableIds << a.id;
      read.causes << illisible(error);
    } else {
      read.elements << std::move(a);
    }
  }
  return read;
}

Json Annotation::_parse(const QString& text) {
  Json j = json::tryParse(text);
  if (j.is_object()) return j;
  return Json::object();
}

bool Annotation::has(const char* key) const {
  auto it = data.find(key);
  return it != data.end() && !it->is_null();
}

QString Annotation::s(const char* key, const QString& fallback) const {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return fallback;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  if (it->is_number_integer()) return QString::number(it->get<long long>());
  if (it->is_number_unsigned()) return QString::number(it->get<unsigned long long>());
  if (it->is_number_float()) return text_format::decimal1(it->get<double>());
  return QString::fromStdString(it->dump());
}

double Annotation::d(const char* key, double fallback) const {
  auto it = data.find(key);
  if (it == data.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

QString _fmt(double v) {
  const double r = std::round(v);  // halves away from zero
  if (v == r && std::fabs(r) < 1e15) return QString::number(static_cast<long long>(r));
  return text_format::fixed(v, 1);
}

QString buildPathD(const QList<QPointF>& points) {
  QString out;
  for (int i = 0; i < points.size(); ++i) {
    if (i > 0) out += " L";
    else out += "M";
    out += _fmt(points[i].x()) + "," + _fmt(points[i].y());
  }
  return out;
}

QList<QPointF> parsePathD(const QString& d) {
  static const QRegularExpression re(R"([ML]\s*(-?[\d.]+)[ ,](-?[\d.]+))");
  QList<QPointF> points;
  for (auto it = re.globalMatch(d); it.hasNext();) {
    const auto m = it.next();
    bool okX = false, okY = false;
    const double x = m.captured(1).toDouble(&okX);
    const double y = m.captured(2).toDouble(&okY);
    if (okX && okY) points.append(QPointF(x, y));  // "1.2.3" is no number: the point is skipped
  }
  return points;
}

QString hexFromColor(const QColor& c) {
  return QStringLiteral("#%1%2%3")
      .arg(c.red(), 2, 16, QChar('0'))
      .arg(c.green(), 2, 16, QChar('0'))
      .arg(c.blue(), 2, 16, QChar('0'))
      .toUpper();
}

QColor colorFromHex(const QString& text) {
  QString t = text;
  t.remove('#');
  t = t.trimmed();
  if (t.isEmpty() || t == "transparent" || t == "none") return QColor(0, 0, 0);
  if (t.size() == 6) t = "FF" + t;
  bool ok = false;
  const qulonglong v = t.toULongLong(&ok, 16);
  if (!ok) return QColor(0, 0, 0);
  const auto argb = static_cast<quint32>(v);
  return QColor(int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff), int((argb >> 24) & 0xff));
}
