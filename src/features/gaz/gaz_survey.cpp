/*
 * Reads the answers of a gas survey against today's control lists and the earlier ones, and turns
 * them into anomalies, progress counts and the record used by the reports. Typed rows from
 * GazRepository, read on the spot or kept in GazSurveyState, feed gazAnomalies(),
 * gazReponsesAnterieures() and the progress functions. gazReleve() works on JSON instead and
 * indexes the controls itself. Both paths leave the verdict to GazRepository::isAnomalieGaz(),
 * given the answer and the control's sensAnomalie. gazScopeProgress() needs the anomalies already
 * listed, so gazAnomalies() comes before it. Only gazReprendreSousCodeActuel() writes to the
 * repository.
 */
#include "features/gaz/gaz_survey.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

#include "data/db/sqlite_db.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/shared/point_controle.h"
#include "features/shared/survey_conclusion.h"
#include "shared/text_format.h"

const QList<GazScope>& gazScopes() {
  // Built once and kept until the program ends, which is why findGazScope() may hand out pointers
  // into it.
  static const QList<GazScope> scopes{
      {"tuyauterie", "Tuyauterie", "Matériaux, assemblages, espace annulaire (C.1, C.2)", QColor("#0891B2")},
      {"organes_communs", "Organes communs", "Étanchéité, organe de coupure, OCA (C.3, C.4, C.7)", QColor("#7C3AED")},
      {"gpl_1ere_detente", "GPL – 1ère détente", "Détendeur, lyre, OCA GPL (C.5, C.6, C.8)", QColor("#F59E0B")},
  };
  return scopes;
}

const GazScope* findGazScope(const QString& id) {
  for (const GazScope& s : gazScopes())
    if (s.id == id) return &s;
  return nullptr;
}

bool isGazGpl(const QString& typeGaz) { return typeGaz == QLatin1String("gpl"); }

// The id is compared as text, so it must stay the same here, in gazScopes() and in the scope of
// the grid's sections. Without GPL, "tuyauterie" is shown and "gpl_1ere_detente" is not.
bool isScopeShown(const QString& scopeId, bool gpl) { return gpl || scopeId != QLatin1String("gpl_1ere_detente"); }

namespace {

// Linear search where the first item with the code wins. The pointer goes into the caller's list
// and holds only while that list is neither changed nor destroyed; null means there is no such
// item.
template <class T>
const T* byCode(const QList<T>& items, const QString& code) {
  for (const T& item : items)
    if (item.code == code) return &item;
  return nullptr;
}

// Answers whose code the definition's sections do not hold, read against the earlier
// lists: an anomaly there stays one.
template <class T>
void addAnomaliesHorsListe(const QList<T>& answers, const QList<GazSection>& sections, const QString* source,
                           QList<GazAnomalie>& out) {
  // Codes of the current sections are left out below because the callers have already read them
  // control by control; without this set their anomalies would be listed twice.
  QSet<QString> known;
  for (const GazSection& section : sections)
    for (const GazControleDef& c : section.controles) known.insert(c.code);
  for (const T& answer : answers) {
    if (known.contains(answer.code)) continue;
    const GazControleHorsListe hors = gazControleHorsListe(answer.code);
    // A null source means an installation point, which is filed under the earlier list's section.
    // An appliance passes its type, so its anomaly is filed like its other ones.
    if (GazRepository::isAnomalieGaz(answer.statut, hors.def.sensAnomalie))
      out.append({answer.code, hors.def.gravite, source ? *source : hors.section});
  }
}

}  // namespace

namespace {

// The live appliances with their checks, as the repository reads them.
QList<GazAppareilLu> appareilsLus(GazRepository& repo) {
  QList<GazAppareilLu> out;
  for (const auto& [rowid, row] : repo.appareilRows()) out.append({rowid, row, GazRepository::controlesOf(row)});
  return out;
}

}  // namespace

QList<GazAnomalie> gazAnomalies(GazRepository& repo, const GazGrid& grid, const GazAppareilDefs& defs) {
  // Reads the repository afresh. A caller that already holds the rows, as GazSurveyState does, can
  // use the other overload and spare the reads.
  return gazAnomalies(repo.points(), appareilsLus(repo), grid, defs);
}

