#pragma once

#include <QString>
#include <QStringList>

// The fixed vocabularies of a mission.
namespace mission_labels {

inline const QString kBrouillon = QStringLiteral("Brouillon");
inline const QString kPlanifiee = QStringLiteral("Planifiée");
inline const QString kEnCours = QStringLiteral("En cours");
inline const QString kTerminee = QStringLiteral("Terminée");
inline const QString kAnnulee = QStringLiteral("Annulée");

// Neither closed nor cancelled: work still to do.
inline bool isOpenStatut(const QString& statut) { return statut != kTerminee && statut != kAnnulee; }

// Statuses in the order the form offers them.
inline QStringList statuts() { return {kBrouillon, kPlanifiee, kEnCours, kTerminee, kAnnulee}; }

// Diagnostic types a property of a mission can carry, in the order the property
// selector offers them. Tariffs are matched on these exact texts.
inline QStringList diagnosticTypes() {
  return {"DPE",          "Amiante DAPP",        "Amiante RAAT", "Amiante DAAD", "Amiante DTA", "Plomb (CREP)",
          "Plomb Avant Travaux", "Électricité",  "Gaz",          "Termites",     "ERP",         "Assainissement",
          "Mesurage",     "Audit énergétique",   "HAP",          "Amiante Vente", "Autre"};
}

}  // namespace mission_labels
