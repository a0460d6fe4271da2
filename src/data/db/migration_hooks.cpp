/*
 * Rewrites stored data for the schema versions that need more than plain SQL. `runMigrationHook`
 * picks the hook for a version, and the hook selects candidate rows, edits their text or JSON in
 * memory and writes back by id those it has to change. The hooks catch standard exceptions
 * themselves, so an absent table or column leaves that step undone and the caller sees a normal
 * return. The photo hook spreads its work over small helpers with their own handlers, so one
 * failing table does not stop the next.
 */
#include "data/db/migration_hooks.h"

#include <array>

#include "data/db/sqlite_db.h"
#include "shared/clock.h"
#include "shared/json.h"
#include "shared/random.h"

UnknownMigrationHook::UnknownMigrationHook(int version)
    : std::runtime_error(QStringLiteral("Hook de migration inconnu : v%1").arg(version).toStdString()) {}

// Only an unknown version throws from here. A new hook needs its own case, or its version ends in
// the default branch.
void runMigrationHook(SqliteDb& db, int version) {
  switch (version) {
    case 30: return migration_hooks::v30ElecResetOldCodes(db);
    case 41: return migration_hooks::v41NommageRapports(db);
    case 51: return migration_hooks::v51MemoNormesRelativeUris(db);
    case 59: return migration_hooks::v59RelativePhotoUris(db);
    case 60: return migration_hooks::v60HapNormeEtCouches(db);
    case 62: return migration_hooks::v62ElecFlipOuiNon(db);
    default: throw UnknownMigrationHook(version);
  }
}

