#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "features/rapports/report_generation.h"
#include "features/rapports/templates/template_type.h"
#include "shared/json.h"

// A Word report ready to be filled: its data, its template and the base of its label.
struct WordReportSource {
  Json context;
  TemplateType type;
  QString labelBase;
};

// The Word data of one diagnostic ("electricite" with the order's template when
// electriciteArrete); nothing for a key without a Word template. Throws
// MissingReportData when its survey has no row, the data's own error when a row
// cannot be read.
std::optional<WordReportSource> buildWordReportSource(const QString& key, bool electriciteArrete,
                                                      const ReportInputs& in);

// The asbestos zones (each with the list the survey model gives it) and samples of a
// survey row: all of them, as the PDF report has them.
struct AmianteWordLists {
  Json zpsos = Json::array();
  Json prelevements = Json::array();
};
AmianteWordLists amianteWordLists(const Json& diagAmiante, SqliteDb& dossier);

// "Rapport_Gaz (PDF)" for "Rapport_Gaz (Word)".
QString pdfLabelOf(const QString& wordLabel);
// A PDF record made from a Word report: it appends nothing.
bool isConvertedWordLabel(const QString& label);

// One Word report written into the mission's reports folder and recorded; written is
// false and message says why when it was not.
struct WordOutcome {
  bool written = false;
  QString message;
  std::optional<QString> file;
};
WordOutcome generateWordReport(ProviderScope& scope, const QString& missionId, const QString& key,
                               bool electriciteArrete);

// The same, with the template filled and its photos decoded and scaled on a worker
// thread: the window goes on meanwhile. The data are read now, the file is written and
// recorded on the window thread once filled; done is called then (or now, when nothing
// can be written). If context is destroyed before the worker ends, nothing is written or
// recorded and done is not called.
void generateWordReportAsync(ProviderScope& scope, const QString& missionId, const QString& key,
                             bool electriciteArrete, QObject* context, std::function<void(WordOutcome)> done);
