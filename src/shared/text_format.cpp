#include "shared/text_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace text_format {

namespace {

// The shortest digits that read back as the same value, written the way the
// original platform's number-to-text conversion does: plain decimal notation for
// 1e-6 <= |x| < 1e21, exponent form outside ("1e-7", "1.5e+21"). std::to_chars
// alone switches to exponent form much earlier ("1e+05").
std::string shortest(double value) {
  char buf[64];
  // d.ddde±x: the shortest digits and the decimal exponent.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const size_t e = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  const int exponent = std::stoi(sci.substr(e + 1));
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // the value is 0.<digits> × 10^n
  std::string out = negative ? "-" : "";
  if (value == 0) {
    out += "0";
  } else if (k <= n && n <= 21) {
    out += digits + std::string(n - k, '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(-n, '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
  }
  return out;
}

// A number written with a point ("-1234.50") as French users read it: groups of three
// set apart by U+202F and a decimal comma ("-1 234,50").
QString frenchDigits(QString dotted) {
  const bool negative = dotted.startsWith('-');
  if (negative) dotted.remove(0, 1);
  const qsizetype dot = dotted.indexOf('.');
  QString whole = dot < 0 ? dotted : dotted.left(dot);
  for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QChar(0x202F));
  return (negative ? QStringLiteral("-") : QString()) + whole + (dot < 0 ? QString() : "," + dotted.mid(dot + 1));
}

}  // namespace

QString decimal1(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  std::string s = shortest(value);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return QString::fromStdString(s);
}

QString compact(double value) {
  if (!std::isfinite(value)) return decimal1(value);
  if (value == 0) return "0";  // -0.0 too: a whole number has no sign of zero
  return QString::fromStdString(shortest(value));
}

QString fixed(double value, int decimals) {
  if (!std::isfinite(value)) return decimal1(value);
  if (decimals < 0) decimals = 0;
  // The exact decimal expansion of the double (glibc prints it exactly), then
  // rounding by hand: printf's own rounding goes half to even. A double m·2^-q has
  // exactly q decimals: digits past them are zeros, not worth printing.
  int exponent = 0;
  std::frexp(value, &exponent);
  const int precision = std::clamp(53 - exponent, decimals + 1, 1100);
  std::string exact(precision + 330, '\0');
  const int n = std::snprintf(exact.data(), exact.size(), "%.*f", precision, std::fabs(value));
  exact.resize(n);
  const size_t dot = exact.find('.');
  std::string intPart = exact.substr(0, dot);
  std::string frac = exact.substr(dot + 1);
  std::string kept = intPart + frac.substr(0, decimals);
  const bool roundUp = frac[decimals] >= '5';
  if (roundUp) {
    int i = int(kept.size()) - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
      intPart.insert(intPart.begin(), '0');
    } else {
      kept[i]++;
    }
  }
  const size_t intLen = kept.size() - decimals;
  std::string out = kept.substr(0, intLen);
  if (decimals > 0) out += "." + kept.substr(intLen);
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) out.insert(out.begin(), '-');
  return QString::fromStdString(out);
}

double roundCents(double value) { return std::isfinite(value) ? fixed(value, 2).toDouble() : value; }

QString money(double value) { return fixed(value, 2) + " €"; }

QString french(double value, int decimals) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  return frenchDigits(fixed(value, decimals));
}

QString frenchShort(double value, int maxDecimals) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  QString dotted = fixed(value, maxDecimals);
  if (dotted.contains('.')) {
    while (dotted.endsWith('0')) dotted.chop(1);
    if (dotted.endsWith('.')) dotted.chop(1);
  }
  return frenchDigits(dotted);
}

QString frenchDecimal1(double value) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  const QString shortest = decimal1(value);
  // Beyond plain notation ("1e-7"): what a reader can take in.
  if (shortest.contains('e')) return frenchShort(value, 6);
  return frenchDigits(shortest);
}

QString frenchMoney(double value) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  return french(value, 2) + QStringLiteral("\u00A0€");
}

QString frenchAmount(double value) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  return french(value, value == std::trunc(value) ? 0 : 2) + QStringLiteral("\u00A0€");
}

QString joinNonEmpty(const QStringList& parts, const QString& separator) {
  QStringList kept;
  for (const QString& p : parts)
    if (!p.isEmpty()) kept << p;
  return kept.join(separator);
}

QString labelled(const QString& prefix, const QString& value) { return value.isEmpty() ? QString() : prefix + value; }

std::optional<double> parseDecimal(const QString& text) {
  // Sign, digits (groups of three after spaces), decimals, then a unit.
  static const QRegularExpression re(QStringLiteral(
      R"(^\s*([-+]?(?:\d{1,3}(?:[ \x{00A0}\x{202F}]\d{3})+|\d*)(?:[.,]\d*)?(?:[eE][-+]?\d+)?)\s*(?:€|%|m²|m2|m³|m3|m|cm|mm)?\s*$)"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  QString t = m.captured(1);
  t.remove(' ');
  t.remove(QChar(0x202F));
  t.remove(QChar(0x00A0));
  t.replace(',', '.');
  if (t.isEmpty() || t == "." || t == "-" || t == "+" || t == "-." || t == "+.") return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString decimalComma(const QString& text) {
  static const QRegularExpression plain(QStringLiteral(R"(^-?\d+\.\d+$)"));
  if (!plain.match(text).hasMatch()) return text;
  return QString(text).replace('.', ',');
}

}  // namespace text_format
