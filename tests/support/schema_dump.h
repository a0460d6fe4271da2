#pragma once

#include <QString>

class SqliteDb;

// A plain-text picture of a database's schema, one table after another in name
// order: its columns as PRAGMA table_info gives them, its indexes (PRAGMA
// index_list and index_info) and its foreign keys, e.g.
//   [clients]
//   column id|TEXT|notnull=1|default=<none>|pk=1
//   index idx_clients_nom|unique=0|origin=c|nom,prenom,raison_sociale
//   foreign client_id|clients|id
QString describeSchema(SqliteDb& db);
