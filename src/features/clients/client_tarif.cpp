/*
 * Converts client price lines between their JSON text, the struct and the map used for pricing.
 * Reading is strict about types but lenient about absence: a missing or null member takes its
 * default, while one of the wrong type throws, and parseTarifs() then gives up the whole list.
 */
#include "features/clients/client_tarif.h"

#include <stdexcept>

#include "features/missions/mission_labels.h"
#include "shared/json_list.h"

namespace {

QString textOr(const Json& obj, const char* key, const QString& fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " n'est pas un texte");
  return json::qstr(it->get<std::string>());
}

double numberOr(const Json& obj, const char* key, double fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  if (!it->is_number()) throw std::invalid_argument(std::string(key) + " n'est pas un nombre");
  return it->get<double>();
}

}  // namespace

ClientTarif ClientTarif::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("tarif qui n'est pas un objet");
  ClientTarif t;
  t.codeProduit = textOr(json, "code_produit", {});
  t.label = textOr(json, "label", {});
  if (auto it = json.find("type_diagnostic"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("type_diagnostic n'est pas un texte");
    t.typeDiagnostic = json::qstr(it->get<std::string>());
  }
  t.prixHt = numberOr(json, "prix_ht", 0.0);
  // The default stands in for an absent rate only: {} gives 20, while {"tva": 0} stays at 0.
  t.tva = numberOr(json, "tva", 20.0);
  return t;
}

Json ClientTarif::toJson() const {
  Json j = Json::object();
  j["code_produit"] = json::str(codeProduit);
  j["label"] = json::str(label);
  // Written as null instead of being left out, so the object always has its five keys; fromJson()
  // reads null back as no type.
  j["type_diagnostic"] = typeDiagnostic ? Json(json::str(*typeDiagnostic)) : Json(nullptr);
  j["prix_ht"] = prixHt;
  j["tva"] = tva;
  return j;
}

QVariantMap ClientTarif::toMap() const {
  return {{"code_produit", codeProduit},
          {"label", label},
          {"type_diagnostic", typeDiagnostic ? QVariant(*typeDiagnostic) : QVariant()},
          {"prix_ht", prixHt},
          {"tva", tva}};
}

const QStringList& clientTarifDiagnosticTypes() {
  static const QStringList list = [] {
    QStringList l = mission_labels::diagnosticTypes();
    // Works on a copy, so the missions' own list is unchanged. "Amiante" lands right after "DPE";
    // were "DPE" absent, indexOf() would give -1 and the insertion would happen at 0, the front.
    l.insert(l.indexOf("DPE") + 1, QStringLiteral("Amiante"));
    return l;
  }();
  return list;
}

QList<ClientTarif> parseTarifs(const QString& text) { return parseJsonList<ClientTarif>(text); }

QString encodeTarifs(const QList<ClientTarif>& list) { return encodeJsonList(list); }
