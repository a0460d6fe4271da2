/*
 * Turns a flat list of dwellings into a tree of groups, their buildings and the lots in each, and
 * words the titles and counts shown for it. build() files each dwelling by its trimmed group
 * number and building code; one without a building goes directly under its group, and one with
 * neither is kept apart. Surfaces, counts and labels are computed from the tree at each call, so
 * they follow its content.
 */
#include "features/biens/batiments_hierarchie.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include "shared/text_format.h"

namespace {

// A dwelling with no recorded surface counts as zero, so the total may cover only some of the
// lots.
double surfaceOf(const std::vector<Bien>& biens) {
  double total = 0;
  for (const Bien& b : biens) total += b.surfaceHabitable.value_or(0.0);
  return total;
}

// Tries the sources in order: the typology as entered, then a T or F followed by a digit in the
// dwelling type, then the room count. "Appartement F4" gives "F4"; with no such text, 3 rooms give
// "T3". Empty when none applies.
QString typologieOf(const Bien& b) {
  const QString t = b.typologie.trimmed();
  if (!t.isEmpty()) return t;
  static const QRegularExpression pattern(QStringLiteral("[TF]\\d"));
  const auto m = pattern.match(b.typeLogement);
  if (m.hasMatch()) return m.captured(0);
  if (b.nbPieces) return "T" + QString::number(*b.nbPieces);
  return {};
}

QString wholeMetres(double surface) { return text_format::french(surface, 0) + QStringLiteral(" m²"); }

}  // namespace

double BatimentsHierarchie::Batiment::surface() const { return surfaceOf(biens); }

// Lots T3, T2 and T3 give "1×T2, 2×T3". Lots without a typology are left out, so the figures may
// add up to less than the number of lots.
QString BatimentsHierarchie::Batiment::typologies() const {
  QMap<QString, int> counts;  // sorted by text
  for (const Bien& b : biens) {
    const QString t = typologieOf(b);
    if (!t.isEmpty()) ++counts[t];
  }
  QStringList parts;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) parts << QString::number(it.value()) + "×" + it.key();
  return parts.join(QStringLiteral(", "));
}

QString BatimentsHierarchie::Batiment::title() const { return (code + " — " + nom).trimmed(); }

QString BatimentsHierarchie::Batiment::subtitle() const {
  return QString::number(biens.size()) + " lots · " + wholeMetres(surface());
}

// Counts the lots directly under the group as well as those in its buildings: 2 houses and
// buildings of 3 and 4 lots make 9.
int BatimentsHierarchie::Groupe::nbLots() const {
  size_t n = logements.size();
  for (const Batiment& b : batiments) n += b.biens.size();
  return static_cast<int>(n);
}

double BatimentsHierarchie::Groupe::surface() const {
  double total = surfaceOf(logements);
  for (const Batiment& b : batiments) total += b.surface();
  return total;
}

// Ignores case and looks for the text anywhere in the group's own details, its buildings' codes
// and names, and the lot numbers directly under it. Lots inside a building are not looked at. A
// blank search matches every group.
bool BatimentsHierarchie::Groupe::matches(const QString& search) const {
  const QString q = search.trimmed().toLower();
  auto has = [&q](const QString& text) { return text.toLower().contains(q); };
  if (has(numero) || has(nom) || has(adresse)) return true;
  for (const Batiment& b : batiments)
    if (has(b.code) || has(b.nom)) return true;
  for (const Bien& l : logements)
    if (has(l.numeroLot)) return true;
  return false;
}

QString BatimentsHierarchie::Groupe::title() const { return ("🏘 Groupe " + numero + " — " + nom).trimmed(); }

QString BatimentsHierarchie::Groupe::addressLine() const { return adresse.isEmpty() ? QString() : "📍 " + adresse; }

QString BatimentsHierarchie::Groupe::countsLine() const {
  // The houses at the end of the line are already included in the lots at its start.
  return QString::number(nbLots()) + " lots · " + wholeMetres(surface()) + " · " + QString::number(batiments.size()) +
         " bât. · " + QString::number(logements.size()) + " pavillon(s)";
}

// Every dwelling lands in exactly one place, and total counts them all, unattached ones included.
// A building code without a group number is filed under a group whose number is empty.
BatimentsHierarchie BatimentsHierarchie::build(const RowList<Bien>& biens) {
  BatimentsHierarchie h;
  h.total = static_cast<int>(biens.size());
  for (const Bien& bien : biens) {
    const QString g = bien.numeroGroupe.trimmed();
    const QString b = bien.codeBatiment.trimmed();
    if (g.isEmpty() && b.isEmpty()) {
      h.nonRattaches.push_back(bien);
      continue;
    }
    auto group = std::find_if(h.groupes.begin(), h.groupes.end(), [&](const Groupe& x) { return x.numero == g; });
    if (group == h.groupes.end()) {
      // The group takes its name and address from the first dwelling met; later ones with the same
      // number do not change them.
      h.groupes.push_back({.numero = g, .nom = bien.nomGroupe, .adresse = bien.adresseGroupe});
      // push_back may move the elements and invalidate the iterator, so it is taken again from the
      // end. The same holds for the building below.
      group = std::prev(h.groupes.end());
    }
    if (b.isEmpty()) {
      group->logements.push_back(bien);
      continue;
    }
    // Searched within the group only, so code "A" in two groups makes two separate buildings.
    auto building = std::find_if(group->batiments.begin(), group->batiments.end(),
                                 [&](const Batiment& x) { return x.code == b; });
    if (building == group->batiments.end()) {
      group->batiments.push_back({.code = b, .nom = bien.nomBatiment});
      building = std::prev(group->batiments.end());
    }
    building->biens.push_back(bien);
  }
  // Numbers compare as text: "10" comes before "2", and an empty number comes first. Buildings and
  // lots keep the order in which they were met.
  std::stable_sort(h.groupes.begin(), h.groupes.end(),
                   [](const Groupe& a, const Groupe& b) { return a.numero < b.numero; });
  return h;
}

int BatimentsHierarchie::batimentsCount() const {
  size_t n = 0;
  for (const Groupe& g : groupes) n += g.batiments.size();
  return static_cast<int>(n);
}

// The pointers refer to elements of groupes, so they are valid only while this object lives and
// that vector is unchanged.
std::vector<const BatimentsHierarchie::Groupe*> BatimentsHierarchie::visibleGroupes(const QString& search) const {
  std::vector<const Groupe*> out;
  const bool searching = !search.trimmed().isEmpty();
  for (const Groupe& g : groupes)
    if (!searching || g.matches(search)) out.push_back(&g);
  return out;
}

QString BatimentsHierarchie::logementRow(const Bien& b) {
  return text_format::joinNonEmpty({text_format::labelled("Lot ", b.numeroLot), b.typologie,
                       b.typeLogement.isEmpty() ? b.typeBien : b.typeLogement,
                       text_format::labelled("Ét. ", b.niveau),
                       text_format::labelled("Porte ", b.numeroPorte)},
                      QStringLiteral(" · "));
}

// The door number stands in only when there is no lot number.
QString BatimentsHierarchie::pavillonTitle(const Bien& b) {
  return "Pavillon " + (b.numeroLot.isEmpty() ? b.numeroPorte : b.numeroLot) + " · " + b.typeBien;
}

QString BatimentsHierarchie::nonRattachesTitle(int count) {
  return "Logements non rattachés (" + QString::number(count) + ")";
}
