#pragma once

#include <QString>

#include "shared/json.h"

// What one diagnostic adds to the Word data beside its own row; every list is
// made of rows keyed by their snake_case column names.
struct WordContextInputs {
  Json appareils = Json::array();            // gas appliances, each with its room as "localisation"
  Json appareilDefs = Json::array();         // gas appliance definitions: which answer of a check is an anomaly
  Json composants = Json::object();          // DPE: element name ("murs", …) -> rows
  Json constats = Json::array();             // termite findings
  Json elementsNonExamines = Json::array();  // termite elements not examined
  Json grid = Json::array();                 // gas or electricity grid: domains with "nom" and "controles"
  Json partiesNonVisitees = Json::array();   // termite parts not visited
  QString photosBaseDir;                     // the Documents folder, for the stored photo paths
  Json pieces = Json::array();               // measured rooms
  Json prelevements = Json::array();         // asbestos samples of the report
  Json uds = Json::array();                  // lead diagnostic units
  QStringList piecesDuBien;                  // rooms of the property description (lead, termites)
  QStringList piecesVisitees;                // termites: rooms of the property holding a finding
  Json zpsos = Json::array();                // asbestos zones of the report, each with its "liste"
};

// The data a Word template is filled with: one flat map from keys such as
// "mission.reference" or "gaz.conclusion" to display texts, plus "_loops" (loop
// name -> list of item maps) and, for termites, "_images" (maps with "path").
// The keys are what users' templates are written against: never rename one.
//
// type is "electricite", "gaz", "amiante", "crep" or "plomb", "termites",
// "mesurage" or "dpe"; any other type gets the common keys only. Reads no file
// and no database; the generation time comes from the application clock.
// Throws std::runtime_error (French message) when a number is stored as text
// or a control point or grid control is not an object.
Json buildWordContext(const Json& bien, const Json& client, const Json& diagnostiqueur, const Json& data,
                      const QString& type, const Json& mission, const WordContextInputs& inputs = {});
