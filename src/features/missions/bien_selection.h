#pragma once

#include <QList>
#include <QString>

#include <vector>

#include "data/db/row_list.h"
#include "data/db/tables/biens_table.h"
#include "features/missions/mission_bien.h"
#include "features/missions/price_from_tarifs.h"

// What the property selector edits: the mission's property list (kept to one
// property), its diagnostics and its price.
class BienSelection {
 public:
  void load(const QList<MissionBien>& biens);

  const QList<MissionBien>& selection() const { return selection_; }
  const QString& priceText() const { return priceText_; }
  // The first property of the selection, if any.
  const MissionBien* current() const { return selection_.isEmpty() ? nullptr : &selection_.first(); }
  bool isSelected(const QString& bienId) const;

  // A selected property empties the selection; another one replaces it, keeping
  // the diagnostics and the price.
  void tapBien(const QString& bienId);
  // Adds or removes a diagnostic, then proposes the price from the tariffs
  // (kept as it was when no tariff gives one).
  void toggleDiagnostic(const QString& label, const QList<TarifMap>& clientTarifs, const QList<TarifMap>& globalTarifs);
  // Typed price: "," read as "."; text that is not a number leaves no price.
  void setPriceText(const QString& text);

  // The tiles to show: without search the selected ones first then the first
  // three; with a search every match (street, city, postcode, lot, door, residence).
  static std::vector<Bien> visibleBiens(const RowList<Bien>& all, const BienSelection& selection,
                                        const QString& search);

 private:
  QList<MissionBien> selection_;
  QString priceText_;
};
