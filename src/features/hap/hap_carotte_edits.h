#pragma once

#include <QString>

#include <set>
#include <string>
#include <vector>

#include "shared/json.h"

// What the core sheet changed, laid over the core as stored when it is saved: the core may
// have been written elsewhere meanwhile (placed on the map, ticked), and only the keys
// edited here, the photo slots changed and the layers added, removed or edited replace
// what it holds.
class HapCarotteEdits {
 public:
  // `opened` is the core as the sheet shows it first.
  explicit HapCarotteEdits(const Json& opened);

  void editKey(const std::string& key);
  void editPhoto(int slot);
  // Layers by their position in the sheet's copy.
  void editCoucheKey(int index, const std::string& key);
  void addCouche();  // appended to the copy
  void removeCouche(int index);

  // `stored` with the edits taken from `edited`, the sheet's copy.
  Json appliedTo(const Json& stored, const Json& edited) const;

 private:
  struct Couche {
    QString id;
    int openedAt = -1;  // -1: added in the sheet
    std::set<std::string> keys;
  };
  int find(const Json& couches, const Couche& couche, bool madeAgain) const;

  std::vector<QString> openedIds_;
  std::vector<Couche> couches_;  // as the copy's layers
  std::vector<Couche> removed_;
  std::vector<std::string> keys_;
  std::set<int> photos_;
};
