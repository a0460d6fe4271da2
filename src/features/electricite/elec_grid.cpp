/*
 * Turns the JSON grid of electrical controls into domains and controls, and interprets a survey's
 * stored answers against it. Stored answers go through elecPointsLus, which first rewrites each
 * code to today's list and then settles which "O" answers count, since the measures are looked up
 * in the grid by today's codes. ElecCompensations then works from code and status pairs to tell
 * which measures are in place and which "N" answers remain anomalies. Titles and anomaly wordings
 * come from the grid first, with the tables of earlier codes as a fallback. The functions keep no
 * state between calls beyond constant tables, some built on first use.
 */
#include "features/electricite/elec_grid.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>

#include "features/shared/point_controle.h"

// The prefix is searched for anywhere in the name and only its first occurrence goes: with id
// "B1", "B1. Appareil" gives "Appareil". A name without it comes back whole.
QString ElecDomaine::shortNom() const {
  QString s = nom;
  const QString prefix = id + ". ";
  const int at = s.indexOf(prefix);
  if (at >= 0) s.remove(at, prefix.size());
  return s;
}

QStringList ElecDomaine::codes() const {
  QStringList out;
  for (const ElecControleDef& c : controles) out << c.code;
  return out;
}

// The domain id is passed along because isElecInformation falls back on it when a control's code
// is blank.
QStringList ElecDomaine::codesControle() const {
  QStringList out;
  for (const ElecControleDef& c : controles)
    if (!c.isMesureCompensatoire && !isElecInformation(c.code, id)) out << c.code;
  return out;
}

bool ElecDomaine::hasMesures() const {
  return std::any_of(controles.begin(), controles.end(), [](const ElecControleDef& c) { return c.isMesureCompensatoire; });
}

bool ElecDomaine::hasInformations() const {
  return std::any_of(controles.begin(), controles.end(),
                     [this](const ElecControleDef& c) { return isElecInformation(c.code, id); });
}

// Reading is all or nothing: a domain or control that is not an object throws, and no partial grid
// is returned. A domain whose "controles" is missing or not an array is still kept, with no
// controls.
ElecGrid parseElecGrid(const Json& domaines) {
  if (!domaines.is_array()) throw std::runtime_error("grille électricité illisible");
  ElecGrid grid;
  for (const Json& d : domaines) {
    if (!d.is_object()) throw std::runtime_error("domaine illisible");
    ElecDomaine domaine{json::getString(d, "id"), json::getString(d, "nom"), {}};
    auto it = d.find("controles");
    if (it != d.end() && it->is_array())
      for (const Json& c : *it) {
        if (!c.is_object()) throw std::runtime_error("contrôle illisible");
        ElecControleDef def;
        def.code = control_json::anyText(c, "code");
        def.titre = control_json::anyText(c, "titre");
        def.anomalie = control_json::anyText(c, "anomalie");
        // Compared as JSON values, so only a real true marks a measure; a 1 or a "true" string
        // reads as false instead of throwing.
        def.isMesureCompensatoire = c.value("isMesureCompensatoire", Json(false)) == Json(true);
        const auto compense = c.find("compense");
        // Without an array the list stays empty, and elecStatutsRetenus then never turns the
        // measure's unconfirmed "O" into "SO".
        if (compense != c.end() && compense->is_array())
          for (const Json& code : *compense) def.compense << json::textForm(code);
        domaine.controles.append(def);
      }
    grid.append(domaine);
  }
  return grid;
}

// The pointer is into the caller's grid: it is valid only while that grid lives unmodified, so
// don't pass a temporary and keep the result. Null when no domain has the id.
const ElecDomaine* findElecDomaine(const ElecGrid& grid, const QString& id) {
  for (const ElecDomaine& d : grid)
    if (d.id == id) return &d;
  return nullptr;
}

// The grid wins over the earlier list, and its first match is returned even when that title is
// empty. Getting the code itself back tells elecLibelleAnomalie that no title is known.
QString elecTitreDuPoint(const ElecGrid& grid, const QString& code) {
  for (const ElecDomaine& d : grid)
    for (const ElecControleDef& c : d.controles)
      if (c.code == code) return c.titre;
  const QString earlier = elecTitreHorsListe(code);
  return earlier.isEmpty() ? code : earlier;
}

namespace {
const ElecControleDef* findControle(const ElecGrid& grid, const QString& code) {
  for (const ElecDomaine& d : grid)
    for (const ElecControleDef& c : d.controles)
      if (c.code == code) return &c;
  return nullptr;
}
}  // namespace

