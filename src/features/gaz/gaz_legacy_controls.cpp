#include "features/gaz/gaz_legacy_controls.h"

#include <QHash>

#include "features/shared/point_controle.h"

namespace {

struct Earlier {
  const char* code;
  const char* titre;
  const char* gravite;
  const char* sens;
  const char* section;
};

// The installation grid and appliance controls used until the full lists came in.
constexpr Earlier kEarlier[] = {
    {"C.1.1", "Matériau des tuyauteries fixes adapté au gaz distribué", "A1", "N", "C.1 - Tuyauteries fixes"},
    {"C.1.2", "Tuyauteries fixes correctement fixées et supportées", "A1", "N", "C.1 - Tuyauteries fixes"},
    {"C.1.3", "Tuyauterie en attente non obturée", "DGI", "O", "C.1 - Tuyauteries fixes"},
    {"C.2.1", "Assemblages réalisés par un procédé adapté au matériau", "A2", "N",
     "C.2 - Assemblages et espace annulaire"},
    {"C.2.2", "Tuyauterie protégée par un fourreau dans les traversées de parois", "A1", "N",
     "C.2 - Assemblages et espace annulaire"},
    {"C.2.3", "Corrosion visible sur la tuyauterie", "A1", "O", "C.2 - Assemblages et espace annulaire"},
    {"C.3.1", "Installation étanche au contrôle à l'eau savonneuse ou au détecteur", "DGI", "N",
     "C.3 - Étanchéité de l'installation"},
    {"C.3.2", "Odeur de gaz perçue dans les locaux", "DGI", "O", "C.3 - Étanchéité de l'installation"},
    {"C.4.1", "Organe de coupure générale présent et accessible", "A2", "N", "C.4 - Organe de coupure générale"},
    {"C.4.2", "Organe de coupure générale manœuvrable", "A1", "N", "C.4 - Organe de coupure générale"},
    {"C.7.1", "Chaque appareil est commandé par un robinet accessible", "A1", "N",
     "C.7 - Robinets de commande d'appareil (OCA)"},
    {"C.7.2", "Robinet ouvert sur une extrémité non raccordée", "DGI", "O",
     "C.7 - Robinets de commande d'appareil (OCA)"},
    {"C.5.1", "Détendeur adapté au récipient et au gaz distribué", "A1", "N", "C.5 - Détendeur GPL"},
    {"C.6.1", "Lyre ou tuyau flexible dans sa période de validité", "A2", "N", "C.6 - Lyre et tuyaux flexibles GPL"},
    {"C.8.1", "Robinet de commande GPL accessible et manœuvrable", "A1", "N", "C.8 - Robinet de commande GPL"},
    {"D.1.1", "Conduit de raccordement en bon état et étanche", "A2", "N",
     "Raccordement et évacuation des produits de combustion"},
    {"D.1.2", "Appareil raccordé à un conduit de fumée adapté", "A1", "N",
     "Raccordement et évacuation des produits de combustion"},
    {"D.2.1", "Taux de monoxyde de carbone supérieur au seuil", "DGI", "O", "Combustion et ventilation"},
    {"D.2.2", "Amenée d'air du local suffisante", "A1", "N", "Combustion et ventilation"},
    {"D.3.1", "Chauffe-eau non raccordé installé dans une salle d'eau", "DGI", "O",
     "Raccordement et évacuation des produits de combustion"},
    {"D.4.1", "Tuyau flexible ou tube souple dans sa période de validité", "A2", "N", "Alimentation"},
    {"D.4.2", "Raccordement par tube souple accessible sur toute sa longueur", "A1", "N", "Alimentation"},
};

// The previous list's controls whose code today's list no longer holds or holds with
// another meaning (marked), with today's code of the same meaning where there is one.
struct Precedent {
  Earlier control;
  const char* actuel;
  const char* scope;
};
constexpr Precedent kPrecedents[] = {
    {{"6b", "Raccords mécaniques visibles et accessibles", "A1", "N", "Assemblages"}, "", "tuyauterie"},
    {{"6c (liste précédente)", "Étanchéité des raccords assurée par un joint adapté", "A1", "N", "Assemblages"}, "",
     "tuyauterie"},
    {{"7a", "Fuite de gaz constatée sur l'installation", "DGI", "O", "Étanchéité de l'installation"}, "6b2",
     "organes_communs"},
    {{"7b", "Défilement du compteur constaté, tous les appareils étant à l'arrêt", "DGI", "O",
      "Étanchéité de l'installation"},
     "6b1", "organes_communs"},
    {{"8a", "Présence d'un organe de coupure générale de l'installation", "A2", "N",
      "Organes de coupure et robinets de commande"},
     "", "organes_communs"},
    {{"8b (liste précédente)", "Organe de coupure générale accessible et manœuvrable", "A1", "N",
      "Organes de coupure et robinets de commande"},
     "", "organes_communs"},
    // An open end not plugged is an A2 anomaly of the standard (today's 8b).
    {{"8c (liste précédente)", "Extrémités de tuyauterie et robinets en attente obturés", "A2", "N",
      "Organes de coupure et robinets de commande"},
     "8b", "organes_communs"},
    {{"9", "Présence d'un robinet de commande pour chaque appareil", "A1", "N",
      "Organes de coupure et robinets de commande"},
     "8a1", "organes_communs"},
    {{"10", "Robinets de commande accessibles", "A1", "N", "Organes de coupure et robinets de commande"}, "8a2",
     "organes_communs"},
};

// The earliest list's codes, by section.
QString scopeOfEarliest(const QString& code) {
  if (code.startsWith(QLatin1String("C.1")) || code.startsWith(QLatin1String("C.2"))) return QStringLiteral("tuyauterie");
  if (code.startsWith(QLatin1String("C.5")) || code.startsWith(QLatin1String("C.6")) ||
      code.startsWith(QLatin1String("C.8")))
    return QStringLiteral("gpl_1ere_detente");
  if (code.startsWith(QLatin1String("C."))) return QStringLiteral("organes_communs");
  return {};
}

const Precedent* precedent(const QString& code) {
  for (const Precedent& p : kPrecedents)
    if (code == QString::fromUtf8(p.control.code)) return &p;
  return nullptr;
}

}  // namespace

