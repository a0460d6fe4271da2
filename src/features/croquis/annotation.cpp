#include "features/croquis/annotation.h"

#include <QRegularExpression>

#include <cmath>

#include "shared/text_format.h"

Annotation Annotation::fromRow(const SqlRow& row) {
  Annotation a;
  a.id = row.value("id").toString();
  a.diagType = row.value("diag_type").toString();
  a.typeElement = row.value("type_element").toString();
  a.data = _parse(row.value("donnees_json").toString());
  return a;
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