QString elecLibelleAnomalie(const ElecGrid& grid, const QString& code, const QString& titre) {
  const ElecControleDef* c = findControle(grid, code);
  // Today's equivalent is tried only when the grid lacks the code itself. For example "B2.3.1 c",
  // if absent from the grid, takes the anomaly wording of "B2.3.1 i".
  if (const QString actuel = elecCodeActuel(code); !c && !actuel.isEmpty()) c = findControle(grid, actuel);
  if (c && !c->anomalie.isEmpty()) return c->anomalie;
  const QString connu = elecTitreDuPoint(grid, code);
  // The caller's title serves only when neither the grid nor the earlier list knows the code,
  // which shows as connu being the code unchanged.
  return PointControle::libelleNeutre(connu == code && !titre.isEmpty() ? titre : connu);
}

// Keys match exactly, spaces included. Those ending in "(liste précédente)" must be spelled as in
// kRelus and kRelusPremiereListe, which produce them; otherwise the title is lost and the bare
// code is shown.
QString elecTitreHorsListe(const QString& code) {
  static const QHash<QString, QString> titres{
      {"B1.1.a", "Présence d'un appareil général de commande et de protection"},
      {"B1.1.b", "Appareil général de commande et de protection accessible"},
      {"B2.1.a", "Présence d'un dispositif différentiel à l'origine de l'installation"},
      {"B2.1.b", "Sensibilité du dispositif différentiel adaptée à la résistance de terre"},
      {"B2.2.a", "Déclenchement du dispositif différentiel au bouton test"},
      {"B3.1.a", "Présence d'une prise de terre"},
      {"B3.1.b", "Présence d'un conducteur de terre"},
      {"B3.2.a", "Présence d'une liaison équipotentielle principale"},
      {"B3.3.a", "Tous les circuits comportent un conducteur de protection relié à la terre"},
      {"B3.3.mc", "Mesure compensatoire : circuits sans conducteur de protection protégés par un dispositif "
                  "différentiel 30 mA"},
      {"B4.1.a", "Chaque circuit est protégé contre les surintensités"},
      {"B4.1.b", "Calibre des protections adapté à la section des conducteurs"},
      {"B5.1.a", "Présence d'une liaison équipotentielle supplémentaire"},
      {"B5.1.mc", "Mesure compensatoire : circuits de la salle d'eau protégés par un dispositif différentiel 30 mA"},
      {"B5.1.b", "Continuité satisfaisante de la liaison équipotentielle supplémentaire"},
      {"B6.1.a", "Matériels électriques adaptés aux zones de la salle d'eau"},
      {"B7.1.a", "Absence de conducteurs nus ou de parties actives accessibles"},
      {"B7.1.b", "Enveloppes des matériels en bon état"},
      {"B8.1.a", "Absence de matériels électriques vétustes"},
      {"B8.1.b", "Absence de matériels électriques inadaptés à l'usage"},
      {"B9.1.a", "Aucun appareil des parties privatives n'est alimenté depuis les parties communes"},
      {"B10.1.a", "Installation de la piscine conforme aux règles particulières"},
      {"B11.1.a", "Ensemble de l'installation protégé par au moins un dispositif différentiel 30 mA"},
      {"B11.1.b", "Socles de prise de courant de type à obturateur"},
      {"B11.1.c", "Socles de prise de courant à puits"},
      // The previous list, under letters the standard gives other meanings.
      {"B2.3.1 c", "Déclenchement du dispositif différentiel par action sur son bouton test"},
      {"B2.3.1 d", "Déclenchement du dispositif différentiel à son seuil"},
      {"B4.3 d", "Calibre des protections adapté à la section des conducteurs de chaque circuit"},
      {"B4.3 e (liste précédente)", "Section des conducteurs d'alimentation du tableau adaptée au disjoncteur de "
                                    "branchement"},
      {"B4.3 f", "Courant assigné des interrupteurs différentiels adapté à l'installation"},
      // The previous list, under codes today's list words otherwise.
      {"B4.3 f2 (liste précédente)", "Section des conducteurs des canalisations alimentant plusieurs tableaux de "
                                     "répartition adaptée au courant de réglage du disjoncteur de branchement"},
      {"B8.3 e (liste précédente)", "Absence de conducteurs non isolés ou sous gaine de tissu apparents"},
  };
  return titres.value(code);
}

