#include "features/gaz/gaz_survey.h"

#include <QSet>

const QList<GazScope>& gazScopes() {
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

namespace {

template <class T>
const T* byCode(const QList<T>& items, const QString& code) {
  for (const T& item : items)
    if (item.code == code) return &item;
  return nullptr;
}

}  // namespace

QList<GazAnomalie> gazAnomalies(GazRepository& repo, const GazGrid& grid, const GazAppareilDefs& defs) {
  QList<GazAnomalie> out;
  const QList<PointControleGaz> points = repo.points();
  for (const GazSection& section : grid)
    for (const GazControleDef& c : section.controles) {
      const PointControleGaz* p = byCode(points, c.code);
      if (p && GazRepository::isAnomalieGaz(p->statut, c.sensAnomalie)) out.append({c.code, c.gravite, section.nom});
    }
  for (const QVariantMap& appareil : repo.appareils()) {
    const QString type = appareil.value("type_appareil").toString();
    const GazAppareilDef* def = findAppareilDef(defs, type);
    if (!def) continue;
    const QList<ControleAppareilGaz> checks = repo.controlesAppareil(appareil.value("id").toString());
    for (const GazSection& section : def->sections)
      for (const GazControleDef& c : section.controles) {
        const ControleAppareilGaz* check = byCode(checks, c.code);
        if (check && GazRepository::isAnomalieGaz(check->statut, c.sensAnomalie)) out.append({c.code, c.gravite, type});
      }
  }
  return out;
}

QString gazStatutConforme(const std::optional<QString>& sensAnomalie) {
  return sensAnomalie == QStringLiteral("O") ? QStringLiteral("N") : QStringLiteral("O");
}

GazAppareilProgress gazAppareilProgress(const GazAppareilDef* def, const QList<ControleAppareilGaz>& controles) {
  GazAppareilProgress p;
  if (def) p.total = def->controlCount();
  for (const ControleAppareilGaz& c : controles)
    if (c.statut) ++p.evaluated;
  p.status = p.evaluated == 0              ? QStringLiteral("Non vérifié")
             : p.evaluated < p.total ? QStringLiteral("Contrôle partiel")
                                           : QStringLiteral("Vérifié");
  if (def)
    for (const GazSection& section : def->sections)
      for (const GazControleDef& c : section.controles) {
        const ControleAppareilGaz* check = byCode(controles, c.code);
        if (check && GazRepository::isAnomalieGaz(check->statut, c.sensAnomalie)) ++p.anomalies;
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
