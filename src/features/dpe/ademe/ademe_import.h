#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

#include "shared/json.h"

class DpeRepository;

// A document that is no published DPE.
class AdemeImportError : public std::runtime_error {
 public:
  explicit AdemeImportError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct AdemeImportResult {
  QString summary;
};

// What a published DPE's XML gives the dossier, read and checked without it (on any thread).
struct AdemeImportPlan {
  struct Row {
    QString table;
    Json columns;
    // For a window or a door: the row of the plan of the wall it is in, whose id goes in mur_id.
    int wallRow = -1;
  };
  // The general row's columns; without a department or a climate zone the dossier's are kept.
  Json general;
  // Whether the document has a cooling section: its rows then replace the dossier's.
  bool replacesCooling = false;
  std::vector<Row> rows;
  QString summary;
};

// Reads a published DPE's XML into the rows it gives; raises on a document that is no published
// DPE or holds a value none has.
AdemeImportPlan planAdemeImport(const QString& xml);

// Writes them in one transaction of the dossier's connection. Run it on the thread that writes
// through that connection (the window's): a write of that thread made while another thread's
// transaction is open would join it, and go with it if it failed.
AdemeImportResult writeAdemeImport(const AdemeImportPlan& plan, DpeRepository& repository);

// Both on the calling thread: replaces the dossier's DPE components (walls, windows, doors,
// floors, ceilings, ventilations, heating, hot water, thermal bridges) with those of a published
// DPE's XML, updates the general data and the published results, and keeps the XML text. All or
// nothing: a failure leaves the dossier as it was. Air-conditioning rows are kept unless the
// document has a cooling section; renewable production rows are kept.
AdemeImportResult importAdemeXml(const QString& xml, DpeRepository& repository);
