#include "support/schema_dump.h"

#include <QStringList>

#include <algorithm>
#include <tuple>
#include <vector>

#include "data/db/sqlite_db.h"

QString describeSchema(SqliteDb& db) {
  QStringList out;
  const auto tables = db.select(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  for (const SqlRow& t : tables) {
    const QString table = t.values[0].toString();
    out << QStringLiteral("[%1]").arg(table);
    for (const SqlRow& c : db.select("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid",
                                     {table})) {
      const QVariant dflt = c.values[3];
      out << QStringLiteral("column %1|%2|notnull=%3|default=%4|pk=%5")
                 .arg(c.values[0].toString(), c.values[1].toString(), c.values[2].toString(),
                      dflt.isNull() ? QStringLiteral("<none>") : dflt.toString(),
                      c.values[4].toInt() > 0 ? "1" : "0");
    }
    auto indexes = db.select("SELECT name, \"unique\", origin FROM pragma_index_list(?)", {table});
    std::sort(indexes.begin(), indexes.end(),
              [](const SqlRow& a, const SqlRow& b) { return a.values[0].toString() < b.values[0].toString(); });
    for (const SqlRow& i : indexes) {
      QStringList columns;
      for (const SqlRow& col : db.select("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {i.values[0]}))
        columns << col.values[0].toString();
      out << QStringLiteral("index %1|unique=%2|origin=%3|%4")
                 .arg(i.values[0].toString(), i.values[1].toString(), i.values[2].toString(), columns.join(','));
    }
    std::vector<std::tuple<QString, QString, QString>> keys;
    for (const SqlRow& f : db.select("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?)", {table}))
      keys.emplace_back(f.values[0].toString(), f.values[1].toString(), f.values[2].toString());
    std::sort(keys.begin(), keys.end());
    for (const auto& [from, target, to] : keys) out << QStringLiteral("foreign %1|%2|%3").arg(from, target, to);
  }
  return out.join('\n') + '\n';
}