QList<GazAnomalie> gazAnomalies(const QList<PointControleGaz>& points, const QList<GazAppareilLu>& appareils,
                                const GazGrid& grid, const GazAppareilDefs& defs) {
  QList<GazAnomalie> out;
  for (const GazSection& section : grid)
    for (const GazControleDef& c : section.controles) {
      // The walk follows the grid and not the stored points, so the result is in grid order
      // whatever order the answers were saved in. A control with no stored point gives null and is
      // passed over.
      const PointControleGaz* p = byCode(points, c.code);
      if (p && GazRepository::isAnomalieGaz(p->statut, c.sensAnomalie)) out.append({c.code, c.gravite, section.nom});
    }
  addAnomaliesHorsListe(points, grid, nullptr, out);
  for (const GazAppareilLu& appareil : appareils) {
    const QString type = appareil.row.value("type_appareil").toString();
    const GazAppareilDef* def = findAppareilDef(defs, type);
    // With no definition there is no list to compare with, so the appliance gives no anomaly at
    // all, not even through the earlier lists.
    if (!def) continue;
    const QList<ControleAppareilGaz>& checks = appareil.controles;
    for (const GazSection& section : def->sections)
      for (const GazControleDef& c : section.controles) {
        const ControleAppareilGaz* check = byCode(checks, c.code);
        if (check && GazRepository::isAnomalieGaz(check->statut, c.sensAnomalie)) out.append({c.code, c.gravite, type});
      }
    addAnomaliesHorsListe(checks, def->sections, &type, out);
  }
  return out;
}

void GazSurveyState::readDiag(GazRepository& repo) {
  // The points are taken from the row just read, so diag_ and points_ come from the same read and
  // must be replaced together.
  diag_ = repo.diag();
  points_ = repo.pointsOf(diag_);
}

void GazSurveyState::read(GazRepository& repo) {
  readDiag(repo);
  appareils_ = appareilsLus(repo);
}

bool GazSurveyState::follow(GazRepository& repo, const TableChanges& changes) {
  const QString table = QString::fromLatin1(GazRepository::kAppareilsTable);
  const QHash<qint64, RowEvent>* rowids = changes.touches(table) ? changes.rowidsOf(table) : nullptr;
  // Leaves before anything is changed, so the state is still the old one when the caller falls
  // back on read(). More than 64 rows at once are also left to a full read.
  if (changes.touches(table) && (!rowids || rowids->size() > 64)) return false;
  if (changes.touches(QString::fromLatin1(GazRepository::kDiagTable))) readDiag(repo);
  // No appliance was written: the survey's row, if touched, has been read again above and the
  // appliances kept stay as they are.
  if (!rowids) return true;
  const QList<qint64> ids = rowids->keys();
  // The named rows are all taken out first, then put back from what the repository returns. A row
  // it no longer returns therefore disappears, and an edited one cannot remain at its old place.
  appareils_.removeIf([&](const GazAppareilLu& a) { return rowids->contains(a.rowid); });
  // The stored order: oldest write first, then by rowid.
  const auto before = [](const GazAppareilLu& a, const GazAppareilLu& b) {
    const QString atA = a.row.value("updated_at").toString(), atB = b.row.value("updated_at").toString();
    // The rowid settles equal times, so the order is total. With rows 7 and 9 written at the same
    // time, 7 comes before 9.
    return atA != atB ? atA < atB : a.rowid < b.rowid;
  };
  for (const auto& [rowid, row] : repo.appareilRows(&ids)) {
    GazAppareilLu lu{rowid, row, GazRepository::controlesOf(row)};
    // The binary search relies on appareils_ being sorted by this same rule already. If the
    // repository's order changes, before() must change with it, or rows land in the wrong place.
    appareils_.insert(std::upper_bound(appareils_.begin(), appareils_.end(), lu, before) - appareils_.begin(), lu);
  }
  return true;
}

namespace {

template <class T>
void addReponsesAnterieures(const QList<T>& answers, const QList<GazSection>& sections, const QString* type,
                            const QString& appareilId, QList<GazReponseAnterieure>& out) {
  QSet<QString> known;
  for (const GazSection& section : sections)
    for (const GazControleDef& c : section.controles) known.insert(c.code);
  for (const T& answer : answers) {
    // Unlike the anomaly list, this one keeps compliant answers too: what counts is that there is
    // an answer and that its code is outside the current sections.
    if (!answer.statut || known.contains(answer.code)) continue;
    const GazControleHorsListe hors = gazControleHorsListe(answer.code);
    // A non-null type marks an appliance check. It takes the type as source and gets no scope,
    // since scopes belong to the installation.
    out.append({answer.code, hors.def.titre, hors.def.gravite, *answer.statut,
                GazRepository::isAnomalieGaz(answer.statut, hors.def.sensAnomalie),
                type ? *type : hors.section, gazCodeActuel(answer.code),
                type ? QString() : gazScopeActuel(answer.code), appareilId});
  }
}

}  // namespace

