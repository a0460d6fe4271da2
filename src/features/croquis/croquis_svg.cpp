#include "features/croquis/croquis_svg.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "shared/text_format.h"

namespace {

QString N(double v) { return text_format::decimal1(v); }

using Attrs = std::initializer_list<std::pair<const char*, QString>>;

// Every value goes through _esc: rows also arrive by restore, sync and import.
QString element(const char* name, Attrs attrs, const QString* content = nullptr) {
  QString out = QStringLiteral("<") + name;
  for (const auto& [key, value] : attrs) out += QStringLiteral(" ") + key + "=\"" + _esc(value) + "\"";
  if (!content) return out + "/>";
  return out + ">" + *content + "</" + name + ">";
}

QString line(double x1, double y1, double x2, double y2, const QString& stroke, const QString& width,
             const QString& dash = QString()) {
  if (dash.isEmpty())
    return element("line", {{"x1", N(x1)}, {"y1", N(y1)}, {"x2", N(x2)}, {"y2", N(y2)}, {"stroke", stroke},
                            {"stroke-width", width}});
  return element("line", {{"x1", N(x1)}, {"y1", N(y1)}, {"x2", N(x2)}, {"y2", N(y2)}, {"stroke", stroke},
                          {"stroke-width", width}, {"stroke-dasharray", dash}});
}

QString swing(double fx, double fy, double r, const char* flags, double tx, double ty) {
  const QString d = "M" + N(fx) + "," + N(fy) + " A" + N(r) + "," + N(r) + flags + N(tx) + "," + N(ty);
  return element("path", {{"d", d}, {"fill", "none"}, {"stroke", "#000000"}, {"stroke-width", "2"},
                          {"stroke-dasharray", "4,4"}});
}

QString textElement(Attrs attrs, const QString& body) {
  const QString escaped = _esc(body);
  return element("text", attrs, &escaped);
}

QString hatchFill(const Annotation& a) {
  const QString type = a.s("hatchType");
  if (type.isEmpty() || type == "NONE") return "none";
  return "url(#" + type + "_" + QString(a.s("hatchColor", "#000000")).remove('#') + ")";
}

QString outline(const QString& stored) { return stored == "transparent" ? QStringLiteral("none") : stored; }

QString patternDefs() {
  static const QString defs = [] {
    const char* right = "M0,10 L10,0";
    const char* left = "M0,0 L10,10";
    const char* cross = "M0,10 L10,0 M0,0 L10,10";
    const std::pair<const char*, const char*> types[] = {
        {"DIAGONAL_RIGHT", right}, {"DIAGONAL_LEFT", left}, {"CROSS", cross}};
    std::vector<std::pair<std::pair<const char*, const char*>, const char*>> order;
    for (const char* c : {"EF4444", "000000"})
      for (const auto& t : types) order.push_back({t, c});
    for (const char* c : {"1E4D8C", "F59E0B", "15803D", "0EA5E9"}) order.push_back({types[0], c});
    for (const auto& t : types) order.push_back({t, "DC2626"});
    for (const char* c : {"1E4D8C", "F59E0B", "15803D", "0EA5E9"})
      for (int i = 1; i < 3; ++i) order.push_back({types[i], c});
    QString out = "<defs>\n";
    for (const auto& [type, colour] : order) {
      const QString path = element("path", {{"d", type.second}, {"stroke", QStringLiteral("#") + colour},
                                            {"stroke-width", "1.5"}});
      out += element("pattern", {{"id", QString(type.first) + "_" + colour}, {"width", "10"}, {"height", "10"},
                                 {"patternUnits", "userSpaceOnUse"}},
                     &path) +
             "\n";
    }
    return out + "</defs>";
  }();
  return defs;
}

bool shows(const Annotation& a, const QString& layer) {
  return a.diagType == kCroquisBaseLayer || a.diagType == layer;
}

}  // namespace

QString _esc(const QString& text) {
  QString out = text;
  out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
  return out;
}

