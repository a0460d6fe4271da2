#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "data/db/drift_db.h"
#include "features/diagnostiqueur/tarif_input.h"

// The global price list (table tarifs), exchanged as rows of the table.
class TarifsRepository {
 public:
  static constexpr const char* kWatchAllSql =
      "SELECT * FROM tarifs WHERE deleted_at IS NULL ORDER BY ordre, updated_at";
  static constexpr const char* kActiveSql =
      "SELECT type_diagnostic, prix_ht, tva FROM tarifs WHERE deleted_at IS NULL AND is_active = 1";

  explicit TarifsRepository(DriftDb& db);

  // Live rows in display order.
  std::unique_ptr<LiveQuery<std::vector<SqlRow>>> watchAll() const;
  // Live active rows (kind, price, rate) offered to the price computations.
  std::unique_ptr<LiveQuery<std::vector<SqlRow>>> watchActive() const;

  // A new row placed after every existing one, deleted rows included; returns its id.
  QString create(const TarifInput& in);
  int update(const QString& id, const TarifInput& in);
  int softDelete(const QString& id);

 private:
  DriftDb* db_;
};
