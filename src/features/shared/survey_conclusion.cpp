/*
 * Decides how much a survey's conclusion may claim and builds its French sentences. Small tests
 * read the stored JSON records and take a missing member, or one of the wrong kind, as nothing
 * checked, so a damaged record does not count towards absence. Counters add up those tests, and
 * the sentence builders take the counts as given. The termite path runs whole here, from raw
 * findings to type and text. Nothing is kept between calls.
 */
#include "features/shared/survey_conclusion.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace survey_conclusion {

// The match is exact: "o" or an unknown text counts as not checked, like no answer.
bool pointVerifie(const std::optional<QString>& statut) {
  return statut && (*statut == QLatin1String("O") || *statut == QLatin1String("N"));
}

bool pointVerifie(const Json& point) {
  if (!point.is_object()) return false;
  const auto it = point.find("statut");
  // get<std::string>() throws on another kind, so the kind is tested first; a null status reads as
  // not checked.
  if (it == point.end() || !it->is_string()) return false;
  return pointVerifie(std::optional<QString>(json::qstr(it->get<std::string>())));
}

// A measure of 0 counts, since the test is on the kind and not on the value; a measure stored as
// text does not.
bool uniteMesuree(const Json& unit) {
  if (!unit.is_object()) return false;
  for (const char* key : {"mesure1", "mesure2", "mesure3"}) {
    const auto it = unit.find(key);
    if (it != unit.end() && it->is_number()) return true;
  }
  // The class is cut to its whole part first: 0.9 gives 0 and does not count, while 1 or 2 makes
  // the unit measured without any measure.
  const auto it = unit.find("classement");
  return it != unit.end() && it->is_number() && std::trunc(it->get<double>()) >= 1;
}

// An empty list gives 0 just as a fully measured one does, so 0 alone does not show that anything
// was measured.
int unitesNonMesurees(const QList<Json>& units) {
  return int(std::count_if(units.begin(), units.end(), [](const Json& u) { return !uniteMesuree(u); }));
}

QString amianteEnAttente(int zonesSansResultat) {
  return QStringLiteral("Conclusion en attente : %1 zone(s) sans résultat (analyse ou évaluation). L'absence "
                        "d'amiante ne peut être conclue avant leur résultat.")
      .arg(zonesSansResultat);
}

QString plombNonMesurees(int unitesNonMesurees) {
  return QStringLiteral("Aucune unité mesurée ne présente de concentration en plomb supérieure au seuil "
                        "réglementaire (1 mg/cm²), mais %1 unité(s) de diagnostic n'ont pas été mesurées : "
                        "l'absence de plomb ne peut être conclue pour elles.")
      .arg(unitesNonMesurees);
}

QString installationIncomplete(int pointsSansReponse) {
  return QStringLiteral("%1 point(s) de contrôle sans réponse : l'absence d'anomalie ne peut être établie.")
      .arg(pointsSansReponse);
}

bool pointRepondu(const Json& point) {
  if (!point.is_object()) return false;
  const auto it = point.find("statut");
  return it != point.end() && it->is_string() && !it->get<std::string>().empty();
}

// Works on sets of codes, so repeats on either side count once: codes A, B, B, C with an answered
// point for A give 2. Empty codes are left out, and points whose code is not asked for change
// nothing.
int sansReponse(const QStringList& codes, const QList<Json>& points) {
  QSet<QString> answered;
  for (const Json& p : points)
    if (pointRepondu(p)) answered.insert(json::text(p, "code"));
  QSet<QString> unanswered;
  for (const QString& code : codes)
    if (!code.isEmpty() && !answered.contains(code)) unanswered.insert(code);
  return int(unanswered.size());
}

// Unreadable text and an empty column both give the empty list. Entries without a room name are
// dropped; an empty reason is kept, and locauxNonVisites words it.
QList<LocalNonVisite> parseLocauxNonVisites(const QString& stored) {
  const Json list = json::tryParse(stored.isEmpty() ? QStringLiteral("[]") : stored);
  QList<LocalNonVisite> out;
  if (list.is_discarded() || !list.is_array()) return out;
  for (const Json& entry : list) {
    if (!entry.is_object()) continue;
    const QString piece = json::text(entry, "piece").trimmed();
    if (!piece.isEmpty()) out << LocalNonVisite{piece, json::text(entry, "motif").trimmed()};
  }
  return out;
}

// Writes the entries as they are, untrimmed; one with a blank "piece" is written but dropped at
// the next parse.
QString encodeLocauxNonVisites(const QList<LocalNonVisite>& locaux) {
  Json list = Json::array();
  for (const LocalNonVisite& l : locaux) list.push_back(Json{{"piece", json::str(l.piece)}, {"motif", json::str(l.motif)}});
  return json::dump(list);
}