QList<GazReponseAnterieure> gazReponsesAnterieures(GazRepository& repo, const GazGrid& grid,
                                                   const GazAppareilDefs& defs) {
  return gazReponsesAnterieures(repo.points(), appareilsLus(repo), grid, defs);
}

QList<GazReponseAnterieure> gazReponsesAnterieures(const QList<PointControleGaz>& points,
                                                   const QList<GazAppareilLu>& appareils, const GazGrid& grid,
                                                   const GazAppareilDefs& defs) {
  QList<GazReponseAnterieure> out;
  addReponsesAnterieures(points, grid, nullptr, {}, out);
  for (const GazAppareilLu& appareil : appareils) {
    const QString type = appareil.row.value("type_appareil").toString();
    const GazAppareilDef* def = findAppareilDef(defs, type);
    if (!def) continue;
    addReponsesAnterieures(appareil.controles, def->sections, &type, appareil.row.value("id").toString(), out);
  }
  return out;
}

bool gazReprendreSousCodeActuel(GazRepository& repo, const GazGrid& grid, const GazReponseAnterieure& earlier) {
  // Refuses an answer with no current code of the same meaning, and appliance checks, because the
  // code below edits the installation's points only.
  if (earlier.actuel.isEmpty() || !earlier.appareilId.isEmpty()) return false;
  for (const GazSection& section : grid)
    for (const GazControleDef& c : section.controles) {
      if (c.code != earlier.actuel) continue;
      // Works on a copy of the points that is saved only once reprendre() has succeeded; on
      // failure the repository is left untouched.
      QList<PointControleGaz> points = repo.points();
      // The earlier control and today's may treat opposite letters as the anomaly, so the meaning
      // is passed along with the letter. A control that names no anomaly answer is handled as if
      // it were "N".
      const std::optional<QString> statut = PointControle::statutReporte(
          earlier.statut.isEmpty() ? std::nullopt : std::optional(earlier.statut), earlier.anomalie,
          c.sensAnomalie.value_or(QStringLiteral("N")));
      if (!PointControle::reprendre(points, earlier.code, c.code, section.id, statut)) return false;
      repo.savePoints(points);
      return true;
    }
  return false;
}

QString gazStatutConforme(const std::optional<QString>& sensAnomalie) {
  // A control without an anomaly answer is treated like one whose anomaly is "N": both get "O".
  // Only "O" as the anomaly gives "N".
  return sensAnomalie == QStringLiteral("O") ? QStringLiteral("N") : QStringLiteral("O");
}

GazAppareilProgress gazAppareilProgress(const GazAppareilDef* def, const QList<ControleAppareilGaz>& controles) {
  GazAppareilProgress p;
  if (def) p.total = def->controlCount();
  for (const ControleAppareilGaz& c : controles)
    if (c.statut) ++p.evaluated;
  // With 12 controls, 0 answers give "Non vérifié", 5 give "Contrôle partiel" and 12 give
  // "Vérifié". The zero case is tested first, so an appliance with no answer is never shown as
  // verified, even when total is 0.
  p.status = p.evaluated == 0              ? QStringLiteral("Non vérifié")
             : p.evaluated < p.total ? QStringLiteral("Contrôle partiel")
                                           : QStringLiteral("Vérifié");
  if (def) {
    for (const GazSection& section : def->sections)
      for (const GazControleDef& c : section.controles) {
        const ControleAppareilGaz* check = byCode(controles, c.code);
        if (check && GazRepository::isAnomalieGaz(check->statut, c.sensAnomalie)) ++p.anomalies;
      }
    // Anomalies under earlier codes are added so that this count agrees with what gazAnomalies()
    // lists for the same appliance.
    QList<GazAnomalie> horsListe;
    addAnomaliesHorsListe(controles, def->sections, &def->type, horsListe);
    p.anomalies += horsListe.size();
  }
  return p;
}

GazScopeProgress gazScopeProgress(const QString& scopeId, const GazGrid& grid, const QList<PointControleGaz>& points,
                                  const QList<GazAnomalie>& anomalies) {
  GazScopeProgress p;
  QSet<QString> codes;
  QSet<QString> noms;
  for (const GazSection& section : grid) {
    if (section.scope != scopeId) continue;
    // Answers are matched by code but anomalies by section name, because GazAnomalie holds no
    // scope. The names must therefore be the very ones gazAnomalies() put in source.
    noms.insert(section.nom);
    for (const GazControleDef& c : section.controles) {
      codes.insert(c.code);
      ++p.total;
    }
  }
  for (const PointControleGaz& point : points)
    if (point.statut && codes.contains(point.code)) ++p.evaluated;
  for (const GazAnomalie& a : anomalies)
    if (noms.contains(a.source)) ++p.anomalies;
  return p;
}

