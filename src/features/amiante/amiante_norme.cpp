/*
 * Turns the decoded norm and saved materials into value lists, searches the norm, and works out
 * which of lists A, B and C a part and its works belong to. Parsing throws when the list is absent
 * or not an array, while a member missing from an entry reads as empty text. The lookup runs from
 * listeAmiante to listeNommee, which tries the norm first and autoListe second.
 */
#include "features/amiante/amiante_norme.h"

#include <algorithm>
#include <stdexcept>

#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_repository.h"
#include "features/shared/control_help.h"

namespace {

// A member as text whatever its kind; absent or null reads as the empty text.
QString textOf(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  return json::textForm(*it);
}

}  // namespace

NormeAmiante parseNormeAmiante(const Json& doc) {
  // The key is checked before it is indexed, because operator[] on a const document expects it to
  // exist.
  if (!doc.is_object() || !doc.contains("tableau_a1") || !doc["tableau_a1"].is_array())
    throw std::runtime_error("tableau A.1 de la norme amiante illisible");
  NormeAmiante out;
  for (const Json& g : doc["tableau_a1"]) {
    GroupeNorme groupe{textOf(g, "groupe"), {}};
    // A group without an item array is still kept, with no items; it shows for an empty query and
    // drops out of any search.
    if (g.is_object() && g.contains("items") && g["items"].is_array())
      for (const Json& i : g["items"])
        groupe.items << OuvrageNorme{textOf(i, "partie"), textOf(i, "ouvrage"), textOf(i, "aide_decision")};
    out << groupe;
  }
  return out;
}

PresetsAmiante parsePresetsAmiante(const Json& doc) {
  const Json* list = &doc;
  // An object without "presets" leaves list on the object itself, which the array test below then
  // refuses.
  if (doc.is_object() && doc.contains("presets")) list = &doc["presets"];
  if (!list->is_array()) throw std::runtime_error("matériaux enregistrés illisibles");
  PresetsAmiante out;
  for (const Json& p : *list)
    out << PresetAmiante{textOf(p, "nom_zpso"), textOf(p, "materiau_suspect"), textOf(p, "caracteristiques")};
  return out;
}

NormeAmiante filterNorme(const NormeAmiante& norme, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return norme;
  NormeAmiante out;
  for (const GroupeNorme& g : norme) {
    GroupeNorme kept{g.groupe, {}};
    // Works come before the part in the searched text: with works "Flocages" and part "Plafonds",
    // "flocages plaf" matches but "plafonds flocages" does not.
    for (const OuvrageNorme& item : g.items)
      if ((item.ouvrage + " " + item.partie).toLower().contains(q)) kept.items << item;
    if (!kept.items.isEmpty()) out << kept;
  }
  return out;
}

QString listeDansNorme(const NormeAmiante& norme, const QString& partie, const QString& ouvrage) {
  const QString p = partie.trimmed(), o = ouvrage.trimmed();
  // Without this test an empty part or works could equal an item whose members were missing and
  // read as empty.
  if (p.isEmpty() || o.isEmpty()) return {};
  QString listes;
  for (const GroupeNorme& g : norme) {
    static const QString prefix = QStringLiteral("Liste ");
    if (!g.groupe.startsWith(prefix) || g.groupe.size() <= prefix.size()) continue;
    const QChar lettre = g.groupe.at(prefix.size()).toUpper();
    // A letter already found is skipped, so two groups of the same list never give "BB".
    if (lettre < 'A' || lettre > 'C' || listes.contains(lettre)) continue;
    for (const OuvrageNorme& item : g.items)
      if (item.partie.trimmed().compare(p, Qt::CaseInsensitive) == 0 &&
          item.ouvrage.trimmed().compare(o, Qt::CaseInsensitive) == 0) {
        listes += lettre;
        break;
      }
  }
  // Sorting makes the result independent of the order of the groups: "CB" becomes "BC".
  std::sort(listes.begin(), listes.end());
  return listes;
}

QString listeNommee(const QString& partie, const QString& ouvrage) {
  // The bundled norm is read once; without it the text decides.
  static const NormeAmiante norme = [] {
    // Catching inside the initializer lets the static be set to an empty norm, so a failed reading
    // is not tried again on later calls.
    try {
      return parseNormeAmiante(assetDocument(kAmianteNormeAsset));
    } catch (const std::exception&) {
      return NormeAmiante{};
    }
  }();
  if (QString liste = listeDansNorme(norme, partie, ouvrage); !liste.isEmpty()) return liste;
  // autoListe falls back on C when no word of lists A or B is in the text.
  const QString liste = autoListe(partie + ' ' + ouvrage);
  // A C found in the norm has already returned above; the one dropped here comes from the text.
  return liste == QLatin1String("C") ? QString() : liste;
}

QString listeAmiante(const QString& partie, const QString& ouvrage) {
  const QString liste = listeNommee(partie, ouvrage);
  return liste.isEmpty() ? autoListe(partie + ' ' + ouvrage) : liste;
}
