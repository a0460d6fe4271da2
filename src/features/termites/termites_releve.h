#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "features/shared/survey_conclusion.h"
#include "shared/json.h"

// One element examined as every output states it, resolved once from its row.
struct ConstatTermite {
  QString zone;  // "batiment", "abords" or "divers"
  QString piece;  // the room's name; empty outside the rooms
  QString element;
  QString materiau;
  QString localisation;
  QString commentaire;
  QString categorie;  // the category id of the termites in cause
  survey_conclusion::ResultatTermite resultat = survey_conclusion::ResultatTermite::aExaminer;
  QStringList indices;  // the signs observed, by name
  QStringList photos;   // as stored, relative to the Documents folder
};

// The termite survey as every output reads it: the findings, the parts and rooms not
// visited, and the conclusion over them.
struct TermitesReleve {
  QList<ConstatTermite> constats;  // stored order
  // The parts recorded not visited, then the property's rooms without any finding.
  QList<survey_conclusion::LocalNonVisite> nonVisites;
  int nonVisitesEnregistres = 0;
  survey_conclusion::ConclusionTermites conclusion;

  int photos() const;
  // The property's rooms without any finding nor a recorded reason.
  int sansMotif() const { return int(nonVisites.size()) - nonVisitesEnregistres; }
};

// From the findings (each with "piece_nom", its room's name), the parts recorded not
// visited (rows with "partie" and "justification"), the names of the property's rooms and
// of those holding a finding.
TermitesReleve termitesReleve(const QList<Json>& constats, const QList<Json>& partiesNonVisitees,
                              const QStringList& piecesDuBien, const QStringList& piecesVisitees);
