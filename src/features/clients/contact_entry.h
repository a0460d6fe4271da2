#pragma once

#include <QString>

#include <stdexcept>
#include <string>

#include "shared/json.h"

// One phone number or e-mail address of a client. Kind gives the default type
// and the key under which older rows stored the value.
template <class Kind>
struct ContactEntry {
  QString type = Kind::defaultType;
  QString valeur;
  bool principal = false;

  // A bare text (older rows) or an object; anything else, or a member of the
  // wrong type, throws.
  static ContactEntry fromJson(const Json& json) {
    if (json.is_string()) return {.valeur = json::qstr(json.get<std::string>())};
    if (!json.is_object()) throw std::invalid_argument("élément de contact qui n'est pas un objet");
    ContactEntry e;
    e.type = text(json, "type", Kind::defaultType);
    e.valeur = text(json, "valeur", text(json, Kind::olderKey, QString()));
    const auto p = json.find("principal");
    e.principal = p != json.end() && p->is_boolean() && p->template get<bool>();
    return e;
  }

  // Exactly "type", "valeur", "principal".
  Json toJson() const {
    Json j = Json::object();
    j["type"] = json::str(type);
    j["valeur"] = json::str(valeur);
    j["principal"] = principal;
    return j;
  }

  bool operator==(const ContactEntry&) const = default;

 private:
  static QString text(const Json& obj, const char* key, const QString& fallback) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw std::invalid_argument(std::string(key) + " n'est pas un texte");
    return json::qstr(it->template get<std::string>());
  }
};
