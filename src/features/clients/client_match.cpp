/*
 * Decides whether two client rows describe the same person or company, and works out what one row
 * can add to the other. Names are compared first; then one shared piece of evidence is enough: the
 * address, an e-mail or a phone. The same normalised sets of e-mails and phones serve both the
 * match and the merging of lists. Nothing is written to the database here: the caller gets an id
 * or a set of proposed values.
 */
#include "features/clients/client_match.h"

#include <QSet>

#include <functional>
#include <optional>

#include "data/db/sql_json.h"
#include "data/db/sqlite_db.h"
#include "features/clients/email_entry.h"
#include "features/clients/telephone.h"

namespace {

QString folded(const Json& row, const char* key) { return json::text(row, key).simplified().toCaseFolded(); }

bool sameName(const Json& a, const Json& b) {
  for (const char* key : {"nom", "prenom", "raison_sociale"})
    if (folded(a, key) != folded(b, key)) return false;
  return true;
}

// All four parts must agree and the street must be filled in. Two rows that both lack an address,
// or share just a town, are thus not taken for the same client on that ground.
bool sameAddress(const Json& a, const Json& b) {
  bool any = false;
  for (const char* key : {"adresse_facturation_numero", "adresse_facturation_rue", "code_postal", "ville"}) {
    if (folded(a, key) != folded(b, key)) return false;
    any = any || !folded(a, key).isEmpty();
  }
  return any && !folded(a, "adresse_facturation_rue").isEmpty();
}

QSet<QString> emails(const Json& row) {
  QSet<QString> out;
  for (const EmailEntry& e : parseEmails(json::text(row, "emails")))
    if (!e.valeur.trimmed().isEmpty()) out.insert(e.valeur.trimmed().toCaseFolded());
  return out;
}

// The national number: "+33 6 12…" and "06 12…" are one phone.
QSet<QString> phones(const Json& row) {
  QSet<QString> out;
  for (const Telephone& t : parseTelephones(json::text(row, "telephones"))) {
    QString digits;
    for (const QChar c : t.valeur)
      if (c.isDigit()) digits += c;
    // Nine digits remain once the prefix is gone: 33612345678 and 0612345678 both end in
    // 612345678. A shorter number gives no key, so it neither proves a match nor gets added to a
    // list.
    if (digits.size() >= 9) out.insert(digits.right(9));
  }
  return out;
}

// A list of phones or e-mails with the entries of `incoming` whose value it lacks added,
// as secondary entries; nothing when it lacks none.
std::optional<Json> completedList(const Json& here, const Json& incoming, const char* key,
                                  const std::function<QSet<QString>(const Json&)>& values) {
  const Json mine = json::tryParse(json::text(here, key));
  const Json theirs = json::tryParse(json::text(incoming, key));
  if (!theirs.is_array()) return std::nullopt;
  Json out = mine.is_array() ? mine : Json::array();
  QSet<QString> known = values(here);
  bool added = false;
  for (const Json& entry : theirs) {
    if (!entry.is_object()) continue;
    // The entry is wrapped in a list of its own so that the extractor used for the whole column
    // also normalises this one value.
    const QSet<QString> value = values(Json{{key, json::str(json::dump(Json::array({entry})))}});
    if (value.isEmpty() || known.contains(value)) continue;
    Json copy = entry;
    // Into an empty list, the first entry goes with its mark as it came; after that the principal
    // one here keeps its place.
    if (!out.empty()) copy["principal"] = false;
    out.push_back(std::move(copy));
    // Recording the key at once keeps a value that appears twice in the incoming list from being
    // added twice.
    known.unite(value);
    added = true;
  }
  return added ? std::optional<Json>(out) : std::nullopt;
}

}  // namespace

ClientMatch::Details ClientMatch::compareDetails(const Json& here, const Json& incoming) {
  static const std::pair<const char*, const char*> texts[] = {
      {"civilite", "civilité"},       {"siret", "SIRET"},
      {"adresse_facturation_numero", "numéro"}, {"adresse_facturation_rue", "rue"},
      {"code_postal", "code postal"}, {"ville", "ville"},
      {"pays", "pays"},
  };
  Details out;
  for (const auto& [key, label] : texts) {
    const QString mine = json::text(here, key).trimmed(), theirs = json::text(incoming, key).trimmed();
    // A blank incoming value never counts against the one here, and a difference of case or
    // spacing is no difference.
    if (theirs.isEmpty() || folded(here, key) == folded(incoming, key)) continue;
    if (mine.isEmpty()) {
      // Only a column that is blank here is filled; a conflicting one is reported and left out of
      // fill.
      out.fill[key] = json::str(theirs);
      out.filled << QString::fromUtf8(label);
    } else
      out.differing << QStringLiteral("%1 « %2 » ici, « %3 » dans le fichier").arg(QString::fromUtf8(label), mine, theirs);
  }
  if (const auto list = completedList(here, incoming, "telephones", phones)) {
    out.fill["telephones"] = json::str(json::dump(*list));
    out.filled << QStringLiteral("téléphone");
  }
  if (const auto list = completedList(here, incoming, "emails", emails)) {
    out.fill["emails"] = json::str(json::dump(*list));
    out.filled << QStringLiteral("e-mail");
  }
  return out;
}

// The :: reaches the file's own function; without it the method would call itself forever.
bool ClientMatch::sameName(const Json& a, const Json& b) { return ::sameName(a, b); }

bool ClientMatch::same(const Json& a, const Json& b) {
  if (!::sameName(a, b)) return false;
  return sameAddress(a, b) || emails(a).intersects(emails(b)) || phones(a).intersects(phones(b));
}

std::optional<QString> ClientMatch::find(SqliteDb& main, const Json& incoming) {
  // The comparison runs in code, row by row, because it needs folded texts and values inside JSON
  // lists. The order by rowid settles which client wins when several match.
  for (const SqlRow& row : main.select(QStringLiteral("SELECT * FROM clients WHERE deleted_at IS NULL ORDER BY rowid"))) {
    const Json here = rowToJson(row);
    if (same(here, incoming)) return json::text(here, "id");
  }
  return std::nullopt;
}
