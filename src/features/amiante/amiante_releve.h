#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "features/amiante/amiante_repository.h"
#include "shared/json.h"

// One zone of similar works as every output states it, resolved once from its row and
// its samples.
struct ZoneAmiante {
  QString id;
  QString numero;       // as stored; its position on four digits when the row has none
  QString nom;          // the part or component as stored
  QString designation;  // the part or component, else the material when the row has none
  QString materiau;
  QString caracteristiques;
  QString localisation;  // as recorded, possibly empty
  QString decision;
  QString justification;
  ResultatZpso resultat = ResultatZpso::ouvert;
  // The samples whose analysis gave the result; none when the operator's decision did,
  // or while the zone has no result.
  QStringList analyses;
  QString liste;  // "A", "B" or "C"; empty when nothing says
  QString statutConservation;
  ConservationAmiante conservation;
  QStringList photos;
  int prelevements = 0;  // its live samples
  // Settled for the conclusions: each of its samples has its result, or, without any,
  // a decision is recorded.
  bool statuee = false;
};

// The asbestos survey as every output reads it: the home's cards and banner, the
// conclusions, the PDF, the Word data and the file's record.
struct AmianteReleve {
  QList<ZoneAmiante> zones;  // stored order
  int prelevements = 0;
  BilanAmiante bilan;
  bool presence() const { return bilan.positives > 0; }
  // "<numero> <nom>" of the zones not settled, in zone order.
  QStringList nonStatuees() const;
};

// From the survey's live zones and samples (samples matched to their zone on "zpso_id").
AmianteReleve amianteReleve(const QList<Json>& zones, const QList<Json>& prelevements);
AmianteReleve amianteReleve(const QList<QVariantMap>& zones, const QList<QVariantMap>& prelevements);
