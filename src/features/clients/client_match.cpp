#include "features/clients/client_match.h"

#include <QSet>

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
    if (digits.size() >= 9) out.insert(digits.right(9));
  }
  return out;
}

}  // namespace

bool ClientMatch::sameName(const Json& a, const Json& b) { return ::sameName(a, b); }

bool ClientMatch::same(const Json& a, const Json& b) {
  if (!::sameName(a, b)) return false;
  return sameAddress(a, b) || emails(a).intersects(emails(b)) || phones(a).intersects(phones(b));
}

std::optional<QString> ClientMatch::find(SqliteDb& main, const Json& incoming) {
  for (const SqlRow& row : main.select(QStringLiteral("SELECT * FROM clients WHERE deleted_at IS NULL ORDER BY rowid"))) {
    const Json here = rowToJson(row);
    if (same(here, incoming)) return json::text(here, "id");
  }
  return std::nullopt;
}
