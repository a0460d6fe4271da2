#pragma once

#include "data/db/typed_tables_db.h"

// The typed tables plus the price list, as the last migration leaves them.
class ProfileDb : public TypedTablesDb {
 public:
  ProfileDb() {
    db->db().exec(
        "CREATE TABLE tarifs ("
        "  id TEXT PRIMARY KEY NOT NULL, server_id TEXT,"
        "  sync_status TEXT NOT NULL DEFAULT 'local_only', updated_at TEXT NOT NULL, deleted_at TEXT,"
        "  label TEXT NOT NULL DEFAULT '', type_diagnostic TEXT, prix_ht REAL NOT NULL DEFAULT 0,"
        "  tva REAL NOT NULL DEFAULT 20, prix_prelevement_ht REAL NOT NULL DEFAULT 0,"
        "  is_active INTEGER NOT NULL DEFAULT 1, ordre INTEGER NOT NULL DEFAULT 0)");
  }
};
