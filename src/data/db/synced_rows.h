#pragma once

#include <QString>

#include <optional>

#include "data/db/typed_table.h"
#include "shared/clock.h"
#include "shared/random.h"
#include "shared/state_error.h"

// The bookkeeping every repository of a synchronised table does the same way:
// a new row gets a random id and its updated_at, a deletion is only a mark.
namespace synced_rows {

// Inserts the values under a new id, stamped now, and returns the row as stored.
template <class Table>
typename Table::Row create(TypedTable<Table>& table, typename Table::Companion values) {
  const QString id = newUuid();
  values.id = id;
  values.updatedAt = timestamps::isoUtcNow();
  table.insert(values);
  auto row = table.byId(id);
  if (!row) throw StateError("La ligne créée dans " + TypedTable<Table>::tableName() + " est introuvable");
  return std::move(*row);
}

// Writes the present values on the row with that id; an unknown id changes nothing.
// Returns the number of rows written (0 or 1).
template <class Table>
int updateById(TypedTable<Table>& table, const QString& id, const typename Table::Companion& values) {
  return table.update(values, {.where = "id = ?", .params = {id}});
}

// deleted_at and updated_at now (two reads of the clock), sync_status "pending_sync".
template <class Table>
void softDelete(TypedTable<Table>& table, const QString& id) {
  typename Table::Companion values;
  values.deletedAt = std::optional<QString>(timestamps::isoUtcNow());
  values.updatedAt = timestamps::isoUtcNow();
  values.syncStatus = QString("pending_sync");
  updateById(table, id, values);
}

}  // namespace synced_rows
