#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class SurveyTable;

// A JSON column that no longer reads (hand-edited, cut short) shows as an empty list;
// the first save would replace it for good. Before that save its text is copied into
// the mission's folder, "recuperation/<table>-<column>-<stamp>.json", so nothing is lost.
class JsonColumnRecovery {
 public:
  static constexpr const char* kFolder = "recuperation";

  // When stored holds a non-blank text that `reads` refuses, writes the copy and returns
  // its path relative to the dossier folder; nothing otherwise. Throws with a French
  // cause when the copy cannot be written, so that the caller does not overwrite.
  static std::optional<QString> keepIfUnreadable(const QString& dossierDir, const QString& table,
                                                 const QString& column, const QVariant& stored,
                                                 const std::function<bool(const QString&)>& reads);
  // keepIfUnreadable on the row's stored text, then the update of the column to newText.
  static std::optional<QString> replace(SurveyTable& table, const QString& dossierDir, const QString& rowId,
                                        const QString& column, const QVariant& stored, const QString& newText,
                                        const std::function<bool(const QString&)>& reads);
  // The message a screen shows once a copy was made.
  static QString message(const QString& relativePath);
};
