#include "features/gaz/gaz_legacy_controls.h"

#include <QHash>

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
    {"C.7.2", "Robinet ouvert sur une extrémité non raccordée", "32c", "O",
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
    {"D.3.1", "Chauffe-eau non raccordé installé dans une salle d'eau", "32c", "O",
     "Raccordement et évacuation des produits de combustion"},
    {"D.4.1", "Tuyau flexible ou tube souple dans sa période de validité", "A2", "N", "Alimentation"},
    {"D.4.2", "Raccordement par tube souple accessible sur toute sa longueur", "A1", "N", "Alimentation"},
};

}  // namespace

GazControleHorsListe gazControleHorsListe(const QString& code) {
  static const QHash<QString, const Earlier*> byCode = [] {
    QHash<QString, const Earlier*> h;
    for (const Earlier& e : kEarlier) h.insert(QString::fromUtf8(e.code), &e);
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
