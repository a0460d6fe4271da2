/*
 * Gathers the records a report is built from and words the certificate and insurance lines it
 * prints. buildReportContext() reads mission, profile, client and first property, and snakeMap()
 * gives them the column names the builders look up. Rows of a dossier come through dossierRows(),
 * which the gas and termite functions call once per table before joining the results in memory by
 * room id. The certification functions work on the profile map alone: a report kind becomes a
 * keyword, and the keyword is searched in the domain of each certificate.
 */
#include "features/rapports/report_context.h"

#include <QHash>
#include <QSet>

#include "data/db/drift_db.h"
#include "data/db/sql_json.h"
#include "features/missions/mission_bien.h"
#include "shared/text_format.h"

namespace {

// The dossier tables the reports read; no other name reaches the SQL text.
const QSet<QString>& reportTables() {
  // A table name cannot be bound as an SQL parameter, so dossierRows() joins it into the statement
  // and relies on this set to limit what can be joined. A table that is not listed here reads as
  // empty, without an error.
  static const QSet<QString> tables{
      "pieces_mesures",  "diag_amiante",   "zpso_amiante",  "prelevement_amiante", "diag_crep",
      "diag_electricite", "diag_gaz",      "gaz_appareils", "diag_dpe",            "dpe_murs",
      "dpe_plafonds",    "dpe_planchers",  "dpe_baies",     "dpe_portes",          "dpe_chauffages",
      "dpe_ecs",         "dpe_ventilations", "dpe_climatisations", "diag_hap",     "diag_termites",
      "termites_constats", "termites_parties_non_visitees", "termites_elements_non_examines", "pieces",
      "logements_dpeic"};
  return tables;
}

// The fallback stands in only for a value that is not text. Text that does not parse does not get
// it, so callers must test the type of the result before using it.
Json decodedOr(const Json& value, const char* fallback) {
  const QString text = value.is_string() ? json::qstr(value.get<std::string>()) : QString::fromLatin1(fallback);
  return json::tryParse(text);
}

// The profile form stores a certificate's number, end and kind as "numero", "fin" and
// "type", and the insurance's contract and period as "police", "debut" and "fin"; the
// reports read the longer names. Each is added when absent, nothing is replaced.
void addAlias(Json& object, const char* name, const char* from) {
  // Presence decides, not content: a target key holding null or an empty text is kept as it is.
  if (!object.contains(name) && object.contains(from)) object[name] = object[from];
}

// Works on its own copy of the list. For example {"type": "Gaz", "fin": "2031-02-01"} keeps both
// keys and gains "domaine" = "Gaz" plus "date_expiration" and "date_validite", both "2031-02-01".
// Entries that are not objects pass through untouched.
Json withCertificateAliases(Json certifications) {
  for (Json& c : certifications) {
    if (!c.is_object()) continue;
    addAlias(c, "numero_certificat", "numero");
    addAlias(c, "date_expiration", "fin");
    addAlias(c, "date_validite", "fin");
    addAlias(c, "domaine", "type");
  }
  return certifications;
}

// Starts from the profile's own fields in snake_case, then adds the decoded forms beside the
// stored texts. The `certifications` key always ends up a list, empty when the stored text is
// unreadable.
Json profileMap(const Diagnostiqueur& profile) {
  Json diag = snakeMap(profile.toJson());
  const Json certifications = decodedOr(diag.value("certifications_json", Json()), "[]");
  diag["certifications"] = certifications.is_array() ? withCertificateAliases(certifications) : Json::array();
  const Json xrf = decodedOr(diag.value("appareil_xrf_json", Json()), "{}");
  // An unreadable text leaves the key out, while an absent one gives an empty object through the
  // "{}" fallback.
  if (!xrf.is_discarded()) diag["appareil_xrf"] = xrf;
  Json insurance = decodedOr(diag.value("assurance_json", Json()), "{}");
  // The second test keeps an absent insurance absent; without it the "{}" fallback would be
  // written into the profile.
  if (insurance.is_object() && diag.value("assurance_json", Json()).is_string()) {
    addAlias(insurance, "numero_contrat", "police");
    addAlias(insurance, "date_debut", "debut");
    addAlias(insurance, "date_fin", "fin");
    // Stored as text again because profileInsurance() decodes this field from text and takes any
    // other type for an absent insurance.
    diag["assurance_json"] = json::str(json::dump(insurance));
  }
  return diag;
}

}  // namespace

// Every ASCII capital gets its own underscore: "cepM2An" becomes "cep_m2_an", and "dateRDV" would
// become "date_r_d_v". Only the outer keys change; the keys of a nested object keep their
// spelling. If two keys end up equal, the later one wins.
Json snakeMap(const Json& map) {
  Json out = Json::object();
  if (!map.is_object()) return out;
  for (auto it = map.begin(); it != map.end(); ++it) {
    std::string key;
    for (char c : it.key()) {
      if (c >= 'A' && c <= 'Z') {
        key += '_';
        key += char(c - 'A' + 'a');
      } else {
        key += c;
      }
    }
    out[key] = it.value();
  }
  return out;
}

