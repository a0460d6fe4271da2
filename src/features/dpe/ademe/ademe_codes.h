#pragma once

#include <QHash>
#include <QString>

#include <optional>

#include "shared/json.h"

// The observatory's numeric codes (enum_..._id elements) -> the dossier's keys, one table per
// enumeration, from the asset "assets/data/dpe/ademeCodes.json" that the engine glue also reads to
// go the other way (each key listed with its codes, the first being the one sent to the engine).
// Codes are compared as text: "01" is not "1".
class AdemeCodes {
 public:
  static constexpr const char* kAsset = "assets/data/dpe/ademeCodes.json";

  // The tables of the asset, read once.
  static const AdemeCodes& instance();
  // Tables from a document shaped like the asset ({table: {key: [code or "a-b" range, ...]}}).
  // Throws std::invalid_argument on a malformed entry or a code listed twice in one table.
  explicit AdemeCodes(const Json& tables);

  // The key of a code; nothing when the table does not hold it.
  std::optional<QString> key(const QString& table, const QString& code) const;
  // The key of a code, or the fallback.
  QString key(const QString& table, const QString& code, const QString& fallback) const;
  bool hasTable(const QString& table) const { return tables_.contains(table); }

 private:
  QHash<QString, QHash<QString, QString>> tables_;
};
