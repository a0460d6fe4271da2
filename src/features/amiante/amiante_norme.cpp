#include "features/amiante/amiante_norme.h"

#include <stdexcept>

namespace {

// A member as text whatever its kind; absent or null reads as the empty text.
QString textOf(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  return json::textForm(*it);
}

}  // namespace

NormeAmiante parseNormeAmiante(const Json& doc) {
  if (!doc.is_object() || !doc.contains("tableau_a1") || !doc["tableau_a1"].is_array())
    throw std::runtime_error("tableau A.1 de la norme amiante illisible");
  NormeAmiante out;
  for (const Json& g : doc["tableau_a1"]) {
    GroupeNorme groupe{textOf(g, "groupe"), {}};
    if (g.is_object() && g.contains("items") && g["items"].is_array())
      for (const Json& i : g["items"])
        groupe.items << OuvrageNorme{textOf(i, "partie"), textOf(i, "ouvrage"), textOf(i, "aide_decision")};
    out << groupe;
  }
  return out;
}

PresetsAmiante parsePresetsAmiante(const Json& doc) {
  const Json* list = &doc;
  if (doc.is_object() && doc.contains("presets")) list = &doc["presets"];
  if (!list->is_array()) throw std::runtime_error("matériaux enregistrés illisibles");
  PresetsAmiante out;
  for (const Json& p : *list)
    out << PresetAmiante{textOf(p, "nom_zpso"), textOf(p, "materiau_suspect"), textOf(p, "caracteristiques")};
  return out;
}

NormeAmiante filterNorme(const NormeAmiante& norme, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return norme;
  NormeAmiante out;
  for (const GroupeNorme& g : norme) {
    GroupeNorme kept{g.groupe, {}};
    for (const OuvrageNorme& item : g.items)
      if ((item.ouvrage + " " + item.partie).toLower().contains(q)) kept.items << item;
    if (!kept.items.isEmpty()) out << kept;
  }
  return out;
}