std::optional<CroquisBounds> _bounds(const Annotation& a) {
  const QString& t = a.typeElement;
  auto span = [&]() -> CroquisBounds {
    const double x1 = a.d("x1"), y1 = a.d("y1"), x2 = a.d("x2"), y2 = a.d("y2");
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  };
  auto centred = [](double cx, double cy, double w, double h) -> CroquisBounds {
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
  };
  if (t == "PATH") {
    const QList<QPointF> pts = parsePathD(a.s("d"));
    if (pts.isEmpty()) return std::nullopt;
    CroquisBounds b{pts[0].x(), pts[0].y(), pts[0].x(), pts[0].y()};
    for (const QPointF& p : pts) {
      b.left = std::min(b.left, p.x());
      b.top = std::min(b.top, p.y());
      b.right = std::max(b.right, p.x());
      b.bottom = std::max(b.bottom, p.y());
    }
    return b;
  }
  if (t == "RECTANGLE") {
    const double x = a.d("x"), y = a.d("y");
    return CroquisBounds{x, y, x + a.d("w"), y + a.d("h")};
  }
  if (t == "DOOR" || t == "DOUBLE_DOOR" || t == "WINDOW") return span();
  if (t == "MARKER") return centred(a.d("cx"), a.d("cy"), 40, 40);
  if (t == "SYMBOL" && a.s("label") == "AmiantePrelevement") return span();
  if (t == "TEXT" || t == "SYMBOL") return centred(a.d("x"), a.d("y"), 60, 40);
  return std::nullopt;
}

QString renderAnnotationSvg(const Annotation& a) {
  const QString& t = a.typeElement;
  if (t == "PATH") {
    const QString pattern = a.s("pattern", "SOLID");
    const QString stroke = outline(a.s("stroke", "#000000"));
    const QString width = N(a.d("strokeWidth", 3));
    if (pattern == "DASHED" || pattern == "DOTTED")
      return element("path", {{"d", a.s("d")}, {"fill", hatchFill(a)}, {"stroke", stroke}, {"stroke-width", width},
                              {"stroke-linecap", "round"}, {"stroke-linejoin", "round"},
                              {"stroke-dasharray", pattern == "DASHED" ? "8,5" : "2,4"}});
    return element("path", {{"d", a.s("d")}, {"fill", hatchFill(a)}, {"stroke", stroke}, {"stroke-width", width},
                            {"stroke-linecap", "round"}, {"stroke-linejoin", "round"}});
  }
  if (t == "RECTANGLE") {
    const QString stroke = a.has("stroke") ? a.s("stroke") : a.s("strokeColor", "#000000");
    return element("rect", {{"x", N(a.d("x"))}, {"y", N(a.d("y"))}, {"width", N(a.d("w"))},
                            {"height", N(a.d("h"))}, {"fill", hatchFill(a)}, {"stroke", outline(stroke)},
                            {"stroke-width", N(a.d("strokeWidth", 3))}});
  }
  const double x1 = a.d("x1"), y1 = a.d("y1"), x2 = a.d("x2"), y2 = a.d("y2");
  const double dx = x2 - x1, dy = y2 - y1;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (t == "DOOR") {
    const double qx = x1 - dy, qy = y1 + dx;
    return line(x1, y1, x2, y2, "#ffffff", "7") + line(x1, y1, qx, qy, "#000000", "2") +
           swing(x2, y2, len, " 0 0,1 ", qx, qy);
  }
  if (t == "DOUBLE_DOOR") {
    const double mx = (x1 + x2) / 2, my = (y1 + y2) / 2, r = len / 2;
    const double q1x = x1 - dy / 2, q1y = y1 + dx / 2, q2x = x2 - dy / 2, q2y = y2 + dx / 2;
    return line(x1, y1, x2, y2, "#ffffff", "7") + line(x1, y1, q1x, q1y, "#000000", "2") +
           line(x2, y2, q2x, q2y, "#000000", "2") + swing(mx, my, r, " 0 0,1 ", q1x, q1y) +
           swing(mx, my, r, " 0 0,0 ", q2x, q2y);
  }
  if (t == "WINDOW")
    return line(x1, y1, x2, y2, "#ffffff", "14") + line(x1, y1, x2, y2, "#000000", "12") +
           line(x1, y1, x2, y2, "#ffffff", "4");
  if (t == "MARKER") {
    const double cx = a.d("cx"), cy = a.d("cy"), r = a.d("r", 8);
    const QString fill = a.s("fill", "#EF4444");
    return element("circle", {{"cx", N(cx)}, {"cy", N(cy)}, {"r", N(r)}, {"fill", fill}, {"stroke", "#ffffff"},
                              {"stroke-width", "2"}}) +
           textElement({{"x", N(cx)}, {"y", N(cy + r + 14)}, {"font-size", "12"}, {"font-weight", "bold"},
                        {"text-anchor", "middle"}, {"fill", fill}},
                       a.s("label"));
  }
  if (t == "TEXT")
    return textElement({{"x", N(a.d("x"))}, {"y", N(a.d("y"))}, {"font-size", "14"}, {"font-weight", "bold"},
                        {"text-anchor", "middle"}, {"fill", a.s("color", "#111827")}},
                       a.s("text"));
  if (t == "SYMBOL") {
    if (a.s("label") == "AmiantePrelevement") {
      const QString c = a.s("color", "#EF4444");
      return line(x1, y1, x2, y2, c, "1.5", "3,3") +
             element("circle", {{"cx", N(x1)}, {"cy", N(y1)}, {"r", "3"}, {"fill", c}}) +
             textElement({{"x", N(x2)}, {"y", N(y2 - 8)}, {"font-size", "11"}, {"font-weight", "bold"},
                          {"text-anchor", "middle"}, {"fill", c}},
                         a.s("textValue"));
    }
    const QString c = a.s("color", "#F59E0B");
    const QString inner =
        element("circle", {{"r", "9"}, {"fill", "none"}, {"stroke", c}, {"stroke-width", "2"}}) +
        textElement({{"y", "24"}, {"font-size", "9"}, {"text-anchor", "middle"}, {"fill", c}}, a.s("label"));
    const QString transform =
        "translate(" + N(a.d("x")) + "," + N(a.d("y")) + ") rotate(" + N(a.d("rotation")) + ")";
    return element("g", {{"transform", transform}}, &inner);
  }
  return QString();
}

