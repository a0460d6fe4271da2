#include "data/db/schema_repair.h"

#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <optional>
#include <vector>

#include "data/db/sqlite_db.h"

namespace {

struct ExpectedColumn {
  const char* name;
  const char* declaration;
};

struct ExpectedTable {
  const char* name;
  std::vector<ExpectedColumn> columns;
};

// The typed layer's columns, in the order missing ones are added. Declarations that
// could not be added to a table holding rows carry a default here.
const std::vector<ExpectedTable>& expectedTables() {
  static const std::vector<ExpectedTable> tables = {
      {"clients",
       {{"id", "TEXT NOT NULL DEFAULT ''"},
        {"server_id", "TEXT"},
        {"sync_status", "TEXT NOT NULL DEFAULT 'local_only'"},
        {"updated_at", "TEXT NOT NULL DEFAULT ''"},
        {"deleted_at", "TEXT"},
        {"type_client", "TEXT NOT NULL DEFAULT 'Particulier'"},
        {"civilite", "TEXT"},
        {"nom", "TEXT NOT NULL DEFAULT ''"},
        {"prenom", "TEXT NOT NULL DEFAULT ''"},
        {"raison_sociale", "TEXT NOT NULL DEFAULT ''"},
        {"siret", "TEXT NOT NULL DEFAULT ''"},
        {"adresse_facturation_numero", "TEXT NOT NULL DEFAULT ''"},
        {"adresse_facturation_rue", "TEXT NOT NULL DEFAULT ''"},
        {"code_postal", "TEXT NOT NULL DEFAULT ''"},
        {"ville", "TEXT NOT NULL DEFAULT ''"},
        {"pays", "TEXT NOT NULL DEFAULT 'France'"},
        {"telephones", "TEXT NOT NULL DEFAULT '[]'"},
        {"emails", "TEXT NOT NULL DEFAULT '[]'"},
        {"notes", "TEXT NOT NULL DEFAULT ''"},
        {"statut", "TEXT NOT NULL DEFAULT 'Actif'"},
        {"nommage_rapport", "TEXT NOT NULL DEFAULT ''"},
        {"nommage_rapports", "TEXT NOT NULL DEFAULT '{}'"},
        {"tarifs_client", "TEXT NOT NULL DEFAULT '[]'"},
        {"initiales", "TEXT NOT NULL DEFAULT ''"}}},
      {"biens",
       {{"id", "TEXT NOT NULL DEFAULT ''"},
        {"server_id", "TEXT"},
        {"sync_status", "TEXT NOT NULL DEFAULT 'local_only'"},
        {"updated_at", "TEXT NOT NULL DEFAULT ''"},
        {"deleted_at", "TEXT"},
        {"client_id", "TEXT NOT NULL DEFAULT ''"},
        {"type_bien", "TEXT NOT NULL DEFAULT 'Appartement'"},
        {"adresse_numero", "TEXT NOT NULL DEFAULT ''"},
        {"adresse_rue", "TEXT NOT NULL DEFAULT ''"},
        {"code_postal", "TEXT NOT NULL DEFAULT ''"},
        {"ville", "TEXT NOT NULL DEFAULT ''"},
        {"pays", "TEXT NOT NULL DEFAULT 'France'"},
        {"annee_construction", "INTEGER"},
        {"surface_habitable", "REAL"},
        {"surface_totale", "REAL"},
        {"nb_pieces", "INTEGER"},
        {"nb_etages", "INTEGER"},
        {"type_chauffage", "TEXT"},
        {"energie_chauffage", "TEXT"},
        {"reference_cadastrale", "TEXT NOT NULL DEFAULT ''"},
        {"numero_lot", "TEXT NOT NULL DEFAULT ''"},
        {"photos", "TEXT NOT NULL DEFAULT '[]'"},
        {"documents", "TEXT NOT NULL DEFAULT '[]'"},
        {"numero_module", "TEXT NOT NULL DEFAULT ''"},
        {"numero_groupe", "TEXT NOT NULL DEFAULT ''"},
        {"niveau", "TEXT NOT NULL DEFAULT ''"},
        {"numero_porte", "TEXT NOT NULL DEFAULT ''"},
        {"type_ecs", "TEXT NOT NULL DEFAULT ''"},
        {"energie_ecs", "TEXT NOT NULL DEFAULT ''"},
        {"nommage_fichier", "TEXT NOT NULL DEFAULT ''"},
        {"section_cadastrale", "TEXT NOT NULL DEFAULT ''"},
        {"nom_residence", "TEXT NOT NULL DEFAULT ''"},
        {"latitude", "REAL"},
        {"longitude", "REAL"},
        {"bdnb_data", "TEXT"},
        {"bdnb_updated_at", "TEXT"},
        {"nom_groupe", "TEXT NOT NULL DEFAULT ''"},
        {"adresse_groupe", "TEXT NOT NULL DEFAULT ''"},
        {"code_batiment", "TEXT NOT NULL DEFAULT ''"},
        {"nom_batiment", "TEXT NOT NULL DEFAULT ''"},
        {"code_entree", "TEXT NOT NULL DEFAULT ''"},
        {"type_logement", "TEXT NOT NULL DEFAULT ''"},
        {"last_imported_at", "TEXT NOT NULL DEFAULT ''"},
        {"last_manual_edit_at", "TEXT NOT NULL DEFAULT ''"},
        {"import_orphaned_at", "TEXT NOT NULL DEFAULT ''"},
        {"typologie", "TEXT NOT NULL DEFAULT ''"},
        {"invariant_fiscal", "TEXT NOT NULL DEFAULT ''"},
        {"nom_locataire", "TEXT NOT NULL DEFAULT ''"},
        {"tel_locataire", "TEXT NOT NULL DEFAULT ''"},
        {"email_locataire", "TEXT NOT NULL DEFAULT ''"},
        {"nom_gardien", "TEXT NOT NULL DEFAULT ''"},
        {"tel_gardien", "TEXT NOT NULL DEFAULT ''"},
        {"adresse_loge_gardien", "TEXT NOT NULL DEFAULT ''"},
        {"owner_siret", "TEXT NOT NULL DEFAULT ''"}}},
      {"missions",
       {{"id", "TEXT NOT NULL DEFAULT ''"},
        {"server_id", "TEXT"},
        {"sync_status", "TEXT"},
        {"updated_at", "TEXT"},
        {"deleted_at", "TEXT"},
        {"client_id", "TEXT NOT NULL DEFAULT ''"},
        {"reference", "TEXT NOT NULL DEFAULT ''"},
        {"statut", "TEXT NOT NULL DEFAULT 'Brouillon'"},
        {"date_rdv", "TEXT"},
        {"heure_rdv", "TEXT"},
        {"duree_estimee", "INTEGER"},
        {"biens", "TEXT NOT NULL DEFAULT '[]'"},
        {"prix_ht_total", "REAL"},
        {"tva", "REAL NOT NULL DEFAULT 20"},
        {"notes", "TEXT NOT NULL DEFAULT ''"},
        {"donneur_ordre", "TEXT NOT NULL DEFAULT ''"},
        {"diagnostiqueur_id", "TEXT"},
        {"timer_start", "TEXT"},
        {"timer_elapsed_seconds", "INTEGER NOT NULL DEFAULT 0"},
        {"signature_client_uri", "TEXT"},
        {"numero_bon_commande", "TEXT NOT NULL DEFAULT ''"},
        {"date_visite", "TEXT"},
        {"dossier_path", "TEXT NOT NULL DEFAULT ''"},
        {"remise_type", "TEXT NOT NULL DEFAULT 'percent'"},
        {"remise_valeur", "REAL NOT NULL DEFAULT 0"},
        {"owner_device_id", "TEXT NOT NULL DEFAULT ''"},
        {"owner_device_name", "TEXT NOT NULL DEFAULT ''"},
        {"transferred_at", "TEXT"}}},
      {"diagnostiqueur",
       {{"id", "TEXT NOT NULL DEFAULT ''"},
        {"server_id", "TEXT"},
        {"sync_status", "TEXT NOT NULL DEFAULT 'local_only'"},
        {"updated_at", "TEXT NOT NULL DEFAULT ''"},
        {"deleted_at", "TEXT"},
        {"civilite", "TEXT NOT NULL DEFAULT 'M.'"},
        {"nom", "TEXT NOT NULL DEFAULT ''"},
        {"prenom", "TEXT NOT NULL DEFAULT ''"},
        {"raison_sociale", "TEXT NOT NULL DEFAULT ''"},
        {"forme_juridique", "TEXT NOT NULL DEFAULT 'EI'"},
        {"siret", "TEXT NOT NULL DEFAULT ''"},
        {"code_ape", "TEXT NOT NULL DEFAULT ''"},
        {"tva_intracommunautaire", "TEXT NOT NULL DEFAULT ''"},
        {"rib", "TEXT NOT NULL DEFAULT ''"},
        {"iban", "TEXT NOT NULL DEFAULT ''"},
        {"bic", "TEXT NOT NULL DEFAULT ''"},
        {"logo_uri", "TEXT"},
        {"signature_uri", "TEXT"},
        {"adresse_numero", "TEXT NOT NULL DEFAULT ''"},
        {"adresse_rue", "TEXT NOT NULL DEFAULT ''"},
        {"code_postal", "TEXT NOT NULL DEFAULT ''"},
        {"ville", "TEXT NOT NULL DEFAULT ''"},
        {"pays", "TEXT NOT NULL DEFAULT 'France'"},
        {"telephone_fixe", "TEXT NOT NULL DEFAULT ''"},
        {"telephone_mobile", "TEXT NOT NULL DEFAULT ''"},
        {"email", "TEXT NOT NULL DEFAULT ''"},
        {"site_web", "TEXT NOT NULL DEFAULT ''"},
        {"conditions_paiement", "TEXT NOT NULL DEFAULT ''"},
        {"mentions_legales", "TEXT NOT NULL DEFAULT ''"},
        {"pied_de_page", "TEXT NOT NULL DEFAULT ''"},
        {"numero_depart_factures", "INTEGER NOT NULL DEFAULT 1"},
        {"numero_depart_devis", "INTEGER NOT NULL DEFAULT 1"},
        {"prefixe_numerotation", "TEXT NOT NULL DEFAULT 'DIAG'"},
        {"certifications_json", "TEXT NOT NULL DEFAULT '[]'"},
        {"assurance_json", "TEXT"},
        {"appareil_xrf_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"smtp_host", "TEXT NOT NULL DEFAULT ''"},
        {"smtp_port", "INTEGER NOT NULL DEFAULT 587"},
        {"smtp_secure", "TEXT NOT NULL DEFAULT 'tls'"},
        {"smtp_email", "TEXT NOT NULL DEFAULT ''"},
        {"smtp_password", "TEXT NOT NULL DEFAULT ''"},
        {"smtp_from_name", "TEXT NOT NULL DEFAULT ''"},
        {"smtp_enabled", "INTEGER NOT NULL DEFAULT 0"},
        {"email_templates_json", "TEXT NOT NULL DEFAULT '{}'"}}},
  };
  return tables;
}

struct NumericColumn {
  const char* table;
  const char* column;
  // What unreadable text becomes; none means NULL.
  std::optional<qlonglong> fallback;
};

const std::vector<NumericColumn>& numericColumns() {
  static const std::vector<NumericColumn> columns = {
      {"biens", "annee_construction", std::nullopt},
      {"biens", "surface_habitable", std::nullopt},
      {"biens", "surface_totale", std::nullopt},
      {"biens", "nb_pieces", std::nullopt},
      {"biens", "nb_etages", std::nullopt},
      {"biens", "latitude", std::nullopt},
      {"biens", "longitude", std::nullopt},
      {"missions", "duree_estimee", std::nullopt},
      {"missions", "prix_ht_total", std::nullopt},
      {"missions", "tva", 20},
      {"missions", "timer_elapsed_seconds", 0},
      {"missions", "remise_valeur", 0},
      {"diagnostiqueur", "numero_depart_factures", 1},
      {"diagnostiqueur", "numero_depart_devis", 1},
      {"diagnostiqueur", "smtp_port", 587},
      {"diagnostiqueur", "smtp_enabled", 0},
  };
  return columns;
}

// The first number in a text ("avant 1948" is 1947, "12,5 m²" is 12.5), or an
// invalid value when there is none.
QVariant numberIn(const QString& raw) {
  static const QRegularExpression pattern(QStringLiteral("-?[0-9]+(?:[.,][0-9]+)?"));
  const QString s = raw.trimmed();
  const QRegularExpressionMatch m = pattern.match(s);
  if (!m.hasMatch()) return {};
  const QByteArray text = m.captured(0).replace(',', '.').trimmed().toLatin1();
  const bool before = s.toLower().startsWith(QLatin1String("avant"));
  qlonglong whole = 0;
  const auto [end, ec] = std::from_chars(text.constData(), text.constData() + text.size(), whole);
  if (ec == std::errc() && end == text.constData() + text.size())
    return QVariant::fromValue<qlonglong>(before ? whole - 1 : whole);
  bool ok = false;
  const double decimal = text.toDouble(&ok);
  if (!ok) return {};
  return before ? decimal - 1 : decimal;
}

}  // namespace

void repairDriftSchema(SqliteDb& db) {
  QSet<QString> missingTables;
  for (const ExpectedTable& table : expectedTables()) {
    const QString name = QString::fromLatin1(table.name);
    if (!db.tableExists(name)) {
      missingTables.insert(name);
      continue;
    }
    const QStringList existing = db.columnNames(name);
    for (const ExpectedColumn& column : table.columns) {
      if (existing.contains(QLatin1String(column.name))) continue;
      db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                  .arg(name, QLatin1String(column.name), QLatin1String(column.declaration)));
    }
  }