namespace {

struct GazControlInfo {
  QString titre;
  QString libelleAnomalie;
  QString gravite;
  QString section;
  std::optional<QString> sens;
};
using GazControlIndex = QHash<QString, GazControlInfo>;

bool hasValue(const Json& map, const char* key) {
  // A JSON null counts as absent. The tests must stay in this order: at() throws on a key that is
  // not there.
  return map.is_object() && map.contains(key) && !map.at(key).is_null();
}

// The grid keeps the severity under "type" and the appliance definitions under "gravite", hence
// the key passed in. When a code comes twice, the later entry replaces the earlier one.
void indexControls(GazControlIndex& index, const Json& controls, const char* severityKey, const QString& section) {
  if (!controls.is_array()) return;
  for (const Json& c : controls) {
    if (!c.is_object()) continue;
    std::optional<QString> sens;
    if (hasValue(c, "sens_anomalie")) sens = json::text(c, "sens_anomalie");
    index.insert(json::text(c, "code"),
                 {json::text(c, "titre"), json::text(c, "anomalie"), json::text(c, severityKey), section, sens});
  }
}

// Gives a JSON null when the key is absent or the map is no object, so callers need only test
// is_array() on the result.
Json member(const Json& map, const char* key) { return hasValue(map, key) ? map.at(key) : Json(); }

// A JSON text (or an already decoded list) as its objects; anything else gives none.
QList<Json> objectsOf(const Json& value) {
  const Json decoded = value.is_string() ? json::tryParse(json::qstr(value.get<std::string>())) : value;
  QList<Json> out;
  if (decoded.is_discarded() || !decoded.is_array()) return out;
  for (const Json& e : decoded)
    if (e.is_object()) out << e;
  return out;
}

// A code the index lacks is read against the earlier lists (horsListe), as the
// dashboard reads it; the checks of an appliance without a definition are not.
GazCheck checkAgainst(const Json& point, const GazControlIndex& index, bool horsListe) {
  GazCheck c{point, json::text(point, "code"), {}, {}, {}, {}, false};
  const auto it = index.constFind(c.code);
  std::optional<QString> sens;
  if (it != index.constEnd()) {
    c.titre = it->titre;
    c.libelleAnomalie = it->libelleAnomalie;
    c.gravite = it->gravite;
    c.section = it->section;
    sens = it->sens;
  } else if (horsListe) {
    const GazControleHorsListe hors = gazControleHorsListe(c.code);
    c.titre = hors.def.titre;
    c.gravite = hors.def.gravite.value_or(QString());
    c.section = hors.section;
    sens = hors.def.sensAnomalie;
    // An earlier code of today's meaning is worded as today's control; its class stays.
    const QString actuel = gazCodeActuel(c.code);
    // If the index lacks that code too, value() gives an empty entry and the neutral wording below
    // takes over.
    if (!actuel.isEmpty()) c.libelleAnomalie = index.value(actuel).libelleAnomalie;
  } else {
    c.titre = c.code;
  }
  if (c.libelleAnomalie.isEmpty()) c.libelleAnomalie = PointControle::libelleNeutre(c.titre);
  // A point may carry its own control's answer and severity.
  if (hasValue(point, "sens_anomalie")) sens = json::text(point, "sens_anomalie");
  // The point's own severity wins only when it is not empty; a blank one must not wipe out the
  // control's.
  if (!json::text(point, "gravite").isEmpty()) c.gravite = json::text(point, "gravite");
  std::optional<QString> statut;
  if (hasValue(point, "statut")) statut = json::text(point, "statut");
  c.anomalie = GazRepository::isAnomalieGaz(statut, sens);
  return c;
}

// The controls of the sections shown with no answer among the points or checks; source
// names where they are (empty: the section's nom).
int unansweredIn(const Json& sections, const QList<Json>& answers, const std::function<bool(const Json&)>& shown,
                 const QString& source, QList<GazReleve::SansReponse>& out) {
  QSet<QString> answered;
  for (const Json& a : answers)
    if (survey_conclusion::pointRepondu(a)) answered.insert(json::text(a, "code"));
  // A control listed in two sections is asked once and so counted once. Only codes added to out
  // enter this set, so its size is the number added by this call.
  QSet<QString> seen;
  if (sections.is_array())
    for (const Json& s : sections) {
      const Json controls = member(s, "controles");
      if (!s.is_object() || !shown(s) || !controls.is_array()) continue;
      for (const Json& c : controls) {
        const QString code = json::text(c, "code");
        if (code.isEmpty() || answered.contains(code) || seen.contains(code)) continue;
        seen.insert(code);
        out.append({code, json::text(c, "titre"), source.isEmpty() ? json::text(s, "nom") : source});
      }
    }
  return int(seen.size());
}

}  // namespace

