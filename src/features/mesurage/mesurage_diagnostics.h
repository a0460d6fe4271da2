#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

// The diagnostics a mission's property can have, as the measurement dashboard lists
// them, and where each one opens.
struct DiagnosticEntry {
  QString label;
  QString key;  // the label stored in a property's list of diagnostics
  QString icon;
  QColor color;
};

namespace mesurage_diagnostics {

const QList<DiagnosticEntry>& catalogue();
// The catalogue's row of a key, or null.
const DiagnosticEntry* find(const QString& key);
// The diagnostics that this dashboard itself serves.
bool isMeasurement(const QString& key);

// What tapping a diagnostic does: open a location of the mission, or show a message.
struct Opening {
  QString location;  // "/missions/<id>/..." or empty
  QString message;   // the snack bar's text when there is no location
};
Opening open(const QString& missionId, const QString& key);

}  // namespace mesurage_diagnostics