QString elecCodeActuel(const QString& earlierCode) {
  static const QHash<QString, QString> actuels{
      {"B2.3.1 c", "B2.3.1 i"}, {"B2.3.1 d", "B2.3.1 h"},       {"B4.3 d", "B4.3 e"},
      {"B4.3 e (liste précédente)", "B4.3 f1"}, {"B4.3 f", "B4.3 j1"},
  };
  return actuels.value(earlierCode);
}

namespace {

// One recoding: the code as the survey row holds it, and the code it is read under. The tables are
// searched in both directions, so each column must stay free of duplicates within a table.
struct CodeRelu {
  const char* stocke;
  const char* lu;
};
// The lists before kGrilleElec, as today's list reads their codes.
constexpr CodeRelu kRelus[] = {
    {"B3.3.2 a", "B3.3.1 d"}, {"B7.3 c", "B7.3 d"}, {"B7.3 d", "B7.3 e"},
    {"B7.3 e", "B8.3 e"},     {"B8.3 e", "B8.3 e (liste précédente)"},
    {"B4.3 f2", "B4.3 f2 (liste précédente)"},
};
// The first list's alone.
constexpr CodeRelu kRelusPremiereListe[] = {{"B4.3 e", "B4.3 e (liste précédente)"}};

// A code is translated once, never chained: "B7.3 e" becomes "B8.3 e" and stops there, although
// "B8.3 e" has an entry of its own. Applying the table twice would therefore change the meaning of
// an answer. An empty result means no entry.
template <size_t N>
QString relu(const CodeRelu (&table)[N], const QString& code, bool versStocke) {
  for (const CodeRelu& r : table)
    if (code == QString::fromUtf8(versStocke ? r.lu : r.stocke)) return QString::fromUtf8(versStocke ? r.stocke : r.lu);
  return {};
}

// An unnamed list tries the first list's table before the common one: "B4.3 e" gains the mark
// there, but stays "B4.3 e" under kGrilleElecPrecedente. Any other name than kGrilleElec, even an
// unknown one, is read through kRelus. Codes without an entry pass unchanged.
QString elecRelu(const QString& code, const QString& grille, bool versStocke) {
  if (grille == QLatin1String(kGrilleElec)) return code;
  if (grille.isEmpty())
    if (const QString r = relu(kRelusPremiereListe, code, versStocke); !r.isEmpty()) return r;
  const QString r = relu(kRelus, code, versStocke);
  return r.isEmpty() ? code : r;
}

}  // namespace

QString elecCodeLu(const QString& code, const QString& grille) { return elecRelu(code, grille, false); }

QString elecCodeStocke(const QString& code, const QString& grille) { return elecRelu(code, grille, true); }

// Codes are translated before anything is judged, so the codes put in nonConfirmes are the
// translated ones. With an unreadable grid no measure is recognised and an unconfirmed "O" on one
// stays, while B11 items are still found by their code.
QList<Json> elecPointsLus(const QList<Json>& stored, const QString& grille, const Json& grid,
                          QStringList* nonConfirmes) {
  QList<Json> points = PointControle::jsonCodesLus(stored, grille, elecCodeLu);
  QList<ElecReponse> reponses;
  for (const Json& p : points) {
    if (!p.is_object()) {
      // A blank entry keeps reponses aligned index by index with points; having no status, it is
      // never altered below.
      reponses.append(ElecReponse{});
      continue;
    }
    const QString statut = json::text(p, "statut");
    reponses.append({json::text(p, "code"), json::text(p, "domaine"),
                     statut.isEmpty() ? std::nullopt : std::optional(statut), pointConfirme(p)});
  }
  const ElecGrid domaines = elecGridOrEmpty(grid);
  const QList<std::optional<QString>> retenus = elecStatutsRetenus(domaines, reponses);
  for (qsizetype i = 0; i < points.size(); ++i) {
    // Points whose answer stands are left exactly as stored; only a changed status is written
    // back.
    if (retenus[i] == reponses[i].statut) continue;
    points[i]["statut"] = control_json::optToJson(retenus[i]);
    if (nonConfirmes) nonConfirmes->append(reponses[i].code);
  }
  return points;
}

namespace {

// Unlike findControle, passes over a control of the same code that is not a measure.
const ElecControleDef* mesureOf(const ElecGrid& grid, const QString& code) {
  for (const ElecDomaine& d : grid)
    for (const ElecControleDef& c : d.controles)
      if (c.isMesureCompensatoire && c.code == code) return &c;
  return nullptr;
}

}  // namespace

