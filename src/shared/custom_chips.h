#pragma once

#include <QString>
#include <QStringList>

// Suggestion lists kept in the preferences under "chips_<list>" as a JSON array of
// texts. "pieces" holds the room names offered by the room forms.
class CustomChips {
 public:
  static constexpr const char* kPieces = "pieces";

  static QString preferenceKey(const QString& list);
  // The built-in list ("pieces": the usual room names; other lists: empty).
  static QStringList defaults(const QString& list = kPieces);
  // The stored list, or the built-in one when absent or unreadable (which stays stored
  // as it is until the next save).
  static QStringList load(const QString& list = kPieces);
  // False when the preference could not be written.
  static bool save(const QStringList& texts, const QString& list = kPieces);
};
