/*
 * Turns a JSON object into a CrepData, all or nothing: a list that is absent or not an array
 * throws std::runtime_error, so the caller gets no partly filled result.
 */
#include "features/plomb/crep_data.h"

#include <stdexcept>

namespace {

// The reference points into j, which must outlive it; an empty array is accepted.
const Json& list(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array())
    throw std::runtime_error(std::string("Composants plomb : « ") + key + " » manquant");
  return *it;
}

QStringList texts(const Json& j, const char* key) {
  QStringList out;
  for (const Json& e : list(j, key)) out << json::textForm(e);
  return out;
}

}  // namespace

CrepData parseCrepData(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("Composants plomb illisibles");
  CrepData d;
  for (const Json& c : list(j, "COMPOSANTS_UD")) {
    if (!c.is_object()) throw std::runtime_error("Composants plomb : composant illisible");
    ComposantCrep comp;
    comp.key = c.contains("key") ? json::textForm(c["key"]) : QString();
    // With key "p1" and no label, the label is "p1" too; with neither, both are empty.
    comp.label = c.contains("label") ? json::textForm(c["label"]) : comp.key;
    if (c.contains("labelPrefix") && !c["labelPrefix"].is_null()) comp.labelPrefix = json::textForm(c["labelPrefix"]);
    // Only a JSON true counts: 1 or "true" gives false.
    comp.hasRepere = c.value("hasRepere", Json(false)) == Json(true);
    d.composants << comp;
  }
  d.reperes = texts(j, "REPERES");
  d.substrats = texts(j, "SUBSTRATS");
  d.revetements = texts(j, "REVETEMENTS");
  d.raisonsNonMesure = texts(j, "RAISONS_NON_MESURE");
  d.piecesPredef = texts(j, "PIECES_PREDEF");
  return d;
}