// Only "O" ever needs confirming: "N", "SO" and a missing answer are counted as given.
bool elecAConfirmer(const ElecReponse& reponse, bool mesure) {
  return reponse.statut == QLatin1String("O") && !reponse.confirme &&
         (mesure || isElecInformation(reponse.code, reponse.domaine));
}

bool elecAConfirmer(const ElecGrid& grid, const ElecReponse& reponse) {
  return elecAConfirmer(reponse, mesureOf(grid, reponse.code) != nullptr);
}

// Returns one status per answer, in the same order, which callers rely on to pair them by index.
// Say a measure with an unconfirmed "O" compensates two points: answered "O" and "SO", they make
// it "SO"; if one is "N" or unanswered, the measure reads as unanswered.
QList<std::optional<QString>> elecStatutsRetenus(const ElecGrid& grid, const QList<ElecReponse>& reponses) {
  QHash<QString, std::optional<QString>> statut;
  // Filled from all the answers first, so a measure may come before the points it compensates. It
  // holds the statuses as given, not as counted.
  for (const ElecReponse& r : reponses) statut.insert(r.code, r.statut);  // a later duplicate wins
  const auto sansAnomalie = [&statut](const QString& code) {
    const std::optional<QString> s = statut.value(code);
    return s == QLatin1String("O") || s == QLatin1String("SO");
  };
  QList<std::optional<QString>> out;
  for (const ElecReponse& r : reponses) {
    if (!elecAConfirmer(grid, r)) {
      out.append(r.statut);
      continue;
    }
    const ElecControleDef* mesure = mesureOf(grid, r.code);
    // The emptiness test matters because all_of is true on an empty list: a measure that names no
    // points would otherwise read "SO".
    const bool sansObjet = mesure && !mesure->compense.isEmpty() &&
                           std::all_of(mesure->compense.begin(), mesure->compense.end(), sansAnomalie);
    out.append(sansObjet ? std::optional<QString>(QStringLiteral("SO")) : std::nullopt);
  }
  return out;
}

// Works on a copy and changes only the status; the caller's list is untouched.
QList<PointControle> elecPointsRetenus(const ElecGrid& grid, const QList<PointControle>& points) {
  QList<ElecReponse> reponses;
  for (const PointControle& p : points) reponses.append({p.code, p.domaine, p.statut, p.confirme});
  const QList<std::optional<QString>> retenus = elecStatutsRetenus(grid, reponses);
  QList<PointControle> out = points;
  for (qsizetype i = 0; i < out.size(); ++i) out[i].statut = retenus[i];
  return out;
}

// The domain is used only when the code is blank. The character after "B11" must not be a digit:
// "B11 a1" and "B11" qualify, "B110" does not, and neither does "B1.1.a".
bool isElecInformation(const QString& code, const QString& domaine) {
  const QString c = code.trimmed().isEmpty() ? domaine.trimmed() : code.trimmed();
  return c.startsWith(QLatin1String("B11")) && (c.size() == 3 || !c.at(3).isDigit());
}

bool isElecAnomalie(const QString& code, const QString& domaine, const std::optional<QString>& statut) {
  return statut == QStringLiteral("N") && !isElecInformation(code, domaine);
}

namespace {
const QHash<QString, QString>& domaineColorNames() {
  static const QHash<QString, QString> colors{
      {"B1", "#2563EB"}, {"B2", "#7C3AED"}, {"B3", "#059669"},  {"B4", "#D97706"},
      {"B5", "#DC2626"}, {"B6", "#0891B2"}, {"B7", "#DB2777"},  {"B8", "#9333EA"},
      {"B9", "#65A30D"}, {"B10", "#0284C7"}, {"B11", "#64748B"},
  };
  return colors;
}
}  // namespace

// "B11 a3" excludes both "B11 a1" and "B11 a2", but those two may stand together.
const QList<std::pair<QString, QString>>& elecInformationsExclusives() {
  static const QList<std::pair<QString, QString>> pairs{
      {"B11 a1", "B11 a3"}, {"B11 a2", "B11 a3"}, {"B11 b1", "B11 b2"}, {"B11 c1", "B11 c2"}};
  return pairs;
}

// An unknown id gets the colour of B11. domaineColors() lists the table alone, so a fallback
// outside the table would be missing from it.
QColor domaineColor(const QString& domaineId) { return QColor(domaineColorNames().value(domaineId, "#64748B")); }

