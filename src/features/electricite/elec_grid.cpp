#include "features/electricite/elec_grid.h"

#include <QHash>

#include <stdexcept>

#include "features/shared/point_controle.h"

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
        def.isMesureCompensatoire = c.value("isMesureCompensatoire", Json(false)) == Json(true);
        domaine.controles.append(def);
      }
    grid.append(domaine);
  }
  return grid;
}

const ElecDomaine* findElecDomaine(const ElecGrid& grid, const QString& id) {
  for (const ElecDomaine& d : grid)
    if (d.id == id) return &d;
  return nullptr;
}

QString elecTitreDuPoint(const ElecGrid& grid, const QString& code) {
  for (const ElecDomaine& d : grid)
    for (const ElecControleDef& c : d.controles)
      if (c.code == code) return c.titre;
  return code;
}

QColor domaineColor(const QString& domaineId) {
  static const QHash<QString, QString> colors{
      {"B1", "#2563EB"}, {"B2", "#7C3AED"}, {"B3", "#059669"},  {"B4", "#D97706"},
      {"B5", "#DC2626"}, {"B6", "#0891B2"}, {"B7", "#DB2777"},  {"B8", "#9333EA"},
      {"B9", "#65A30D"}, {"B10", "#0284C7"}, {"B11", "#64748B"},
  };
  return QColor(colors.value(domaineId, "#64748B"));
}