  // A partial index per table holds exactly the rows where a numeric column holds
  // text: SQLite keeps it current through every write, whatever makes it (a merge,
  // an import, another program), so the check at each start reads that index,
  // empty once clean, instead of the whole table. Its first creation reads the
  // table once. A change to the list of columns needs a new index name.
  QStringList tables;
  for (const NumericColumn& numeric : numericColumns())
    if (!tables.contains(QLatin1String(numeric.table))) tables << QString::fromLatin1(numeric.table);
  for (const QString& table : tables) {
    if (missingTables.contains(table)) continue;
    std::vector<const NumericColumn*> columns;
    QStringList selected, isText;
    for (const NumericColumn& numeric : numericColumns()) {
      if (table != QLatin1String(numeric.table)) continue;
      columns.push_back(&numeric);
      selected << QLatin1String(numeric.column);
      isText << QStringLiteral("typeof(%1)='text'").arg(QLatin1String(numeric.column));
    }
    const QString index = QStringLiteral("idx_%1_nombres_en_texte").arg(table);
    const QString condition = isText.join(" OR ");
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3) WHERE %4")
                .arg(index, table, selected.first(), condition));
    const auto rows = db.select(QStringLiteral("SELECT rowid, %1 FROM %2 INDEXED BY %3 WHERE %4")
                                    .arg(selected.join(", "), table, index, condition));
    for (size_t c = 0; c < columns.size(); ++c) {
      const NumericColumn& numeric = *columns[c];
      std::optional<SqliteStatement> update;
      for (const SqlRow& row : rows) {
        const QVariant& stored = row.values[c + 1];
        if (stored.typeId() != QMetaType::QString) continue;
        QVariant value = numberIn(stored.toString());
        if (!value.isValid() && numeric.fallback) value = QVariant::fromValue<qlonglong>(*numeric.fallback);
        if (!update)
          update.emplace(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(table, QLatin1String(numeric.column)));
        update->reset();
        update->bind(1, value).bind(2, row.values[0]);
        update->run();
      }
    }
  }
  // The start page counts the live rows and sums the month's missions: these
  // indexes hold just the columns it reads, so a start never reads whole tables.
  // deleted_at comes last: a list of live rows that needs every column still
  // scans its table rather than going through one of them row by row. A client's
  // page counts that client's live missions again after each write to missions.
  static const char* const kFigureIndexes[][2] = {
      {"clients", "CREATE INDEX IF NOT EXISTS idx_clients_vivants ON clients(statut, deleted_at)"},
      {"biens", "CREATE INDEX IF NOT EXISTS idx_biens_vivants ON biens(client_id, deleted_at)"},
      {"missions",
       "CREATE INDEX IF NOT EXISTS idx_missions_vivantes ON missions(statut, date_rdv, prix_ht_total, updated_at, "
       "deleted_at)"},
      {"missions", "CREATE INDEX IF NOT EXISTS idx_missions_client_vivantes ON missions(client_id, deleted_at)"},
      // The missions list's first screen: its first rows, most recently updated first,
      // and its counts, read from this index without reading the missions whole.
      {"missions",
       "CREATE INDEX IF NOT EXISTS idx_missions_liste ON missions(coalesce(updated_at, '') DESC, statut, "
       "transferred_at, deleted_at, id)"},
      // The revenue page: the year's amounts summed by appointment text in its order,
      // and the month's missions found by their appointment texts.
      {"missions", "CREATE INDEX IF NOT EXISTS idx_missions_rdv ON missions(date_rdv, prix_ht_total, deleted_at)"},
      // The clients list's order, most recently written first, read from this index alone;
      // the start page's counts of live and active clients too (statut).
      {"clients", "CREATE INDEX IF NOT EXISTS idx_clients_liste ON clients(deleted_at, updated_at, id, statut)"},
      // A mission's first visit makes its folder's name: whether another mission holds it
      // is found here, not by reading every mission.
      {"missions", "CREATE INDEX IF NOT EXISTS idx_missions_dossier ON missions(dossier_path)"},
  };
  for (const auto& [table, sql] : kFigureIndexes)
    if (!missingTables.contains(QLatin1String(table))) db.exec(sql);
}