QList<const GazCheck*> GazReleve::allAnomalies() const {
  // The pointers lead into this GazReleve's own lists: they end with it, and adding checks may
  // move what they point to.
  QList<const GazCheck*> out;
  for (const GazCheck& c : points)
    if (c.anomalie) out << &c;
  for (const QList<GazCheck>& checks : appareils)
    for (const GazCheck& c : checks)
      if (c.anomalie) out << &c;
  return out;
}

GazReleve gazReleve(const QList<Json>& points, const QList<Json>& appareils, const Json& grid,
                    const Json& appareilDefinitions, bool gpl) {
  GazControlIndex gridIndex;
  if (grid.is_array())
    for (const Json& s : grid)
      if (s.is_object()) indexControls(gridIndex, member(s, "controles"), "type", json::text(s, "nom"));

  GazReleve r;
  const auto count = [&r](const GazCheck& c) {
    if (survey_conclusion::pointVerifie(c.point)) r.realise = true;
    if (!c.anomalie) return;
    // An anomaly with another severity, or none, enters none of the four counts though it is in
    // anomalies(). The four may thus add up to less than the total.
    if (c.gravite == QLatin1String("DGI")) ++r.dgi;
    else if (c.gravite == QLatin1String("32c")) ++r.c32;
    else if (c.gravite == QLatin1String("A2")) ++r.a2;
    else if (c.gravite == QLatin1String("A1")) ++r.a1;
  };
  for (const Json& p : points) {
    r.points << checkAgainst(p, gridIndex, true);
    // The reference holds only until the next point is appended, which happens on the next turn of
    // the loop.
    const GazCheck& c = r.points.last();
    // Checked: found with or without an anomaly; "sans objet" is no check.
    if (const QString statut = json::text(p, "statut"); statut == QLatin1String("O") || statut == QLatin1String("N"))
      ++r.pointsRenseignes;
    if (c.anomalie) ++r.installationAnomalies;
    count(c);
  }
  r.sansReponse = unansweredIn(
      grid, points, [gpl](const Json& s) { return isScopeShown(json::text(s, "scope"), gpl); }, {},
      r.sansReponseListe);
  for (const Json& a : appareils) {
    // The index is made anew for each appliance, so a code used by two types is read with its own
    // type's title and severity.
    GazControlIndex own;
    bool defined = false;
    const QList<Json> answers = gazControlesAppareilLus(objectsOf(member(a, "controles_json")), json::text(a, "type_appareil"));
    if (appareilDefinitions.is_array())
      for (const Json& d : appareilDefinitions) {
        if (!d.is_object() || json::text(d, "type") != json::text(a, "type_appareil")) continue;
        defined = true;
        // Top-level controls go in before those of the sections, so a code present in both ends up
        // with the section's entry.
        indexControls(own, member(d, "controles"), "gravite", {});
        const Json sections = member(d, "sections");
        if (sections.is_array())
          for (const Json& s : sections)
            if (s.is_object()) indexControls(own, member(s, "controles"), "gravite", {});
        // The control screen shows the sections' controls only.
        r.sansReponse += unansweredIn(
            sections, answers, [](const Json&) { return true; }, json::text(a, "type_appareil"), r.sansReponseListe);
        // The first definition of the type is the one used; going on to a second would count its
        // unanswered controls as well.
        break;
      }
    QList<GazCheck> checks;
    for (const Json& c : answers) {
      checks << checkAgainst(c, own, defined);
      if (checks.last().anomalie) ++r.appareilAnomalies;
      count(checks.last());
    }
    // Added even when empty, so that the list at position i belongs to the i-th appliance passed
    // in.
    r.appareils << checks;
  }
  return r;
}

QString gazPuissance(const Json& appareil) {
  if (!appareil.is_object() || !appareil.contains("puissance_kw")) return {};
  const Json& kw = appareil.at("puissance_kw");
  // A number gets at most the short French form, as 24.5 gives "24,5"; a text is only trimmed, so
  // what the operator typed is kept.
  if (kw.is_number()) return text_format::frenchShort(kw.get<double>(), 2);
  return json::text(appareil, "puissance_kw").trimmed();
}
