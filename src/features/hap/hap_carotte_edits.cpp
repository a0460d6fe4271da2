/*
 * Records what a sheet changes, then replays it on the core as stored at saving time. The lists
 * fill call by call during editing, and appliedTo reads them beside the sheet's copy without
 * changing them. couches_ runs parallel to the copy's layers, so addCouche and removeCouche must
 * be called in step with the copy. Layers are matched to stored ones by id, or by opening position
 * when no stored id is familiar.
 */
#include "features/hap/hap_carotte_edits.h"

#include <algorithm>

#include "features/hap/hap_carottes.h"

namespace {

const Json& couchesOf(const Json& carotte) {
  static const Json none = Json::array();
  auto it = carotte.find("couches");
  return it != carotte.end() && it->is_array() ? *it : none;
}

}  // namespace

HapCarotteEdits::HapCarotteEdits(const Json& opened) {
  const Json& couches = couchesOf(opened);
  for (size_t i = 0; i < couches.size(); ++i) {
    const QString id = couches[i].is_object() ? hap::text(couches[i], "id") : QString();
    openedIds_.push_back(id);
    couches_.push_back({id, int(i), {}});
  }
}

void HapCarotteEdits::editKey(const std::string& key) {
  if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
}

void HapCarotteEdits::editPhoto(int slot) { photos_.insert(slot); }

void HapCarotteEdits::editCoucheKey(int index, const std::string& key) {
  if (index >= 0 && index < int(couches_.size())) couches_[index].keys.insert(key);
}

void HapCarotteEdits::addCouche() { couches_.push_back({}); }

// A layer added in the sheet and removed again leaves no trace. Later positions shift but openedAt
// does not: once A of A, B, C is gone, index 0 means B, whose openedAt is still 1.
void HapCarotteEdits::removeCouche(int index) {
  if (index < 0 || index >= int(couches_.size())) return;
  if (couches_[index].openedAt >= 0) removed_.push_back(couches_[index]);
  couches_.erase(couches_.begin() + index);
}

int HapCarotteEdits::find(const Json& couches, const Couche& couche, bool madeAgain) const {
  if (!couche.id.isEmpty())
    for (size_t i = 0; i < couches.size(); ++i)
      if (couches[i].is_object() && hap::text(couches[i], "id") == couche.id) return int(i);
  // Layers read again from an older core's flat fields get new ids each time: there the
  // position is what names a layer.
  if (madeAgain && couche.openedAt >= 0 && couche.openedAt < int(couches.size())) return couche.openedAt;
  return -1;
}

Json HapCarotteEdits::appliedTo(const Json& stored, const Json& edited) const {
  Json out = stored;
  for (const std::string& key : keys_) {
    auto it = edited.find(key);
    if (it != edited.end())
      out[key] = *it;
    else
      out.erase(key);
  }
  if (!photos_.empty()) {
    Json& photos = out["photos"];
    if (!photos.is_array()) photos = Json::array();
    while (photos.size() < 2) photos.push_back(nullptr);
    auto from = edited.find("photos");
    for (int slot : photos_) {
      if (slot < 0 || slot >= int(photos.size())) continue;
      const bool has = from != edited.end() && from->is_array() && slot < int(from->size());
      photos[slot] = has ? (*from)[slot] : Json(nullptr);
    }
  }

  const bool added = std::any_of(couches_.begin(), couches_.end(), [](const Couche& c) { return c.openedAt < 0; });
  const bool keyed = std::any_of(couches_.begin(), couches_.end(), [](const Couche& c) { return !c.keys.empty(); });
  // Without layer edits the stored list stays as it is, and is not even created when absent.
  if (!added && !keyed && removed_.empty()) return out;
  if (!out["couches"].is_array()) out["couches"] = Json::array();
  Json& couches = out["couches"];
  const Json& editedCouches = couchesOf(edited);
  // If the sheet opened on id X and the stored core now carries only Y, positions decide. As soon
  // as one opened id is still there, an id not found means that layer is gone.
  const bool madeAgain = std::none_of(couches.begin(), couches.end(), [&](const Json& c) {
    const QString id = c.is_object() ? hap::text(c, "id") : QString();
    return !id.isEmpty() && std::find(openedIds_.begin(), openedIds_.end(), id) != openedIds_.end();
  });

  // A layer removed elsewhere meanwhile takes its edits with it.
  for (size_t i = 0; i < couches_.size() && i < editedCouches.size(); ++i) {
    const Couche& couche = couches_[i];
    // Added layers are skipped here because they are copied whole further down.
    if (couche.openedAt < 0 || couche.keys.empty()) continue;
    const int at = find(couches, couche, madeAgain);
    if (at < 0) continue;
    for (const std::string& key : couche.keys)
      if (auto it = editedCouches[i].find(key); it != editedCouches[i].end()) couches[at][key] = *it;
  }
  // Positions are looked up before the list changes. Appending keeps them valid, and doing it
  // before erasing lets every opened layer go when a new one replaces it.
  std::vector<int> gone;
  for (const Couche& couche : removed_)
    if (const int at = find(couches, couche, madeAgain); at >= 0) gone.push_back(at);
  for (size_t i = 0; i < couches_.size() && i < editedCouches.size(); ++i)
    if (couches_[i].openedAt < 0) couches.push_back(editedCouches[i]);
  // Highest position first, so that erasing 2 leaves 0 correct; a duplicate would erase a
  // neighbour.
  std::sort(gone.begin(), gone.end(), std::greater<>());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  // As in the sheet, a core keeps at least one layer.
  for (int at : gone)
    if (couches.size() > 1) couches.erase(couches.begin() + at);
  if (added || !gone.empty()) {
    int numero = 1;
    for (Json& couche : couches)
      if (couche.is_object()) couche["numero"] = numero++;
  }
  return out;
}
