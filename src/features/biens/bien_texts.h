#pragma once

#include <QList>
#include <QString>

#include <vector>

#include "data/db/row_list.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/missions_table.h"

// What the property screens show of a property.
namespace bien_texts {

// "Appartement · 65.0 m² · 3 pièces": the kind, then the area and rooms when set.
QString listSubtitle(const Bien& bien);
// "Maison" gets the house icon; every other kind the building one.
QString avatarIcon(const Bien& bien);

struct Row {
  QString label;
  QString value;
  bool operator==(const Row&) const = default;
};
struct Section {
  QString title;
  QList<Row> rows;
  bool operator==(const Section&) const = default;
};
// The read-only sheet's sections "Bien", "Localisation" and "Occupants", keeping
// only rows whose value is not blank and sections that keep a row. "Occupants"
// exists only when a tenant name or phone, or a caretaker name, is known.
QList<Section> detailSections(const Bien& bien);

// The missions of the property's owner whose property list names the property.
std::vector<Mission> missionsOf(const RowList<Mission>& missions, const Bien& bien);

}  // namespace bien_texts
