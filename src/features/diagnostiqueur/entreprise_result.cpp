/*
 * Turns one company of a directory answer into the flat values the search sheet shows. The small
 * readers accept JSON of the wrong shape and give empty text or an empty object, so fromJson() can
 * read member after member without failing. It picks one establishment, then falls back to the
 * head office where that one lacks a value.
 */
#include "features/diagnostiqueur/entreprise_result.h"

#include <QStringList>

QString tvaFromSiren(const QString& siren) {
  if (siren.size() != 9) return {};
  for (const QChar c : siren)
    if (c < '0' || c > '9') return {};
  const qint64 n = siren.toLongLong();
  // For 123456789 the remainder is 39, so the key is (12 + 117) mod 97 = 32 and the result
  // "FR32123456789". A key below 10 gets a leading zero.
  const int key = static_cast<int>((12 + 3 * (n % 97)) % 97);
  return QStringLiteral("FR%1%2").arg(key, 2, 10, QChar('0')).arg(siren);
}

QString companyText(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return json::qstr(it->get<std::string>());
  if (it->is_number() || it->is_boolean()) return json::qstr(it->dump());
  return {};
}

// Returns a reference into object, or to a shared empty object. The caller has to keep object
// alive while using it, so a temporary must not be passed.
const Json& companyMember(const Json& object, const char* key) {
  static const Json empty = Json::object();
  if (!object.is_object()) return empty;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return empty;
  return *it;
}

namespace {

// Tells a usable member from a missing or null one. An empty string still counts as present and so
// blocks the fallback.
bool hasText(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && !object.at(key).is_null();
}

}  // namespace

EntrepriseResult EntrepriseResult::fromJson(const Json& company) {
  EntrepriseResult r;
  const Json& siege = companyMember(company, "siege");
  const Json* chosen = &siege;
  if (company.is_object()) {
    auto it = company.find("matching_etablissements");
    if (it != company.end() && it->is_array() && !it->empty() && (*it)[0].is_object())
      chosen = &(*it)[0];
  }

  r.name = hasText(company, "nom_complet") ? companyText(company, "nom_complet")
                                           : companyText(company, "nom_raison_sociale");
  r.siren = companyText(company, "siren");
  r.siret = hasText(*chosen, "siret") ? companyText(*chosen, "siret") : companyText(siege, "siret");
  r.activityCode = companyText(company, "activite_principale");

  // The address comes whole from one establishment, never mixed: a chosen one with no street keeps
  // its gaps. SIRET and state, in contrast, fall back to the head office one by one.
  const Json& from = chosen->empty() ? siege : *chosen;
  QStringList parts;
  for (const char* key : {"numero_voie", "type_voie", "libelle_voie", "code_postal", "libelle_commune"}) {
    const QString part = companyText(from, key);
    if (!part.isEmpty()) parts << part;
  }
  r.address = parts.join(' ');

  const QString etat = hasText(*chosen, "etat_administratif")
                           ? companyText(*chosen, "etat_administratif")
                           : companyText(siege, "etat_administratif");
  // Only "A" counts as active; a missing state leaves the company marked closed.
  r.active = etat == "A";
  return r;
}
