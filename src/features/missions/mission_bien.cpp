#include "features/missions/mission_bien.h"

#include <stdexcept>

#include "shared/json_list.h"

namespace {

QString optionalText(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " n'est pas un texte");
  return json::qstr(it->get<std::string>());
}

}  // namespace

MissionBien::MissionBien(QString bienId, QStringList diagnostics, std::optional<double> prixHt, QString notes,
                         std::optional<QString> photoPrincipale)
    : bienId(std::move(bienId)),
      diagnostics(std::move(diagnostics)),
      prixHt(prixHt),
      notes(std::move(notes)),
      photoPrincipale(std::move(photoPrincipale)) {}

MissionBien MissionBien::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("élément qui n'est pas un objet");
  MissionBien b;
  b.bienId = optionalText(json, "bien_id");
  if (auto it = json.find("diagnostics"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) throw std::invalid_argument("diagnostics n'est pas une liste");
    for (const Json& d : *it) b.diagnostics << json::textForm(d);
  }
  if (auto it = json.find("prix_ht"); it != json.end() && !it->is_null()) {
    if (!it->is_number()) throw std::invalid_argument("prix_ht n'est pas un nombre");
    b.prixHt = it->get<double>();
  }
  b.notes = optionalText(json, "notes");
  if (auto it = json.find("photo_principale"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("photo_principale n'est pas un texte");
    b.photoPrincipale = json::qstr(it->get<std::string>());
  }
  return b;
}

Json MissionBien::toJson() const {
  Json diags = Json::array();
  for (const QString& d : diagnostics) diags.push_back(json::str(d));
  Json j = Json::object();
  j["bien_id"] = json::str(bienId);
  j["diagnostics"] = std::move(diags);
  j["prix_ht"] = prixHt ? Json(*prixHt) : Json(nullptr);
  j["notes"] = json::str(notes);
  j["photo_principale"] = photoPrincipale ? Json(json::str(*photoPrincipale)) : Json(nullptr);
  return j;
}

QList<MissionBien> parseMissionBiens(const QString& text) { return parseJsonList<MissionBien>(text); }

QString encodeMissionBiens(const QList<MissionBien>& biens) { return encodeJsonList(biens); }

double prixHtTotal(const QList<MissionBien>& biens) {
  double total = 0.0;
  for (const MissionBien& b : biens) total += b.prixHt.value_or(0.0);
  return total;
}
