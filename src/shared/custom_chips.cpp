/*
 * Keeps each named list of texts as a JSON array in the preferences, under a key derived from its
 * name. load() and save() share that key, and load() falls back to defaults() when nothing usable
 * is stored.
 */
#include "shared/custom_chips.h"

#include "platform/platform.h"
#include "platform/preference_store.h"
#include "shared/json.h"

QString CustomChips::preferenceKey(const QString& list) { return "chips_" + list; }

QStringList CustomChips::defaults(const QString& list) {
  if (list != kPieces) return {};
  return {"Entrée",     "Salon",       "Séjour",    "Salon / Séjour", "Cuisine",   "Cuisine ouverte",
          "Chambre",    "SdB",         "Salle d'eau", "WC",           "Couloir",   "Dégagement",
          "Palier",     "Bureau",      "Dressing",  "Buanderie",      "Cellier",   "Lingerie",
          "Balcon",     "Terrasse",    "Loggia",    "Véranda",        "Garage",    "Cave",
          "Grenier",    "Combles",     "Sous-sol",  "Placard",        "Rangement", "Local technique"};
}

QStringList CustomChips::load(const QString& list) {
  const auto stored = Platform::preferences().getString(preferenceKey(list));
  if (!stored) return defaults(list);
  const Json value = json::tryParse(*stored);
  // A stored empty array passes this test and loads as an empty list, so a user's emptied list
  // does not refill with the defaults.
  if (value.is_discarded() || !value.is_array()) return defaults(list);
  QStringList texts;
  for (const Json& item : value) {
    // An item that is not a string is kept as its JSON text: 12 loads as "12", and the next save
    // writes it as a string.
    if (item.is_string())
      texts << json::qstr(item.get<std::string>());
    else
      texts << json::dump(item);
  }
  return texts;
}

bool CustomChips::save(const QStringList& texts, const QString& list) {
  Json array = Json::array();
  for (const QString& t : texts) array.push_back(json::str(t));
  return Platform::preferences().setString(preferenceKey(list), json::dump(array));
}
