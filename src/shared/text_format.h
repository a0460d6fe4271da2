#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How numbers appear in the application's texts and files.
namespace text_format {

// Shortest form that reads back to the same value, with at least one decimal: 150 -> "150.0", 5.5 -> "5.5".
QString decimal1(double value);
// No decimals when whole, else the shortest form: 20 -> "20", 20.5 -> "20.5".
QString compact(double value);
// Fixed decimals, rounding the exact value half away from zero: 0.125 -> "0.13", 2.5 -> "3", -2.5 -> "-3".
QString fixed(double value, int decimals);
// Money with two decimals: 12.5 -> "12.50 €".
QString money(double value);
// The amount money() shows, as a number: 0.125 -> 0.13, 441.525 (stored just below) -> 441.52.
double roundCents(double value);
// Numbers shown to French users: a decimal comma and U+202F between groups of three; a value
// that is no number (NaN, infinite) shows "—".
// Fixed decimals: 1234.5 -> "1 234,50".
QString french(double value, int decimals);
// Rounded to at most `maxDecimals`, without trailing zeros:
// (1234.5, 2) -> "1 234,5", (20.0, 1) -> "20", (0.456, 2) -> "0,46".
QString frenchShort(double value, int maxDecimals);
// decimal1() in French: 80 -> "80,0", 72.25 -> "72,25", 1234.5 -> "1 234,5".
QString frenchDecimal1(double value);
// An amount, as the reports print it: 1180 -> "1 180,00 €" (a no-break space before the sign).
QString frenchMoney(double value);
// An amount without decimals when whole: 1250 -> "1 250 €", 1250.5 -> "1 250,50 €".
QString frenchAmount(double value);
// A stored date or time as every printed page shows it, "dd/mm/yyyy": "2026-03-05" and
// "2026-03-05T09:15:30.123Z" -> "05/03/2026" (a time with an offset is taken at its UTC
// date). Any other text comes back as it is.
QString frenchDate(const QString& stored);
// The non-empty parts joined: ({"Lot 3", "", "T2"}, " · ") -> "Lot 3 · T2".
QString joinNonEmpty(const QStringList& parts, const QString& separator);
// A prefix and a value, or nothing when the value is empty: ("Porte ", "") -> "".
QString labelled(const QString& prefix, const QString& value);
// Decimal input as French users type it: "," or "." as the decimal point, spaces between
// groups of three digits ("1 500,50") and a unit after the number ("250 €", "12 m²") are
// accepted; bad text gives nothing, never throws.
std::optional<double> parseDecimal(const QString& text);
// A plain number text as a field shows it, with a decimal comma: "1.02" -> "1,02"; any other
// text as it is.
QString decimalComma(const QString& text);

}  // namespace text_format