// Mission and profile are required and end the call when missing. Client and property are
// optional: their records stay the empty objects ReportRecords starts with.
std::optional<ReportRecords> buildReportContext(DriftDb& db, const QString& missionId) {
  const std::optional<Mission> mission = db.missions().byId(missionId);
  if (!mission) return std::nullopt;
  const std::optional<Diagnostiqueur> profile = db.currentDiagnostiqueur();
  if (!profile) return std::nullopt;
  ReportRecords records;
  records.profile = profileMap(*profile);
  records.mission = snakeMap(mission->toJson());
  if (const auto client = db.clients().byId(mission->clientId)) records.client = snakeMap(client->toJson());
  const QList<MissionBien> biens = parseMissionBiens(mission->biens);
  if (!biens.isEmpty())
    if (const auto bien = db.biens().byId(biens.first().bienId)) records.bien = snakeMap(bien->toJson());
  return records;
}

Json profileInsurance(const Json& profile) {
  const Json insurance = decodedOr(profile.value("assurance_json", Json()), "{}");
  return insurance.is_object() ? insurance : Json::object();
}

namespace {

// The first of the keys that holds a text.
QString firstOf(const Json& record, std::initializer_list<const char*> keys) {
  // Order of the keys is order of preference. A blank text counts as missing, so the search goes
  // on to the next key, and the text returned is trimmed.
  for (const char* key : keys)
    if (const QString t = json::text(record, key).trimmed(); !t.isEmpty()) return t;
  return {};
}

}  // namespace

// Reads both the short names of the profile form and the longer ones, so it works with or without
// the aliases added. A certificate with a number but no domain, say "C1", prints as
// "Certification, n° C1"; one with neither prints the text for no certification.
QString certificationLine(const Json& c) {
  const QString domaine = firstOf(c, {"domaine", "type"});
  const QString numero = firstOf(c, {"numero", "numero_certificat"});
  if (domaine.isEmpty() && numero.isEmpty()) return QString::fromUtf8(kAucuneCertification);
  QString out = domaine.isEmpty() ? QStringLiteral("Certification") : domaine;
  if (const QString organisme = firstOf(c, {"organisme"}); !organisme.isEmpty()) out += QStringLiteral(" — ") + organisme;
  if (!numero.isEmpty()) out += QStringLiteral(", n° ") + numero;
  if (const QString debut = firstOf(c, {"debut", "date_obtention"}); !debut.isEmpty())
    out += QStringLiteral(", depuis le ") + text_format::frenchDate(debut);
  if (const QString fin = firstOf(c, {"date_validite", "fin", "date_expiration"}); !fin.isEmpty())
    out += QStringLiteral(", valable jusqu'au ") + text_format::frenchDate(fin);
  return out;
}

QString insuranceLine(const Json& insurance) {
  const QString company = firstOf(insurance, {"compagnie"});
  if (company.isEmpty()) return QStringLiteral("Aucune assurance enregistrée");
  QString out = company;
  if (const QString contract = firstOf(insurance, {"numero_contrat", "police"}); !contract.isEmpty())
    out += QStringLiteral(", contrat n° ") + contract;
  const QString debut = firstOf(insurance, {"date_debut", "debut"});
  const QString fin = firstOf(insurance, {"date_fin", "fin"});
  // The period needs both dates to be printed as a range. An end alone gives "valable jusqu'au",
  // and a start alone prints nothing.
  if (!debut.isEmpty() && !fin.isEmpty())
    out += QStringLiteral(", valable du ") + text_format::frenchDate(debut) + QStringLiteral(" au ") +
           text_format::frenchDate(fin);
  else if (!fin.isEmpty())
    out += QStringLiteral(", valable jusqu'au ") + text_format::frenchDate(fin);
  return out;
}

// Builds the query from the columns the table really has, so one function serves tables with and
// without `deleted_at`. The value is bound, and the column is both checked and quoted.
QList<Json> dossierRows(SqliteDb& db, const QString& table, const QString& column, const QString& value) {
  if (!reportTables().contains(table)) return {};
  try {
    QStringList columns;
    for (const SqlRow& r : db.select("SELECT name FROM pragma_table_info(?)", {table}))
      columns << r.value("name").toString();
    QStringList conditions;
    QVariantList params;
    if (columns.contains("deleted_at")) conditions << "deleted_at IS NULL";
    if (!column.isEmpty()) {
      // An unknown column gives no rows; dropping the condition instead would return the whole
      // table as if it matched.
      if (!columns.contains(column)) return {};
      conditions << SqliteDb::quoteIdentifier(column) + " = ?";
      params << value;
    }
    QString sql = "SELECT * FROM " + table;
    if (!conditions.isEmpty()) sql += " WHERE " + conditions.join(" AND ");
    QList<Json> rows;
    for (const SqlRow& r : db.select(sql, params)) rows << rowToJson(r);
    return rows;
  } catch (const std::exception&) {
    // Rows already read are dropped with the rest: the caller gets the full result or an empty
    // list, and cannot tell a failure from an empty table.
    return {};
  }
}

