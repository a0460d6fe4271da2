#include "features/dpe/ademe/ademe_codes.h"

#include <stdexcept>

#include "shared/asset_bundle.h"

namespace {

[[noreturn]] void malformed(const QString& table, const QString& what) {
  throw std::invalid_argument(QStringLiteral("Table de codes %1 : %2").arg(table, what).toStdString());
}

// "7" -> {7}; "3-8" -> {3, ..., 8}.
QStringList expand(const QString& table, const QString& range) {
  const QStringList bounds = range.split('-');
  bool okLow = false;
  bool okHigh = false;
  const int low = bounds.first().toInt(&okLow);
  const int high = bounds.last().toInt(&okHigh);
  if (bounds.size() > 2 || !okLow || !okHigh || low > high || QString::number(low) != bounds.first() ||
      QString::number(high) != bounds.last())
    malformed(table, QStringLiteral("code illisible « %1 »").arg(range));
  QStringList codes;
  for (int c = low; c <= high; ++c) codes << QString::number(c);
  return codes;
}

}  // namespace

const AdemeCodes& AdemeCodes::instance() {
  static const AdemeCodes codes(AssetBundle::json(kAsset));
  return codes;
}

AdemeCodes::AdemeCodes(const Json& tables) {
  if (!tables.is_object()) malformed(QString(), QStringLiteral("document invalide"));
  for (auto t = tables.begin(); t != tables.end(); ++t) {
    const QString table = json::qstr(t.key());
    if (!t->is_object()) malformed(table, QStringLiteral("table invalide"));
    QHash<QString, QString>& byCode = tables_[table];
    for (auto k = t->begin(); k != t->end(); ++k) {
      if (!k->is_array() || k->empty()) malformed(table, QStringLiteral("codes invalides pour %1").arg(json::qstr(k.key())));
      for (const Json& entry : *k) {
        if (!entry.is_string()) malformed(table, QStringLiteral("code non textuel"));
        for (const QString& code : expand(table, json::qstr(entry.get<std::string>()))) {
          if (byCode.contains(code)) malformed(table, QStringLiteral("code %1 listé deux fois").arg(code));
          byCode.insert(code, json::qstr(k.key()));
        }
      }
    }
  }
}

std::optional<QString> AdemeCodes::key(const QString& table, const QString& code) const {
  const auto t = tables_.constFind(table);
  if (t == tables_.constEnd()) throw std::invalid_argument(("Table de codes inconnue : " + table).toStdString());
  const auto it = t->constFind(code);
  if (it == t->constEnd()) return std::nullopt;
  return *it;
}

QString AdemeCodes::key(const QString& table, const QString& code, const QString& fallback) const {
  return key(table, code).value_or(fallback);
}
