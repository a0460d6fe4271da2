#pragma once

#include <QString>

#include <stdexcept>

class DpeRepository;

// A document that is no published DPE.
class AdemeImportError : public std::runtime_error {
 public:
  explicit AdemeImportError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct AdemeImportResult {
  QString summary;
};

// Replaces the dossier's DPE components (walls, windows, doors, floors, ceilings, ventilations,
// heating, hot water, thermal bridges) with those of a published DPE's XML, updates the general
// data and the published results, and keeps the XML text. All or nothing: a failure leaves the
// dossier as it was. Air-conditioning and renewable production rows are kept.
AdemeImportResult importAdemeXml(const QString& xml, DpeRepository& repository);
