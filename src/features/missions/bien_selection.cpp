/*
 * Holds the choice being edited, apart from any widget: the property list, its diagnostics and its
 * price. The price lives twice, as a number in the selected property and as the text to show, and
 * the editing methods update the two together.
 */
#include "features/missions/bien_selection.h"

#include <algorithm>

#include "shared/text_format.h"

void BienSelection::load(const QList<MissionBien>& biens) {
  selection_ = biens;
  const MissionBien* c = current();
  priceText_ = c && c->prixHt ? text_format::decimal1(*c->prixHt) : QString();
}

bool BienSelection::isSelected(const QString& bienId) const {
  return std::any_of(selection_.begin(), selection_.end(), [&](const MissionBien& b) { return b.bienId == bienId; });
}

void BienSelection::tapBien(const QString& bienId) {
  if (isSelected(bienId)) {
    selection_.clear();
    priceText_.clear();
    return;
  }
  // previous points into selection_, so its values must be copied before the assignment below
  // replaces the list.
  const MissionBien* previous = current();
  MissionBien next(bienId);
  if (previous) {
    next.diagnostics = previous->diagnostics;
    next.prixHt = previous->prixHt;
  }
  selection_ = {next};
}

void BienSelection::toggleDiagnostic(const QString& label, const QList<TarifMap>& clientTarifs,
                                     const QList<TarifMap>& globalTarifs) {
  if (selection_.isEmpty()) return;
  MissionBien& c = selection_.first();
  if (c.diagnostics.contains(label))
    c.diagnostics.removeAll(label);
  else
    c.diagnostics << label;
  // The price is worked out again from the whole remaining list, not adjusted by one diagnostic,
  // so it replaces a typed price.
  if (const auto price = computePriceFromTarifs(c.diagnostics, clientTarifs, globalTarifs)) {
    c.prixHt = *price;
    priceText_ = text_format::compact(*price);
  }
}

// The text is kept as typed while the number is read from a copy: "1,5" stays "1,5" and is stored
// as 1.5.
void BienSelection::setPriceText(const QString& text) {
  priceText_ = text;
  if (selection_.isEmpty()) return;
  QString t = text;
  t.replace(',', '.');
  selection_.first().prixHt = text_format::parseDecimal(t);
}

std::vector<Bien> BienSelection::visibleBiens(const RowList<Bien>& all, const BienSelection& selection,
                                              const QString& search) {
  const QString needle = search.trimmed().toLower();
  std::vector<Bien> out;
  if (needle.isEmpty()) {
    out = all.toVector();
    // The stable sort keeps the given order within each group: with five properties and the fourth
    // selected, the tiles are the fourth, first and second.
    std::stable_sort(out.begin(), out.end(), [&](const Bien& a, const Bien& b) {
      return selection.isSelected(a.id) && !selection.isSelected(b.id);
    });
    if (out.size() > 3) out.resize(3);
    return out;
  }
  for (const Bien& b : all)
    for (const QString& text : {b.adresseRue, b.ville, b.codePostal, b.numeroLot, b.numeroPorte, b.nomResidence})
      if (text.toLower().contains(needle)) {
        out.push_back(b);
        // One match is enough; without the break a property matching by street and by city would
        // be listed twice.
        break;
      }
  return out;
}
