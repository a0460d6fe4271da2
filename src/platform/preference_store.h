#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

// The key-value preference store (QSettings underneath). Keys are the stored
// names as they are ("mission_naming_mask", "backup:last_timestamp", ...).
class PreferenceStore {
 public:
  // The user's settings file of the application.
  PreferenceStore();
  // A settings file at the given path (tests).
  explicit PreferenceStore(const QString& iniPath);

  bool contains(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  QStringList getStringList(const QString& key) const;

  bool setString(const QString& key, const QString& value);
  bool setBool(const QString& key, bool value);
  bool setInt(const QString& key, qint64 value);
  bool setDouble(const QString& key, double value);
  bool setStringList(const QString& key, const QStringList& value);
  bool remove(const QString& key);

 private:
  bool sync();
  // QSettings treats "/" as a group separator; keys are stored verbatim.
  static QString encode(const QString& key);
  std::unique_ptr<QSettings> settings_;
};