QString gazCodeActuel(const QString& earlierCode) {
  const Precedent* p = precedent(earlierCode);
  return p ? QString::fromUtf8(p->actuel) : QString();
}

QString gazScopeActuel(const QString& earlierCode) {
  const Precedent* p = precedent(earlierCode);
  return p ? QString::fromUtf8(p->scope) : scopeOfEarliest(earlierCode);
}

QString gazCodeLu(const QString& code, const QString& grille) {
  if (!grille.isEmpty()) return code;
  const QString marked = code + QString::fromUtf8(kMarqueListePrecedente);
  return precedent(marked) ? marked : code;
}

QString gazCodeStocke(const QString& code, const QString& grille) {
  const QString mark = QString::fromUtf8(kMarqueListePrecedente);
  if (!grille.isEmpty() || !code.endsWith(mark) || !precedent(code)) return code;
  return code.chopped(mark.size());
}

QString gazCodeAppareilLu(const QString& code, const QString& typeAppareil) {
  static const QStringList chaudieresRaccordees{QStringLiteral("Chaudière"),
                                                QStringLiteral("Chaudière raccordée à une VMC gaz")};
  return code == QLatin1String("17") && chaudieresRaccordees.contains(typeAppareil) ? QStringLiteral("18b") : code;
}

QList<Json> gazControlesAppareilLus(const QList<Json>& stored, const QString& typeAppareil) {
  QList<Json> out = stored;
  for (Json& check : out)
    if (check.is_object())
      if (const QString code = json::text(check, "code"), lu = gazCodeAppareilLu(code, typeAppareil); lu != code)
        check["code"] = json::str(lu);
  return out;
}

QList<Json> gazPointsLus(const QList<Json>& stored, const QString& grille) {
  return PointControle::jsonCodesLus(stored, grille, gazCodeLu);
}

GazControleHorsListe gazControleHorsListe(const QString& code) {
  static const QHash<QString, const Earlier*> byCode = [] {
    QHash<QString, const Earlier*> h;
    for (const Earlier& e : kEarlier) h.insert(QString::fromUtf8(e.code), &e);
    for (const Precedent& p : kPrecedents) h.insert(QString::fromUtf8(p.control.code), &p.control);
    return h;
  }();
  GazControleHorsListe out;
  out.def.code = code;
  if (const Earlier* e = byCode.value(code)) {
    out.def.titre = QString::fromUtf8(e->titre);
    out.def.gravite = QString::fromUtf8(e->gravite);
    out.def.sensAnomalie = QString::fromUtf8(e->sens);
    out.section = QString::fromUtf8(e->section);
  } else {
    out.def.titre = code;
    out.def.sensAnomalie = QStringLiteral("N");
  }
  return out;
}
