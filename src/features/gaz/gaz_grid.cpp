/*
 * Turns already parsed JSON into the gas control grid and the appliance definitions. Both public
 * parsers check the outer shape, then hand each section to the same helper, which reads its
 * controls in document order. A wrong container type throws std::runtime_error, so a caller gets a
 * whole result or none.
 */
#include "features/gaz/gaz_grid.h"

#include <stdexcept>

#include "features/shared/point_controle.h"

namespace {

// A value of another type counts as missing: a numeric 2 gives nullopt, not "2".
std::optional<QString> optString(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return json::qstr(it->get<std::string>());
}

// The fallback is static because a reference is returned; a local would dangle. Missing and null
// both read as an empty list.
const Json& arrayAt(const Json& obj, const char* key) {
  static const Json empty = Json::array();
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return empty;
  if (!it->is_array()) throw std::runtime_error(std::string("« ") + key + " » n'est pas une liste");
  return *it;
}

// severityKey names the field that fills gravite: "type" for the grid, "gravite" for appliances.
GazSection parseSection(const Json& s, const char* severityKey) {
  if (!s.is_object()) throw std::runtime_error("section illisible");
  GazSection section{json::getString(s, "id"), json::getString(s, "nom"), json::getString(s, "scope"), {}};
  for (const Json& c : arrayAt(s, "controles")) {
    if (!c.is_object()) throw std::runtime_error("contrôle illisible");
    GazControleDef def;
    def.code = control_json::anyText(c, "code");
    def.titre = control_json::anyText(c, "titre");
    def.gravite = optString(c, severityKey);
    def.sensAnomalie = optString(c, "sens_anomalie");
    // contains must come first: operator[] on a const object requires an existing key.
    if (c.contains("seuil") && c["seuil"].is_number()) def.seuil = json::textForm(c["seuil"]);
    def.unite = json::getString(c, "unite");
    section.controles.append(def);
  }
  return section;
}

}  // namespace

int GazAppareilDef::controlCount() const {
  int n = 0;
  for (const GazSection& s : sections) n += s.controles.size();
  return n;
}

GazGrid parseGazGrid(const Json& sections) {
  if (!sections.is_array()) throw std::runtime_error("grille gaz illisible");
  GazGrid grid;
  for (const Json& s : sections) grid.append(parseSection(s, "type"));
  return grid;
}

GazAppareilDefs parseGazAppareilDefs(const Json& definitions) {
  if (!definitions.is_array()) throw std::runtime_error("définitions d'appareils illisibles");
  GazAppareilDefs defs;
  for (const Json& d : definitions) {
    if (!d.is_object()) throw std::runtime_error("définition d'appareil illisible");
    GazAppareilDef def{json::getString(d, "type"), {}};
    for (const Json& s : arrayAt(d, "sections")) def.sections.append(parseSection(s, "gravite"));
    defs.append(def);
  }
  return defs;
}

// The pointer aims into defs, so it must not outlive or survive changes to that list. The first
// match wins; null when none.
const GazAppareilDef* findAppareilDef(const GazAppareilDefs& defs, const QString& type) {
  for (const GazAppareilDef& d : defs)
    if (d.type == type) return &d;
  return nullptr;
}
