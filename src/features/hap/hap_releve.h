#pragma once

#include <QList>
#include <QString>

#include "shared/json.h"

// The road-coating survey as every output reads it: the dashboard's counts, the report's
// summary, conclusion and signature date, and the printing warning. Cores are read with
// their layers, as the edit sheet shows them.
struct HapReleve {
  QList<Json> carottes;  // stored order
  int faites = 0;        // drilled ("Carotte faite")
  int amiante = 0;       // asbestos found
  int hap = 0;           // HAP at or above 50 mg/kg
  int sansResultat = 0;  // not found positive, some layer without a result yet

  enum class Conclusion { nonRealise, presence, absenceNonEtablie, absence };
  Conclusion conclusion = Conclusion::nonRealise;
  QString titre;  // "⚠️ Présence détectée", ...
  QString texte;  // the conclusion's sentence

  // The visit the signature states: the date the operator entered, else the appointment;
  // none while no core was taken (rows of earlier releases were dated when their screen
  // first opened), nor while the stored date waits for the operator's confirmation.
  QString dateVisite;
  // A stored date not stated because it waits for confirmation.
  QString dateAConfirmer;
};

// The visit dates a survey row holds: the entered one, whether it waits for confirmation,
// and the mission's appointment.
struct HapDates {
  QString visite;
  bool aConfirmer = false;
  QString rdv;
};

// The dates of a diag_hap row and of its mission row.
HapDates hapDates(const Json& row, const Json& mission);

// From the survey's cores (each with its layers) and its dates.
HapReleve hapReleve(const QList<Json>& carottes, const HapDates& dates = {});
// The same from its carottes_json as stored (text or list).
HapReleve hapReleve(const Json& carottesJson, const HapDates& dates = {});
