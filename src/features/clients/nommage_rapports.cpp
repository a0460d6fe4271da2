#include "features/clients/nommage_rapports.h"

#include <algorithm>

#include "shared/json.h"

NommageRapports NommageRapports::parse(const QString& text) {
  const Json parsed = json::tryParse(text);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  QList<Entry> entries;
  for (const auto& [key, value] : parsed.items())
    entries.append({json::qstr(key), json::textForm(value)});
  return NommageRapports(std::move(entries));
}

QString NommageRapports::toJsonText() const {
  Json obj = Json::object();
  for (const auto& [label, mask] : entries_) obj[json::str(label)] = json::str(mask);
  return json::dump(obj);
}

bool NommageRapports::contains(const QString& label) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == label; });
}

QString NommageRapports::value(const QString& label) const {
  for (const auto& [l, mask] : entries_)
    if (l == label) return mask;
  return {};
}

void NommageRapports::set(const QString& label, const QString& mask) {
  for (auto& e : entries_)
    if (e.first == label) {
      e.second = mask;
      return;
    }
  entries_.append({label, mask});
}

void NommageRapports::remove(const QString& label) {
  entries_.removeIf([&](const Entry& e) { return e.first == label; });
}