QList<QColor> domaineColors() {
  QList<QColor> colors;
  for (const QString& name : domaineColorNames()) colors << QColor(name);
  return colors;
}

// The failure is silent: callers see a grid without domains, the same as for an empty array.
ElecGrid elecGridOrEmpty(const Json& domaines) {
  try {
    return parseElecGrid(domaines);
  } catch (const std::exception&) {
    return {};
  }
}

// confirme is not known here, so any "O" puts a measure in place; pass statuses as counted by
// elecStatutsRetenus if unconfirmed ones must not. The statuses are gathered before the grid is
// walked, so the order of answers matters only between duplicates.
ElecCompensations ElecCompensations::of(const ElecGrid& grid, const QList<std::pair<QString, QString>>& answers) {
  ElecCompensations out;
  QHash<QString, QString> statut;
  for (const auto& [code, s] : answers) statut.insert(code, s);  // a later duplicate wins
  for (const ElecDomaine& d : grid)
    for (const ElecControleDef& c : d.controles) {
      if (!c.isMesureCompensatoire) continue;
      out.mesures_.insert(c.code);
      // Decided by the compensated points alone, before the measure's own answer is looked at: a
      // measure answered "N" or not at all can still be useful.
      for (const QString& code : c.compense)
        if (statut.value(code) == QLatin1String("N")) out.utiles_.insert(c.code);
      if (statut.value(c.code) != QLatin1String("O")) continue;
      // When several measures in place cover the same point, the first in grid order is the one
      // named.
      for (const QString& code : c.compense)
        if (!out.enPlace_.contains(code)) out.enPlace_.insert(code, c.code);
    }
  return out;
}

// Usefulness is tested before "O" and "N": a measure answered "O" whose points have no "N" prints
// "Sans objet", and "Mise en œuvre" once one of them is "N".
QString ElecCompensations::mesureLibelle(const QString& code, const QString& statut) const {
  if (!isMesure(code) || statut.isEmpty() || statut == QLatin1String("NV")) return {};
  if (statut == QLatin1String("SO") || !mesureUtile(code)) return QStringLiteral("Sans objet");
  if (statut == QLatin1String("O")) return QStringLiteral("Mise en œuvre");
  if (statut == QLatin1String("N")) return QStringLiteral("Non mise en œuvre");
  return {};
}

bool ElecCompensations::anomalie(const QString& code, const QString& domaine,
                                 const std::optional<QString>& statut) const {
  return isElecAnomalie(code, domaine, statut) && !mesures_.contains(code) && !enPlace_.contains(code);
}

// The order is significant, since elecDomaineModeleOf returns positions in this list. Each id from
// "B1" to "B11" appears in exactly one entry; a repeated id would resolve to the first.
const QList<ElecDomaineModele>& elecDomainesModele() {
  static const QList<ElecDomaineModele> all{
      {"1. Appareil général de commande et de protection et son accessibilité", {"B1"}},
      {"2. Dispositif de protection différentielle à l'origine de l'installation — Prise de terre et installation "
       "de mise à la terre",
       {"B2", "B3"}},
      {"3. Dispositif de protection contre les surintensités adapté à la section des conducteurs, sur chaque "
       "circuit",
       {"B4"}},
      {"4. Liaison équipotentielle et installation électrique adaptées aux conditions particulières des locaux "
       "contenant une douche ou une baignoire",
       {"B5", "B6"}},
      {"5. Matériels électriques présentant des risques de contacts directs avec des éléments sous tension — "
       "Protection mécanique des conducteurs",
       {"B7"}},
      {"6. Matériels électriques vétustes, inadaptés à l'usage", {"B8"}},
      {"Installations particulières : appareils d'utilisation situés dans des parties communes et alimentés depuis "
       "la partie privative ou inversement ; piscine privée ou bassin de fontaine",
       {"B9", "B10"}},
      {"Informations complémentaires", {"B11"}},
  };
  return all;
}

// Ids are compared whole, so "B1" does not match "B11". "B2" and "B3" both give 1, "B10" gives 6
// and "B11" gives 7. Check for -1 before indexing elecDomainesModele().
int elecDomaineModeleOf(const QString& domaineId) {
  const QList<ElecDomaineModele>& all = elecDomainesModele();
  for (int i = 0; i < all.size(); ++i)
    if (all[i].domaines.contains(domaineId)) return i;
  return -1;
}
