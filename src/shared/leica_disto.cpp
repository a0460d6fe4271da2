/*
 * Holds an on/off switch in a process-wide atomic backed by the preference store, and turns
 * keyboard-typed readings into plain decimals. The parser does not look at the switch, so its
 * caller has to check enabled() first. A text goes through three steps: a test of its last
 * character, a mapping of each character, then a filter down to digits and dots.
 */
#include "shared/leica_disto.h"

#include <QHash>

#include <atomic>

#include "platform/platform.h"
#include "platform/preference_store.h"

namespace {

std::atomic<bool>& enabledFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// AZERTY character of a key → what the metre meant; an empty replacement removes it.
const QHash<char32_t, QString>& keyMap() {
  static const QHash<char32_t, QString> map = {
      {U'&', "1"},      {U'é', "2"},      {U'«', "3"},      {U'"', "3"},      {U'\u201C', "3"},
      {U'\u201D', "3"}, {U'\'', "4"},     {U'\u2019', "4"}, {U'\u2018', "4"}, {U'(', "5"},
      {U'§', "6"},      {U'-', "6"},      {U'è', "7"},      {U'!', "8"},      {U'_', "8"},
      {U'ç', "9"},      {U'à', "0"},      {U':', "."},      {U';', "."},      {U',', ""},
      {U'm', ""},       {U'M', ""},       {U'\u00A0', ""},  {U' ', ""},       {U'=', ""},
  };
  return map;
}

bool hasAsciiDigit(const QString& text) {
  for (const QChar c : text)
    if (c >= '0' && c <= '9') return true;
  return false;
}

}  // namespace

bool LeicaDisto::enabled() { return enabledFlag().load(); }

void LeicaDisto::load() {
  enabledFlag() = Platform::preferences().getBool(kPreferenceKey).value_or(false);
}

bool LeicaDisto::setEnabled(bool enabled) {
  enabledFlag() = enabled;
  return Platform::preferences().setBool(kPreferenceKey, enabled);
}

QString parseLeicaDistoInput(const QString& text) {
  if (text.isEmpty()) return text;
  const QChar last = text.back();
  if (last != 'm' && last != 'M' && last != ',') return text;
  // "2," is someone typing "2,5" by hand; the metre's own comma never follows a digit,
  // since on AZERTY the digits come out as other characters.
  if (last == ',' && hasAsciiDigit(text)) return text;

  QString mapped;
  // Characters without a mapping pass through, so digits that are already right survive to the
  // filter below.
  for (const char32_t cp : text.toUcs4()) {
    const auto it = keyMap().constFind(cp);
    if (it != keyMap().constEnd())
      mapped += *it;
    else
      mapped += QString::fromUcs4(&cp, 1);
  }

  // For example, &;é"'m maps to 1.234, the unit having been replaced by nothing; other leftovers
  // are dropped here.
  QString kept;
  for (const QChar c : mapped)
    if ((c >= '0' && c <= '9') || c == '.') kept += c;

  const QStringList pieces = kept.split('.');
  // The first dot stays as the decimal point and later ones vanish: 1.2.3 becomes 1.23.
  if (pieces.size() > 2) return pieces.first() + "." + pieces.mid(1).join(QString());
  return kept;
}
