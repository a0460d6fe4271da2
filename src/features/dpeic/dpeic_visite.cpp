/*
 * Turns the stored rows and JSON of a dwelling's visit into the lists, titles and summaries the
 * visit pages show, and writes back the window counts and the visited mark. The static functions
 * work only on the rows, catalogue JSON or counts handed to them. The two methods that write go
 * through the repository held by reference, which must outlive the object. The rule for changing a
 * count is kept apart from its storage, so that a page can apply it to a list in memory and show
 * what the write will store.
 */
#include "features/dpeic/dpeic_visite.h"

#include "shared/clock.h"

namespace {

// Only the whole number 1 counts as set: a value that cannot be read as a whole number becomes 0,
// and 2 is not set either.
bool visiteFlag(const QVariant& v) { return DpeicRepository::wholeNumber(v).value_or(0) == 1; }

QString visiteText(const Json& obj, const char* key) { return json::text(obj, key).trimmed(); }

}  // namespace

DpeicVisite::Listes DpeicVisite::listes(const std::vector<SqlRow>& logements) {
  Listes out;
  for (const SqlRow& l : logements) {
    // Visited is tested first, so a dwelling with both flags appears once, among the visited; one
    // with neither flag is in neither list.
    if (visiteFlag(l.value("visite"))) out.visites.push_back(l);
    else if (visiteFlag(l.value("a_visiter"))) out.aVisiter.push_back(l);
  }
  return out;
}

QString DpeicVisite::titre(const SqlRow& logement) {
  const QString porte = logement.value("numero_porte").toString();
  // The door text is used as it stands: "Porte 12" with type "T3" gives "Porte 12 · T3". Without a
  // door, lot 12 gives "Lot 12 · T3".
  const QString head = porte.isEmpty() ? "Lot " + logement.value("numero_lot").toString() : porte;
  const QVariant type = logement.value("typologie");
  return head + " · " + (type.isNull() ? QString("?") : type.toString());
}

QStringList DpeicVisite::typesIncomplets(const std::vector<SqlRow>& types, const QList<MenuiseriePlacee>& comptes) {
  QStringList codes;
  for (const SqlRow& t : types) {
    int nb = 0;
    for (const MenuiseriePlacee& c : comptes)
      if (c.typeId == t.value("id").toString()) nb += c.nb;
    // A type not counted in this dwelling is passed over, however incomplete it is.
    if (nb <= 0) continue;
    for (const char* column : {"largeur", "hauteur", "materiau", "type_vitrage"})
      if (t.value(column).isNull()) {
        // One missing column is enough; leaving the loop here lists the code once even when
        // several are null.
        codes << t.value("code").toString();
        break;
      }
  }
  return codes;
}

Json DpeicVisite::catalogue(const Json& data, const char* key) {
  if (!data.is_object()) return Json::array();
  auto it = data.find(key);
  return it != data.end() && it->is_array() ? *it : Json::array();
}

QString DpeicVisite::labelIn(const Json& entries, const QString& value) {
  if (entries.is_array())
    for (const Json& e : entries)
      if (json::text(e, "value") == value) return json::text(e, "label");
  return value;
}

QString DpeicVisite::resumeSysteme(const Json& systeme, const Json& generateurs) {
  if (!systeme.is_object() || systeme.empty()) return "Non renseigné";
  const QString generateur = visiteText(systeme, "generateur");
  QStringList parts{generateur.isEmpty() ? QString() : labelIn(generateurs, generateur), visiteText(systeme, "energie"),
                    visiteText(systeme, "marque"), visiteText(systeme, "annee")};
  // A null QString equals an empty one, so this drops every absent part and the join leaves no
  // stray separator.
  parts.removeAll(QString());
  return parts.join(" · ");
}

QString DpeicVisite::resumeVentilation(const Json& ventilation, const Json& ventils) {
  if (!ventilation.is_object() || !ventilation.contains("type")) return "Non renseignée";
  return labelIn(ventils, json::text(ventilation, "type"));
}

Json DpeicVisite::emetteursPour(const Json& data, const QString& generateur) {
  const Json all = catalogue(data, "EMETTEURS");
  const Json& map = data.is_object() && data.contains("EMETTEURS_PAR_GENERATEUR") ? data["EMETTEURS_PAR_GENERATEUR"]
                                                                                  : Json();
  const std::string key = json::str(generateur);
  if (!map.is_object() || !map.contains(key) || !map[key].is_array() || map[key].empty()) return all;
  Json allowed = Json::array();
  // The walk follows the catalogue, not the allowed values: the catalogue's order is kept, and an
  // allowed value it does not hold is dropped.
  for (const Json& e : all)
    for (const Json& v : map[key])
      if (v.is_string() && json::text(e, "value") == json::qstr(v.get<std::string>())) {
        allowed.push_back(e);
        break;
      }
  return allowed;
}

Json DpeicVisite::marquesPour(const Json& data, const QString& kind, const QString& generateur) {
  if (!data.is_object()) return Json::array();
  const char* mapping = kind == "ecs" ? "CATEGORIE_MARQUE_PAR_ECS" : "CATEGORIE_MARQUE_PAR_GENERATEUR";
  const auto map = data.find(mapping);
  if (map == data.end() || !map->is_object()) return Json::array();
  // The brands are found in two steps, generator to category, then category to list. A gap at
  // either step gives an empty array, which the caller can take as no brand to offer.
  const QString categorie = json::getString(*map, json::str(generateur).c_str());
  const auto marques = data.find("MARQUES_PAR_CATEGORIE");
  if (categorie.isEmpty() || marques == data.end() || !marques->is_object()) return Json::array();
  const auto list = marques->find(json::str(categorie));
  return list != marques->end() && list->is_array() ? *list : Json::array();
}

void DpeicVisite::placerMenuiserie(const QString& logementId, const QString& typeId, int nb) {
  QList<MenuiseriePlacee> comptes = DpeicRepository::menuiseriesPlacees(repo_.releve(logementId).value("menuiseries_placees"));
  placer(comptes, typeId, nb);
  repo_.updateReleve(logementId, {{"menuiseries_placees", DpeicRepository::encodeMenuiseriesPlacees(comptes)}});
}

void DpeicVisite::placer(QList<MenuiseriePlacee>& comptes, const QString& typeId, int nb) {
  // The count shown is the sum of the type's entries: it becomes one entry of nb.
  qsizetype at = -1;
  // The index moves on only when nothing is removed, and the first entry found keeps its place.
  // Setting A to 4 in [A 2, B 1, A 3] notes position 0, removes the last entry and gives [A 4, B
  // 1]; setting A to 0 gives [B 1].
  for (qsizetype i = 0; i < comptes.size();) {
    if (comptes[i].typeId != typeId) ++i;
    else if (at < 0) at = i++;
    else comptes.removeAt(i);
  }
  if (nb <= 0) {
    if (at >= 0) comptes.removeAt(at);
  } else if (at >= 0) {
    comptes[at].nb = nb;
  } else {
    comptes << MenuiseriePlacee{typeId, nb};
  }
}

void DpeicVisite::marquerVisite(const QString& logementId) {
  // The flags and the date are in two tables; one transaction keeps a dwelling from being marked
  // without its date.
  SqliteTransaction tx(repo_.db());
  repo_.update(DpeicRepository::kLogements, logementId, {{"visite", 1}, {"a_visiter", 1}});
  repo_.updateReleve(logementId,
                     {{"date_visite", Clock::nowDateTime().toString("yyyy-MM-dd'T'HH:mm:ss.zzz")}});
  tx.commit();
}
