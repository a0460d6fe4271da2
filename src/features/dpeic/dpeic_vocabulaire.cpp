/*
 * Turns the keys stored by the building survey into French labels and composes the display names
 * of walls, floors and ceilings. The tables are function statics, built at the first call and
 * returned by reference, so callers may hold on to them. A name joins the labels of the wall's
 * kind, orientation and adjacency with a number that paroiOrderIndex() counts through the given
 * rows. The same wall therefore keeps its number only as long as the rows come in the same order.
 */
#include "features/dpeic/dpeic_vocabulaire.h"

namespace dpeic {

const QList<KeyLabel>& planchersBas() {
  static const QList<KeyLabel> table{{"sous-sol-non-chauffe", "Sous-sol non chauffé"},
                                     {"vide-sanitaire", "Vide sanitaire"},
                                     {"terre-plein", "Terre-plein"},
                                     {"sur-local-chauffe", "Sur local chauffé"},
                                     {"sur-local-non-chauffe", "Sur local non chauffé"}};
  return table;
}

const QList<KeyLabel>& planchersHauts() {
  // Two keys are shared with the lower floors, under the same labels; a key alone does not tell
  // which table it came from.
  static const QList<KeyLabel> table{{"combles-perdus", "Combles perdus"},
                                     {"combles-amenages", "Combles aménagés"},
                                     {"toiture-terrasse", "Toiture-terrasse"},
                                     {"sur-local-chauffe", "Sur local chauffé"},
                                     {"sur-local-non-chauffe", "Sur local non chauffé"}};
  return table;
}

const QList<KeyLabel>& adjacences() {
  // Labels are in lower case, apart from the acronym LNC, because they are set in the middle of
  // names such as "Mur sur garage 1". Two keys, "enterre" and "paroi-enterree", give the same
  // label, so a label cannot be turned back into its key. "combles-amenages" reads "rampant" here
  // but "Combles aménagés" among the upper floors.
  static const QList<KeyLabel> table{
      {"exterieur", "extérieur"},
      {"local-chauffe", "local chauffé"},
      {"sous-sol", "sous-sol"},
      {"garage", "garage"},
      {"cage-escalier", "cage d'escalier"},
      {"circulation", "circulation"},
      {"combles-perdus", "combles perdus"},
      {"combles-amenages", "rampant"},
      {"toiture-terrasse", "toiture-terrasse"},
      {"terre-plein", "terre-plein"},
      {"vide-sanitaire", "vide sanitaire"},
      {"autre-batiment", "autre bâtiment"},
      {"lnc-autre", "autre LNC"},
      {"lnc-non-accessible", "LNC non accessible"},
      {"tertiaire", "local tertiaire"},
      {"enterre", "paroi enterrée"},
      {"paroi-enterree", "paroi enterrée"},
      {"garage-prive-collectif", "garage privé collectif"},
      {"autres-dependances", "autres dépendances"},
      {"sous-sol-non-chauffe", "sous-sol non chauffé"},
      {"espace-tampon-solarise", "espace tampon solarisé"},
      {"comble-fortement-ventile", "comble fortement ventilé"},
      {"comble-faiblement-ventile", "comble faiblement ventilé"},
      {"comble-tres-faiblement-ventile", "comble très faiblement ventilé"},
      {"batiment-autre-usage", "bâtiment à usage autre que habitation"},
      {"circulations-sans-ouverture", "circulations sans ouverture"},
      {"circulations-avec-ouverture", "circulations avec ouverture"},
      {"circulations-avec-bouche-desenfumage", "circulations avec désenfumage"},
      {"hall-entree-avec-fermeture-auto", "hall d'entrée avec fermeture auto"},
      {"hall-entree-sans-fermeture-auto", "hall d'entrée sans fermeture auto"}};
  return table;
}

const QList<PontKind>& pontKinds() {
  // The last number is the starting ψ: 0.04 for "menuiserie", 0.55 for both
  // "plancher-intermediaire" and "refend".
  static const QList<PontKind> table{{"menuiserie", "Menuiserie / mur", 0.04},
                                     {"plancher-bas", "Plancher bas / mur", 0.5},
                                     {"plancher-haut", "Plancher haut / mur", 0.5},
                                     {"plancher-intermediaire", "Plancher intermédiaire / mur", 0.55},
                                     {"refend", "Refend / mur", 0.55},
                                     {"autre", "Autre", 0.2}};
  return table;
}

QString labelOf(const QList<KeyLabel>& table, const QString& key) {
  // A plain scan in which the first match wins. No table here has an empty key, so an empty key
  // comes back empty.
  for (const auto& [k, label] : table)
    if (k == key) return label;
  return key;
}

QString orientationLabel(const QString& orientation) {
  static const QList<KeyLabel> table{{"N", "Nord"}, {"NE", "Nord-Est"}, {"E", "Est"},   {"SE", "Sud-Est"},
                                     {"S", "Sud"},  {"SO", "Sud-Ouest"}, {"O", "Ouest"}, {"NO", "Nord-Ouest"}};
  return labelOf(table, orientation);
}

QString adjacenceLabel(const QString& adjacence) { return labelOf(adjacences(), adjacence); }

namespace {

// Null and text compared as stored: null equals only null.
bool sameStored(const QVariant& a, const QVariant& b) {
  // A null QVariant converts to an empty string, so without this test a null orientation would be
  // counted together with an empty one.
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return a.toString() == b.toString();
}

}  // namespace

// With walls facing S, N, S, of the same kind and adjacency, the third gets 2: the N wall is
// skipped and the count stops at the wall's own id.
int paroiOrderIndex(const SqlRow& paroi, const std::vector<SqlRow>& all) {
  int position = 0;
  const QString id = paroi.value("id").toString();
  for (const SqlRow& other : all) {
    // Compared before the id: if the row held in all differs from paroi in one of these three
    // columns, it is passed over and the result falls to 1.
    if (!sameStored(other.value("type_paroi"), paroi.value("type_paroi")) ||
        !sameStored(other.value("orientation"), paroi.value("orientation")) ||
        !sameStored(other.value("adjacent_a"), paroi.value("adjacent_a")))
      continue;
    ++position;
    if (other.value("id").toString() == id) return position;
  }
  return 1;
}

// A second "mur-exterieur" facing "S" gives "Mur extérieur Sud 2". An absent orientation or
// adjacency is left out of the name rather than leaving a hole in it.
QString paroiDisplayName(const SqlRow& paroi, const std::vector<SqlRow>& all) {
  const QString n = QString::number(paroiOrderIndex(paroi, all));
  const QString o = paroi.value("orientation").toString();
  const QString a = paroi.value("adjacent_a").toString();
  const QString O = o.isEmpty() ? QString() : orientationLabel(o);
  const QString A = a.isEmpty() ? QString() : adjacenceLabel(a);
  const QString type = paroi.value("type_paroi").toString();
  if (type == "mur-exterieur") return O.isEmpty() ? "Mur extérieur " + n : "Mur extérieur " + O + " " + n;
  if (type == "mur-lnc") return A.isEmpty() ? "Mur sur LNC " + n : "Mur sur " + A + " " + n;
  if (type == "mitoyen") return A.isEmpty() ? "Mur mitoyen " + n : "Mur mitoyen sur " + A + " " + n;
  if (type == "plancher-bas")
    return a.isEmpty() || a == "exterieur" ? "Plancher bas extérieur " + n : "Plancher bas sur " + A + " " + n;
  if (type == "plancher-haut") {
    // Tested before the general case, which would otherwise give "Plafond sous toiture-terrasse".
    if (a == "toiture-terrasse") return "Plafond toiture-terrasse " + n;
    return a.isEmpty() || a == "exterieur" ? "Plafond " + n : "Plafond sous " + A + " " + n;
  }
  // Any other kind goes by its own code, without a number; the number serves when the code is
  // empty too.
  const QString code = paroi.value("code").toString();
  return code.isEmpty() ? "Paroi " + n : code;
}

}  // namespace dpeic
