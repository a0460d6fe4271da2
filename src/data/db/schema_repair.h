#pragma once

class SqliteDb;

// Makes the four typed tables (clients, biens, missions, diagnostiqueur) readable
// column by column: adds every missing column, then turns numbers stored as text
// ("avant 1948", "12,5 m²") into numbers, or NULL or a default when none can be read.
// A missing table is left alone. Raises any SQLite error.
void repairDriftSchema(SqliteDb& db);
