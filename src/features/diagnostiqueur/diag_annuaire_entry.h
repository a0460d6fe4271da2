#pragma once

#include <QList>
#include <QString>

#include "features/diagnostiqueur/diag_annuaire_cert.h"

// One person of the public diagnostician directory, with every certificate
// listed under the same names and company.
struct DiagAnnuaireEntry {
  QString nom;
  QString prenom;
  QString raisonSociale;
  QString codePostal;
  QString ville;
  QString email;
  QList<DiagAnnuaireCert> certifications;
};
