/*
 * Resolves the zone and sample rows of a survey into one result that outputs can share. releve()
 * hands each zone its samples, zoneAmiante() settles its list and verdict, bilanAmiante() totals
 * the verdicts, and the grades of the positive zones then set the measure. The templates serve
 * JSON rows and database maps alike, with the field() overloads as the only part that knows the
 * row type.
 */
#include "features/amiante/amiante_releve.h"

#include <algorithm>
#include <optional>

#include "features/amiante/amiante_norme.h"
#include "shared/json_list.h"

namespace amiante_releve_detail {

std::optional<QString> field(const Json& row, const char* key) {
  if (!row.is_object()) return std::nullopt;
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) return std::nullopt;
  return json::textForm(*it);
}

// Both overloads must stand above the templates that call them, since a later one in this
// namespace would not be found for these row types. An absent column and a null one both give
// nullopt.
std::optional<QString> field(const QVariantMap& row, const char* key) {
  const auto it = row.find(QLatin1String(key));
  if (it == row.end() || it->isNull()) return std::nullopt;
  return it->toString();
}

template <class Row>
QString text(const Row& row, const char* key) {
  return field(row, key).value_or(QString());
}

// Keeps a single letter only: " b " gives "B", while the combined "AC" or "BC" gives an empty
// string, and listeDeZone() then looks further.
QString lettreDeListe(const QString& text) {
  const QString l = text.trimmed().toUpper();
  return l == QLatin1String("A") || l == QLatin1String("B") || l == QLatin1String("C") ? l : QString();
}

// The list of a zone's material: its graded state of conservation (a score is list A;
// EP, AC1, AC2 list B), else its samples' list, else the list of its part and works when
// the norm or a word of lists A or B names it. A material nothing names has no list: list C
// there would be a guess, and the report would claim list C was searched.
template <class Row>
QString listeDeZone(const Row& zone, const QList<const Row*>& samples) {
  const QString statut = text(zone, "statut_conservation").trimmed();
  if (statut.startsWith(QLatin1String("Score "))) return QStringLiteral("A");
  if (statut == QLatin1String("EP") || statut.startsWith(QLatin1String("AC"))) return QStringLiteral("B");
  for (const Row* p : samples)
    if (const QString liste = lettreDeListe(text(*p, "liste")); !liste.isEmpty()) return liste;
  return lettreDeListe(listeNommee(text(zone, "nom"), text(zone, "materiau")));
}

template <class Row>
ZoneAmiante zoneAmiante(const Row& zone, const QList<const Row*>& samples, qsizetype position) {
  using namespace amiante;
  ZoneAmiante z;
  z.id = text(zone, "id");
  // The fallback number counts from one, so the first zone without a number becomes "0001".
  z.numero = field(zone, "numero_zpso").value_or(QString::number(position + 1).rightJustified(4, '0'));
  z.nom = text(zone, "nom");
  z.materiau = text(zone, "materiau");
  z.designation = field(zone, "nom").value_or(z.materiau);
  z.caracteristiques = text(zone, "caracteristiques");
  z.localisation = text(zone, "localisation");
  z.decision = text(zone, "decision_amiante");
  z.justification = text(zone, "justification_decision");
  z.statutConservation = text(zone, "statut_conservation");
  z.conservation = conservationAmiante(z.statutConservation);
  z.photos = parseTextList(text(zone, "photos"));
  z.prelevements = int(samples.size());
  z.liste = listeDeZone(zone, samples);

  const QString evaluation = text(zone, "resultat_evaluation");
  bool positif = z.decision == QStringLiteral("Amiante détecté") || evaluation == kPositif;
  // Starts false without samples, as "all negative" would otherwise hold for a zone nobody
  // sampled.
  bool toutNegatif = !samples.isEmpty();
  for (const Row* p : samples) {
    const QString r = text(*p, "resultat_labo");
    positif = positif || r == kPositif;
    toutNegatif = toutNegatif && r == kNegatif;
    if (r == kPositif || r == kNegatif) z.analyses << text(*p, "numero_echantillon");
  }
  // A positive sign from the decision, the evaluation or one sample outweighs negatives. One
  // kNegatif sample beside one kEnAttente stays ouvert, unless the evaluation itself is kNegatif.
  z.resultat = positif                                  ? ResultatZpso::positif
               : toutNegatif || evaluation == kNegatif ? ResultatZpso::negatif
                                                        : ResultatZpso::ouvert;
  if (z.resultat == ResultatZpso::ouvert) z.analyses.clear();
  // Separate from the verdict: a zone with one positive and one waiting sample is positif but not
  // yet settled.
  z.statuee = samples.isEmpty() ? !z.decision.isEmpty()
                                : std::all_of(samples.begin(), samples.end(), [](const Row* p) {
                                    const QString r = text(*p, "resultat_labo");
                                    return r == kPositif || r == kNegatif;
                                  });
  return z;
}

template <class Row>
AmianteReleve releve(const QList<Row>& zones, const QList<Row>& prelevements) {
  AmianteReleve out;
  out.prelevements = int(prelevements.size());
  QList<ResultatZpso> results;
  for (qsizetype i = 0; i < zones.size(); ++i) {
    const QString id = text(zones[i], "id");
    QList<const Row*> own;
    // A zone without an id gets no samples; otherwise it would match samples whose zpso_id is
    // missing, as both read as empty text.
    if (!id.isEmpty())
      for (const Row& p : prelevements)
        if (text(p, "zpso_id") == id) own << &p;
    out.zones << zoneAmiante(zones[i], own, i);
    results << out.zones.last().resultat;
  }
  // Must come before the loop below, which adds nonEvaluees and mesure to this total.
  out.bilan = bilanAmiante(results);
  // What the zones found with asbestos call for, from their graded state.
  for (const ZoneAmiante& z : out.zones) {
    if (z.resultat != ResultatZpso::positif) continue;
    const MesureAmiante mesure = mesureAmiante(z.statutConservation);
    if (mesure == MesureAmiante::nonEvalue) ++out.bilan.nonEvaluees;
    // Compares by the order of the MesureAmiante enumerators, so reordering them changes which
    // measure wins. Zones graded "AC1" and "AC2" give retraitConfinement only if it is declared
    // after actionCorrective.
    out.bilan.mesure = std::max(out.bilan.mesure, mesure);
  }
  return out;
}

}  // namespace amiante_releve_detail

QStringList AmianteReleve::nonStatuees() const {
  QStringList out;
  for (const ZoneAmiante& z : zones)
    if (!z.statuee) out << (z.numero + QLatin1Char(' ') + z.nom).trimmed();
  return out;
}

AmianteReleve amianteReleve(const QList<Json>& zones, const QList<Json>& prelevements) {
  return amiante_releve_detail::releve(zones, prelevements);
}

AmianteReleve amianteReleve(const QList<QVariantMap>& zones, const QList<QVariantMap>& prelevements) {
  return amiante_releve_detail::releve(zones, prelevements);
}
