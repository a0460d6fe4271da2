#include "shared/text_format.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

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

// |value| with `decimals` decimals, rounding its exact value half away from zero:
// "1234.50". The exact decimal expansion of the double (glibc prints it exactly), then
// rounding by hand: printf's own rounding goes half to even. A double m·2^-q has exactly
// q decimals: digits past them are zeros, not worth printing.
std::string exactMagnitude(double value, int decimals) {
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
  return out;
}

// A finite value rounded as fixed() rounds it: "-1234.50".
class Fixed {
 public:
  Fixed(double value, int decimals) {
    const double magnitude = std::fabs(value);
    buffer_[0] = '-';
    std::string_view digits;
    if (quick(magnitude, decimals)) {
      digits = std::string_view(buffer_ + 1, size_t(size_));
    } else {
      long_ = exactMagnitude(magnitude, decimals);
      digits = long_;
    }
    // No sign on a value rounded to zero.
    negative_ = value < 0 && digits.find_first_not_of("0.") != std::string_view::npos;
    if (!long_.empty() && negative_) long_.insert(long_.begin(), '-');
  }

  // With its sign.
  std::string_view text() const {
    if (!long_.empty()) return long_;
    return negative_ ? std::string_view(buffer_, size_t(size_) + 1) : std::string_view(buffer_ + 1, size_t(size_));
  }

 private:
  // std::to_chars rounds the exact value to the nearest, half to even: the same as half
  // away from zero but on a value exactly half way, left to the long way. m·2^e (m an
  // integer) is half way at d decimals when m·5^d·2^(e+d+1) is an odd integer: when m has
  // exactly -(e+d+1) trailing zero bits.
  bool quick(double magnitude, int decimals) {
    if (decimals > 17 || !(magnitude < 1e21)) return false;
    if (magnitude != 0) {
      int exponent = 0;
      const auto mantissa = std::uint64_t(std::ldexp(std::frexp(magnitude, &exponent), 53));
      if (std::countr_zero(mantissa) + (exponent - 53) + decimals + 1 == 0) return false;
    }
    const auto res = std::to_chars(buffer_ + 1, buffer_ + sizeof buffer_, magnitude, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return false;
    size_ = int(res.ptr - (buffer_ + 1));
    return true;
  }

  char buffer_[48];  // the sign, then the digits
  int size_ = 0;
  std::string long_;
  bool negative_ = false;
};

// A number written with a point ("-1234.50") as French users read it: groups of three
// set apart by U+202F and a decimal comma ("-1 234,50").
QString frenchDigits(std::string_view dotted) {
  const bool negative = !dotted.empty() && dotted.front() == '-';
  if (negative) dotted.remove_prefix(1);
  const size_t dot = std::min(dotted.find('.'), dotted.size());
  const qsizetype whole = qsizetype(dot);
  QString out(qsizetype(negative) + whole + (whole - 1) / 3 + qsizetype(dotted.size() - dot), Qt::Uninitialized);
  QChar* at = out.data();
  if (negative) *at++ = u'-';
  for (qsizetype i = 0; i < whole; ++i) {
    if (i > 0 && (whole - i) % 3 == 0) *at++ = QChar(0x202F);
    *at++ = QLatin1Char(dotted[size_t(i)]);
  }
  if (dot < dotted.size()) {
    *at++ = u',';
    for (size_t i = dot + 1; i < dotted.size(); ++i) *at++ = QLatin1Char(dotted[i]);
  }
  return out;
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
  const Fixed rounded(value, std::max(decimals, 0));
  const std::string_view text = rounded.text();
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

double roundCents(double value) { return std::isfinite(value) ? fixed(value, 2).toDouble() : value; }

QString money(double value) { return fixed(value, 2) + " €"; }

QString frenchDate(const QString& text) {
  static const QRegularExpression isoRe(
      R"(^(\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d)(?::(\d\d)(?::(\d\d)(?:[.,]\d+)?)?)?\s?(Z|z|[+-]\d\d(?::?\d\d)?)?)?$)");
  const QRegularExpressionMatch m = isoRe.match(text.trimmed());
  if (!m.hasMatch()) return text;
  QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return text;
  const QString zone = m.captured(7);
  if (!zone.isEmpty() && zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
    const QString digits = zone.mid(1).remove(u':');
    const int seconds = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
    const QTimeZone offset(zone.startsWith(u'-') ? -seconds : seconds);
    date = QDateTime(date, time, offset).toUTC().date();
  }
  return QStringLiteral("%1/%2/%3")
      .arg(date.day(), 2, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString french(double value, int decimals) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  return frenchDigits(Fixed(value, std::max(decimals, 0)).text());
}

QString frenchShort(double value, int maxDecimals) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  const Fixed rounded(value, std::max(maxDecimals, 0));
  std::string_view dotted = rounded.text();
  if (dotted.find('.') != std::string_view::npos) {
    while (dotted.back() == '0') dotted.remove_suffix(1);
    if (dotted.back() == '.') dotted.remove_suffix(1);
  }
  return frenchDigits(dotted);
}

QString frenchDecimal1(double value) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  std::string dotted = shortest(value);
  // Beyond plain notation ("1e-7"): what a reader can take in.
  if (dotted.find('e') != std::string::npos) return frenchShort(value, 6);
  if (dotted.find('.') == std::string::npos) dotted += ".0";
  return frenchDigits(dotted);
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