// Room names are read once into a hash, which saves a query per appliance. An id that matches no
// live room gives an empty name.
QList<Json> gazAppareilsLocalises(SqliteDb& db) {
  QHash<QString, QString> rooms;
  for (const Json& p : dossierRows(db, "pieces")) rooms.insert(json::text(p, "id"), json::text(p, "nom"));
  QList<Json> out;
  for (Json a : dossierRows(db, "gaz_appareils")) {
    a["localisation"] = json::str(rooms.value(json::text(a, "localisation_piece_id")));
    out << a;
  }
  return out;
}

// The keyword is a fragment that survives spelling differences: "lec" avoids the accented first
// letter of "électricité", and "termite" matches singular and plural. HAP reports share the
// asbestos certification.
QString certificationKeyword(const QString& type) {
  if (type == QLatin1String("amiante") || type == QLatin1String("hap")) return QStringLiteral("amiante");
  if (type == QLatin1String("crep") || type == QLatin1String("plomb")) return QStringLiteral("plomb");
  if (type == QLatin1String("dpe")) return QStringLiteral("dpe");
  if (type == QLatin1String("gaz")) return QStringLiteral("gaz");
  if (type == QLatin1String("electricite")) return QStringLiteral("lec");
  if (type == QLatin1String("termites")) return QStringLiteral("termite");
  return {};
}

// A decoded list is used even when empty; the stored text is parsed only when there is no list.
// Certificates from that text carry no aliases, which is why readers also look at "type".
QList<Json> profileCertifications(const Json& profile) {
  Json list = profile.is_object() && profile.contains("certifications") ? profile.at("certifications") : Json();
  if (!list.is_array()) {
    const QString stored = json::text(profile, "certifications_json");
    list = stored.isEmpty() ? Json::array() : json::tryParse(stored);
  }
  QList<Json> out;
  if (!list.is_array()) return out;
  for (const Json& c : list)
    if (c.is_object()) out << c;
  return out;
}

QList<Json> certificationsFor(const Json& profile, const QString& type) {
  const QString keyword = certificationKeyword(type);
  QList<Json> out;
  if (keyword.isEmpty()) return out;
  for (const Json& c : profileCertifications(profile)) {
    const QString domaine = c.contains("domaine") ? json::text(c, "domaine") : json::text(c, "type");
    if (domaine.toLower().contains(keyword)) out << c;
  }
  return out;
}

QStringList piecesDuBien(SqliteDb& dossier) {
  QStringList names;
  for (const Json& room : dossierRows(dossier, QStringLiteral("pieces"))) names << json::text(room, "nom");
  return names;
}

// Walks the rooms, not the findings, so a room with several findings is named once and the names
// keep the order of the rooms.
QStringList piecesAvecConstatTermites(SqliteDb& dossier) {
  QSet<QString> withFinding;
  for (const Json& finding : dossierRows(dossier, QStringLiteral("termites_constats")))
    withFinding.insert(json::text(finding, "piece_id"));
  QStringList names;
  for (const Json& room : dossierRows(dossier, QStringLiteral("pieces")))
    if (withFinding.contains(json::text(room, "id"))) names << json::text(room, "nom");
  return names;
}

QList<Json> termitesConstats(SqliteDb& dossier) {
  QHash<QString, QString> names;
  for (const Json& room : dossierRows(dossier, QStringLiteral("pieces")))
    names.insert(json::text(room, "id"), json::text(room, "nom"));
  QList<Json> findings = dossierRows(dossier, QStringLiteral("termites_constats"));
  // A finding whose room is gone from the live rows keeps its place in the list, with an empty
  // name.
  for (Json& finding : findings) finding["piece_nom"] = names.value(json::text(finding, "piece_id")).toStdString();
  return findings;
}

TermitesReleve termitesReleveOf(SqliteDb& dossier) {
  return termitesReleve(termitesConstats(dossier), dossierRows(dossier, QStringLiteral("termites_parties_non_visitees")),
                        piecesDuBien(dossier), piecesAvecConstatTermites(dossier));
}

// The keyword is tested first because certificationsFor() gives an empty list for a kind that
// needs none, which would otherwise read as a missing certification.
bool hasCertificationFor(const Json& profile, const QString& type) {
  return certificationKeyword(type).isEmpty() || !certificationsFor(profile, type).isEmpty();
}