QString renderCroquisSvgHtml(const QString& titre, const QList<Annotation>& annotations, const QString& layer) {
  QList<const Annotation*> visible;
  for (const Annotation& a : annotations)
    if (shows(a, layer)) visible << &a;
  if (visible.isEmpty()) return QString();

  std::optional<CroquisBounds> u;
  for (const Annotation* a : visible) {
    const auto b = _bounds(*a);
    if (!b) continue;
    if (!u) {
      u = b;
      continue;
    }
    u->left = std::min(u->left, b->left);
    u->top = std::min(u->top, b->top);
    u->right = std::max(u->right, b->right);
    u->bottom = std::max(u->bottom, b->bottom);
  }
  const CroquisBounds b = u.value_or(CroquisBounds{0, 0, kCroquisPageWidth, kCroquisPageHeight});
  const double m = 0.08 * std::max(b.right - b.left, b.bottom - b.top) + 20;
  const double left = b.left - m, top = b.top - m;
  const QString viewBox =
      N(left) + " " + N(top) + " " + N((b.right + m) - left) + " " + N((b.bottom + m) - top);

  QStringList body;
  for (const Annotation* a : visible) body << renderAnnotationSvg(*a);
  const QString title = _esc(titre);
  QString svgOpen = element("svg", {{"viewBox", viewBox}, {"width", "700"}, {"height", "500"},
                                    {"preserveAspectRatio", "xMidYMid meet"},
                                    {"style", "border:1px solid #dde;border-radius:6px;background:#fff"}});
  svgOpen.chop(2);  // an opening tag, not an empty element
  svgOpen += ">";
  return "<div style=\"page-break-inside:avoid;margin-top:14px\">\n" +
         element("p", {{"style", "font-weight:700;font-size:10pt;margin-bottom:4px"}}, &title) + "\n" + svgOpen +
         "\n" + patternDefs() + "\n" + body.join("\n") + "\n</svg>\n</div>";
}

QString renderAllCroquisHtml(const std::vector<SqlRow>& croquis, const QHash<QString, QList<Annotation>>& annotations,
                             const QString& layer, const QHash<QString, QStringList>& unreadable) {
  QStringList blocks;
  for (const SqlRow& row : croquis) {
    const QString id = row.value("id").toString();
    const QString titre = row.value("titre").toString();
    const QString block = renderCroquisSvgHtml(titre, annotations.value(id), layer);
    if (!block.isEmpty()) blocks << block;
    if (const QStringList causes = unreadable.value(id); !causes.isEmpty())
      blocks << QStringLiteral("<p class=\"croquis-note\">⚠️ Croquis « %1 » : %2 élément(s) illisible(s) non "
                               "reproduit(s) (%3)</p>")
                    .arg(_esc(titre.isEmpty() ? QStringLiteral("Croquis") : titre))
                    .arg(causes.size())
                    .arg(_esc(causes.first()));
  }
  if (blocks.isEmpty()) return QString();
  return "<div class=\"section-title\">Plans et Croquis</div>\n" + blocks.join("\n");
}