// With "Cave" recorded, "cave ", "Salon" and "Chambre" in the property and "SALON" visited, the
// result is Cave then Chambre. A recorded room stays listed even when it is also among the visited
// ones.
QList<LocalNonVisite> locauxNonVisites(const QList<LocalNonVisite>& recorded, const QStringList& piecesDuBien,
                                       const QStringList& piecesVisitees, const QString& motif) {
  const auto key = [](const QString& name) { return name.trimmed().toLower(); };
  QSet<QString> known;
  for (const QString& p : piecesVisitees) known.insert(key(p));
  QList<LocalNonVisite> out;
  for (const LocalNonVisite& l : recorded) {
    // A recorded room without a reason gets this wording, not motif, which is for rooms nobody
    // recorded.
    out << LocalNonVisite{l.piece, l.motif.isEmpty() ? QStringLiteral("Motif non renseigné") : l.motif};
    // Keeps the same room from being added again from piecesDuBien.
    known.insert(key(l.piece));
  }
  for (const QString& p : piecesDuBien) {
    if (p.trimmed().isEmpty() || known.contains(key(p))) continue;
    known.insert(key(p));
    out << LocalNonVisite{p.trimmed(), motif};
  }
  return out;
}

QString locauxNonVisitesTexte(int count) {
  return QStringLiteral("%1 local(aux) non visité(s) : le constat ne porte pas sur eux.").arg(count);
}

QString avecLocauxNonVisites(const QString& conclusion, int count) {
  // Only a final '.' counts as closing; after any other ending a full stop is added before the
  // sentence.
  const bool closed = conclusion.endsWith('.');
  return conclusion + (closed ? QStringLiteral(" ") : QStringLiteral(". ")) + locauxNonVisitesTexte(count);
}

QString plombLocauxNonVisites(int count) {
  return QStringLiteral("Aucune unité de diagnostic des locaux visités ne présente de concentration en plomb "
                        "supérieure au seuil réglementaire (1 mg/cm²), mais %1 local(aux) n'ont pas été visités : "
                        "l'absence de plomb ne peut être conclue pour eux.")
      .arg(count);
}

QString sansResultat(int elementsSansResultat) {
  return QStringLiteral("Diagnostic incomplet : %1 élément(s) sans résultat").arg(elementsSansResultat);
}

// "indice" stands without confirmation, while "absence" needs resultatSaisi; any other text is
// still to be examined.
ResultatTermite resultatTermite(const QString& resultat, bool resultatSaisi) {
  if (resultat == QLatin1String("indice")) return ResultatTermite::indice;
  if (resultat == QLatin1String("absence") && resultatSaisi) return ResultatTermite::absence;
  return ResultatTermite::aExaminer;
}

ResultatTermite resultatTermite(const Json& constat) {
  if (!constat.is_object()) return ResultatTermite::aExaminer;
  const auto it = constat.find("resultat");
  const QString resultat = it != constat.end() && it->is_string() ? json::qstr(it->get<std::string>()) : QString();
  const auto saisi = constat.find("resultat_saisi");
  // The flag is taken as a number 1, a text "1" or a true; any other form leaves it false, so a
  // stored "absence" stays to be examined.
  bool confirmed = false;
  if (saisi != constat.end()) {
    if (saisi->is_number()) confirmed = saisi->get<double>() == 1;
    else if (saisi->is_string()) confirmed = saisi->get<std::string>() == "1";
    else if (saisi->is_boolean()) confirmed = saisi->get<bool>();
  }
  return resultatTermite(resultat, confirmed);
}

ConclusionTermites conclusionTermites(const QList<Json>& constats, int nonVisites) {
  ConclusionTermites out;
  out.constats = int(constats.size());
  for (const Json& c : constats) {
    const ResultatTermite r = resultatTermite(c);
    if (r == ResultatTermite::indice) ++out.indices;
    if (r == ResultatTermite::aExaminer) ++out.sansResultat;
  }
  // The order of the cases matters: one sign of termites settles the type whatever is still
  // without a result. Of 5 findings, 1 "indice" and 2 without result give "presence"; no "indice"
  // and 2 without result give "incomplet", speaking of 3 examined.
  if (out.indices > 0) {
    out.type = QStringLiteral("presence");
    out.texte = QStringLiteral("Il a été repéré la présence de termites (ou d'indices d'infestation) dans le ou les "
                               "bâtiments visités : %1 constat(s). Conformément à l'article L.126-4 du Code de la "
                               "construction et de l'habitation, une déclaration en mairie est obligatoire.")
                    .arg(out.indices);
    if (out.sansResultat > 0) out.texte += QStringLiteral(" ") + sansResultat(out.sansResultat) + '.';
  } else if (out.constats == out.sansResultat) {
    // Also reached with no findings at all, where both counts are 0; this keeps an empty survey
    // out of "absence" below.
    out.type = QStringLiteral("non_realise");
    out.texte = QString::fromUtf8(kTermitesNonRealise);
    if (out.sansResultat > 0)
      out.texte += QStringLiteral(" %1 élément(s) à examiner.").arg(out.sansResultat);
  } else if (out.sansResultat > 0) {
    out.type = QStringLiteral("incomplet");
    out.texte = sansResultat(out.sansResultat) +
                QStringLiteral(". Aucun indice d'infestation n'a été repéré sur les %1 élément(s) examiné(s) ; "
                               "l'absence ne peut être conclue pour les autres.")
                    .arg(out.constats - out.sansResultat);
  } else {
    out.type = QStringLiteral("absence");
    out.texte = QStringLiteral("Il n'a pas été repéré d'indice d'infestation de termites dans les bâtiments et "
                               "parties de bâtiments visités.");
  }
  // A survey not carried out has no finding to limit, so the rooms are not mentioned there.
  if (nonVisites > 0 && out.type != QLatin1String("non_realise")) out.texte = avecLocauxNonVisites(out.texte, nonVisites);
  return out;
}

}  // namespace survey_conclusion
