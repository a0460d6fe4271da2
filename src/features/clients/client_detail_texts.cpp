/*
 * Turns a client and its properties into the strings and rows a detail page shows. shownBiens()
 * filters first and caps afterwards, so its hidden count speaks of matching properties only. The
 * text builders drop empty parts before joining, so no stray separator appears.
 */
#include "features/clients/client_detail_texts.h"

#include "features/clients/email_entry.h"
#include "features/clients/telephone.h"
#include "shared/text_format.h"

namespace client_detail {

namespace {

template <class Entry>
std::optional<QString> principalOrFirst(const QList<Entry>& entries) {
  // The first entry marked principal wins, even when several are marked.
  for (const Entry& e : entries)
    if (e.principal) return e.valeur;
  if (entries.isEmpty()) return std::nullopt;
  return entries.first().valeur;
}

}  // namespace

std::vector<Bien> filterBiens(const RowList<Bien>& biens, const QString& search) {
  const QString q = search.trimmed().toLower();
  // A blank search skips the matching and keeps the order of the list.
  if (q.isEmpty()) return biens.toVector();
  std::vector<Bien> kept;
  for (const Bien& b : biens) {
    for (const QString* field : {&b.typeBien, &b.adresseRue, &b.codePostal, &b.ville, &b.numeroLot, &b.niveau,
                                 &b.numeroPorte, &b.nomResidence}) {
      // One matching field is enough; the break keeps a property from being added twice.
      if (field->toLower().contains(q)) {
        kept.push_back(b);
        break;
      }
    }
  }
  return kept;
}

ShownBiens shownBiens(const RowList<Bien>& biens, const QString& search) {
  const std::vector<Bien> passing = filterBiens(biens, search);
  // Trimmed as in filterBiens(), so a search of spaces gets the cap of 10. With 25 matches for a
  // real search, 20 rows are shown and hidden is 5.
  const size_t cap = search.trimmed().isEmpty() ? 10 : 20;
  ShownBiens shown;
  shown.rows.assign(passing.begin(), passing.begin() + static_cast<std::ptrdiff_t>(std::min(cap, passing.size())));
  shown.hidden = static_cast<int>(passing.size() - shown.rows.size());
  return shown;
}

QString hiddenBiensText(int hidden) {
  return QString::number(hidden) + QStringLiteral(" bien(s) supplémentaire(s) — utilisez la recherche pour les trouver.");
}

std::optional<QString> mainTelephone(const Client& client) { return principalOrFirst(parseTelephones(client.telephones)); }

std::optional<QString> mainEmail(const Client& client) { return principalOrFirst(parseEmails(client.emails)); }

QString addressLine(const Client& client) {
  // The joining space stays when one part is missing, hence the trim below; a half with neither
  // part becomes empty and is dropped.
  const QString street = client.adresseFacturationNumero + " " + client.adresseFacturationRue;
  const QString town = client.codePostal + " " + client.ville;
  return text_format::joinNonEmpty({street.trimmed(), town.trimmed()}, QStringLiteral(", "));
}

QString bienRowTitle(const Bien& bien) {
  return text_format::joinNonEmpty({text_format::labelled("Lot ", bien.numeroLot), bien.typeBien}, " ");
}

QString bienRowDetails(const Bien& bien) {
  return text_format::joinNonEmpty({text_format::labelled("Porte: ", bien.numeroPorte),
                       text_format::labelled("Étage: ", bien.niveau),
                       bien.surfaceHabitable ? text_format::frenchDecimal1(*bien.surfaceHabitable) + " m²" : QString()},
                      QStringLiteral(" · "));
}

}  // namespace client_detail