namespace migration_hooks {

namespace {

// A text column read as text; NULL counts as the empty text.
QString textOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Decodes a JSON list column (NULL counts as "[]"); false when it is not a list.
bool decodeList(const QVariant& v, Json& out) {
  // NULL gives an empty list and true, so callers that have nothing to do on an empty list test
  // for that separately.
  out = json::tryParse(v.isNull() ? QStringLiteral("[]") : v.toString());
  return out.is_array();
}

QString compact(const Json& j) { return json::dump(j); }

}  // namespace

QString relativePhotoPath(const QString& value) {
  if (value.isNull()) return value;
  if (value.startsWith("http") || value.startsWith("data:")) return value;
  static const QString marker = QStringLiteral("/Documents/");
  const int at = value.lastIndexOf(marker);
  if (at < 0) return value;
  return value.mid(at + marker.size());
}

void v30ElecResetOldCodes(SqliteDb& db) {
  // Each code starts with the opening quote of a JSON string and has no closing one, so it matches
  // the beginning of a value: "B.4.3 and "B.4.3.1 both match, but a B.4.3 in the middle of a
  // sentence does not.
  static const std::array<const char*, 9> oldCodes = {
      "\"B.3.3.6", "\"B.4.3", "\"B.5.3", "\"B.6.3", "\"B.7.3",
      "\"B.8.3",   "\"B.9.3", "\"B.10.3", "\"B.11.3"};
  try {
    // A NULL compared with '[]' is neither true nor false in SQL, so such rows are left out too.
    const auto rows =
        db.select("SELECT id, points_controle FROM diag_electricite WHERE points_controle != '[]'");
    for (const SqlRow& row : rows) {
      const QString points = textOf(row.values[1]);
      bool old = false;
      for (const char* code : oldCodes) old = old || points.contains(QLatin1String(code));
      // One old code is enough to empty the whole list, and the record is marked unfinished
      // because its points are gone.
      if (old)
        db.execute("UPDATE diag_electricite SET points_controle = '[]', is_finished = 0 WHERE id = ?",
                   {row.values[0]});
    }
  } catch (const std::exception&) {
  }
}

void v41NommageRapports(SqliteDb& db) {
  // Adding a column that already exists is an error. It is caught apart from the filling below,
  // which therefore still runs.
  try {
    db.exec("ALTER TABLE clients ADD COLUMN nommage_rapports TEXT NOT NULL DEFAULT '{}';");
  } catch (const std::exception&) {
  }
  static const std::array<const char*, 14> kinds = {
      "DPE", "Amiante", "Plomb (CREP)", "Plomb Avant Travaux", "Électricité", "Gaz", "Termites",
      "ERP", "Assainissement", "Surface Carrez", "Surface Loi Boutin", "Audit énergétique",
      "Mesurage", "Autre"};
  try {
    const auto rows = db.select(
        "SELECT id, nommage_rapport FROM clients WHERE nommage_rapport != '' AND nommage_rapport IS NOT NULL;");
    for (const SqlRow& row : rows) {
      const std::string mask = textOf(row.values[1]).toStdString();
      Json masks = Json::object();
      // The single old mask is copied under every kind, so a client with one mask gets fourteen
      // equal entries. Clients without a mask are not selected and keep the '{}' default.
      for (const char* kind : kinds) masks[kind] = mask;
      db.execute("UPDATE clients SET nommage_rapports = ? WHERE id = ?;", {compact(masks), row.values[0]});
    }
  } catch (const std::exception&) {
  }
}

void v51MemoNormesRelativeUris(SqliteDb& db) {
  try {
    const auto rows =
        db.select("SELECT id, uri FROM memo_normes WHERE uri LIKE 'file://%' OR uri LIKE '/%'");
    for (const SqlRow& row : rows) {
      const QString uri = textOf(row.values[1]);
      // The folder name is kept, unlike in `relativePhotoPath`, which drops its marker:
      // "/x/memo_normes/a.pdf" becomes "memo_normes/a.pdf". An absolute path without that folder
      // is left alone.
      const int at = uri.indexOf("memo_normes/");
      if (at < 0) continue;
      db.execute("UPDATE memo_normes SET uri = ? WHERE id = ?", {uri.mid(at), row.values[0]});
    }
  } catch (const std::exception&) {
  }
}

namespace {

// Applies the relative-path rule to a column value; true when it changed.
bool relativise(QVariant& value) {
  // Numbers and binary data are left alone, since `toString` could give a text that would then
  // replace the stored type.
  if (value.isNull() || value.typeId() != QMetaType::QString) return false;
  const QString before = value.toString();
  const QString after = relativePhotoPath(before);
  if (after == before) return false;
  value = after;
  return true;
}

// The same rule on a JSON text value; true when it changed.
bool relativise(Json& value) {
  if (!value.is_string()) return false;
  const QString before = json::qstr(value.get<std::string>());
  const QString after = relativePhotoPath(before);
  if (after == before) return false;
  value = after.toStdString();
  return true;
}

// Both columns are written when either one changed; the other gets back the value just read. Table
// and column names are placed directly in the SQL, so they must be fixed names such as those
// `v59RelativePhotoUris` passes.
void relativiseTwoColumns(SqliteDb& db, const QString& table, const QString& a, const QString& b) {
  try {
    const auto rows = db.select(QStringLiteral("SELECT id, %1, %2 FROM %3").arg(a, b, table));
    for (const SqlRow& row : rows) {
      QVariant first = row.values[1];
      QVariant second = row.values[2];
      const bool changedFirst = relativise(first);
      const bool changedSecond = relativise(second);
      if (changedFirst || changedSecond)
        db.execute(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE id = ?").arg(table, a, b),
                   {first, second, row.values[0]});
    }
  } catch (const std::exception&) {
  }
}

void relativiseOneColumn(SqliteDb& db, const QString& table, const QString& column) {
  try {
    // The column name fills both places marked %1. NULL rows are filtered out here, whereas the
    // two-column form leaves them to `relativise`.
    const auto rows = db.select(
        QStringLiteral("SELECT id, %1 FROM %2 WHERE %1 IS NOT NULL").arg(column, table));
    for (const SqlRow& row : rows) {
      QVariant value = row.values[1];
      if (relativise(value))
        db.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(table, column),
                   {value, row.values[0]});
    }
  } catch (const std::exception&) {
  }
}

void relativiseMissionBiens(SqliteDb& db) {
  std::vector<SqlRow> rows;
  try {
    rows = db.select("SELECT id, biens FROM missions");
  } catch (const std::exception&) {
    // Without the table or its column there is nothing to go through; the later steps of the hook
    // still run.
    return;
  }
  for (const SqlRow& row : rows) {
    if (row.values[1].isNull()) continue;
    // The handler sits inside the loop, so a mission that throws is skipped and the following ones
    // are still treated.
    try {
      Json biens = json::parse(row.values[1].toString());
      if (!biens.is_array()) continue;
      bool changed = false;
      for (Json& bien : biens) {
        if (!bien.is_object()) continue;
        auto photo = bien.find("photo_principale");
        if (photo == bien.end() || photo->is_null()) continue;
        // `relativise` stands before the `||` on purpose: the other way round, the first change
        // would short-circuit the rest and leave their paths absolute.
        changed = relativise(*photo) || changed;
      }
      if (changed)
        db.execute("UPDATE missions SET biens = ? WHERE id = ?", {compact(biens), row.values[0]});
    } catch (const std::exception&) {
    }
  }
}

void relativisePhotoLists(SqliteDb& db, const QString& table) {
  std::vector<SqlRow> rows;
  try {
    rows = db.select(QStringLiteral("SELECT id, photos FROM %1 WHERE photos IS NOT NULL").arg(table));
  } catch (const std::exception&) {
    return;
  }
  for (const SqlRow& row : rows) {
    try {
      Json photos;
      if (!decodeList(row.values[1], photos)) continue;
      bool changed = false;
      // The entries are edited in place through the reference. Those that are not strings stay in
      // the list unchanged, so its length and order are kept.
      for (Json& photo : photos) changed = relativise(photo) || changed;
      if (changed)
        db.execute(QStringLiteral("UPDATE %1 SET photos = ? WHERE id = ?").arg(table),
                   {compact(photos), row.values[0]});
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

// Running it again changes nothing in paths already shortened, unless what remains still holds the
// marker.
void v59RelativePhotoUris(SqliteDb& db) {
  relativiseTwoColumns(db, "diagnostiqueur", "logo_uri", "signature_uri");
  relativiseMissionBiens(db);
  relativiseOneColumn(db, "piece_photos", "uri");
  relativiseTwoColumns(db, "diag_gaz", "photo_compteur", "photo_compteur_pres");
  relativiseTwoColumns(db, "diag_electricite", "photo_compteur", "photo_compteur_pres");
  relativiseOneColumn(db, "croquis", "image_fond_uri");
  // diag_crep has never had a photo_bien_uri column in this file: nothing to do there.
  relativisePhotoLists(db, "zpso_amiante");
  relativisePhotoLists(db, "prelevement_amiante");
}

namespace {

// A whole number drawn uniformly from [0, 2^32), written in base 36.
QString randomBase36() {
  // The first draw fills the upper 16 bits and the second the lower 16: 1 and 0 give 65536,
  // written "1ekg".
  const quint64 high = quint64(Random::nextInt(1 << 16));
  const quint64 low = quint64(Random::nextInt(1 << 16));
  return QString::number((high << 16) | low, 36);
}

// The member of an object when present and not null, else the fallback.
Json memberOr(const Json& obj, const char* key, Json fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  return *it;
}

// A text id is used without its JSON quotes, and a number as its digits, so 12 gives "12".
QString idText(const Json& id) {
  if (id.is_string()) return json::qstr(id.get<std::string>());
  return json::dump(id);
}

// Builds the one layer that stands for a core stored without layers, copying the core's own
// answers and falling back where they are absent or null. The layer's id derives from the core's:
// "c7" gives "couche_c7_1", and a core without an id gets a random part instead.
Json singleLayer(const Json& carotte) {
  const Json id = memberOr(carotte, "id", nullptr);
  const QString base = id.is_null() ? randomBase36() : idText(id);
  Json layer = Json::object();
  layer["id"] = ("couche_" + base + "_1").toStdString();
  layer["numero"] = 1;
  layer["revetement"] = memberOr(carotte, "revetement", "enrobé");
  auto thickness = carotte.find("epaisseur_totale");
  // Only a JSON number is copied. A thickness that is missing, null or written as text, such as
  // "45", becomes 10.
  layer["epaisseur_mm"] = (thickness != carotte.end() && thickness->is_number()) ? *thickness : Json(10);
  layer["analyse_amiante"] = memberOr(carotte, "analyse_amiante", "Oui");
  // A result the core never had stays empty: the layer reads "À examiner", not a negative analysis.
  layer["conclusion_amiante"] = memberOr(carotte, "conclusion_amiante", "");
  layer["analyse_hap"] = memberOr(carotte, "analyse_hap", "Oui");
  layer["conclusion_hap"] = memberOr(carotte, "conclusion_hap", "");
  for (const char* key : {"analyse_hct", "conclusion_hct", "pv_analyse", "commentaire"})
    layer[key] = memberOr(carotte, key, "");
  return layer;
}

}  // namespace

void v60HapNormeEtCouches(SqliteDb& db) {
  // Separate from the layers below, so a failure in renaming the standard does not prevent them
  // from being added. Only rows with exactly the old name get a new `updated_at`.
  try {
    db.execute(
        "UPDATE diag_hap SET norme_reference = 'NF X 46-102', updated_at = ? WHERE norme_reference = 'NFX 43-050'",
        {timestamps::isoUtcNow()});
  } catch (const std::exception&) {
  }
  try {
    const auto rows = db.select("SELECT id, carottes_json FROM diag_hap WHERE carottes_json IS NOT NULL");
    for (const SqlRow& row : rows) {
      Json carottes;
      if (!decodeList(row.values[1], carottes) || carottes.empty()) continue;
      bool changed = false;
      for (Json& carotte : carottes) {
        if (!carotte.is_object()) continue;
        auto couches = carotte.find("couches");
        // A core that already has at least one layer is kept as it is, so a second run adds
        // nothing. A missing, null or empty `couches` gets the single layer.
        if (couches != carotte.end() && couches->is_array() && !couches->empty()) continue;
        Json layers = Json::array({singleLayer(carotte)});
        // The layer is complete before this assignment, because it is built from the same core
        // that is modified here.
        carotte["couches"] = std::move(layers);
        changed = true;
      }
      if (changed)
        db.execute("UPDATE diag_hap SET carottes_json = ?, updated_at = ? WHERE id = ?",
                   {compact(carottes), timestamps::isoUtcNow(), row.values[0]});
    }
  } catch (const std::exception&) {
  }
}

// Swaps "O" and "N" in the status of each control point. The swap is its own inverse, so a second
// run over the same rows would bring the old answers back: it must run once only.
void v62ElecFlipOuiNon(SqliteDb& db) {
  try {
    const auto rows = db.select(
        "SELECT id, points_controle FROM diag_electricite WHERE points_controle IS NOT NULL AND points_controle != '[]'");
    for (const SqlRow& row : rows) {
      Json points;
      if (!decodeList(row.values[1], points) || points.empty()) continue;
      bool changed = false;
      for (Json& point : points) {
        if (!point.is_object()) continue;
        auto statut = point.find("statut");
        if (statut == point.end() || !statut->is_string()) continue;
        // The two tests must exclude each other: as separate ifs, an "O" turned into "N" would be
        // turned straight back. Other statuses match neither and stay.
        if (*statut == "O") {
          *statut = "N";
          changed = true;
        } else if (*statut == "N") {
          *statut = "O";
          changed = true;
        }
      }
      // A row where nothing was swapped is not written, so it keeps its `updated_at`.
      if (changed)
        db.execute("UPDATE diag_electricite SET points_controle = ?, updated_at = ? WHERE id = ?",
                   {compact(points), timestamps::isoUtcNow(), row.values[0]});
    }
  } catch (const std::exception&) {
  }
}

}  // namespace migration_hooks
