/*
 * Turns a bundled JSON asset into help sheets keyed by control code. Loading narrows in three
 * steps: the document must parse, the key must be there, and its value must be an object. A
 * failure at one of these is thrown as a runtime_error naming the asset.
 */
#include "features/shared/control_help.h"

#include <stdexcept>

#include "shared/asset_bundle.h"

ControlHelp ControlHelp::fromJson(const Json& j) {
  ControlHelp h;
  h.fiche = json::getString(j, "fiche");
  h.nature = json::getString(j, "nature");
  h.risque = json::getString(j, "risque");
  h.methode = json::getString(j, "methode");
  h.critere = json::getString(j, "critere");
  h.defaut = json::getString(j, "defaut");
  return h;
}

Json assetDocument(const QString& asset) {
  try {
    return AssetBundle::json(asset);
  } catch (const Json::exception&) {
    throw std::runtime_error(("fichier illisible : " + asset).toStdString());
  }
}

Json assetValue(const QString& asset, const char* key) {
  const Json doc = assetDocument(asset);
  if (!doc.is_object() || !doc.contains(key))
    throw std::runtime_error(("« " + QString(key) + " » absent de " + asset).toStdString());
  // Indexing a const document by an absent key is undefined, so the test above must come first.
  return doc[key];
}

ControlHelpSheets loadControlHelp(const QString& asset, const char* key) {
  const Json sheetsJson = assetValue(asset, key);
  if (!sheetsJson.is_object()) throw std::runtime_error(("fiches d'aide illisibles : " + asset).toStdString());
  ControlHelpSheets sheets;
  for (const auto& [code, sheet] : sheetsJson.items()) sheets.insert(json::qstr(code), ControlHelp::fromJson(sheet));
  return sheets;
}
