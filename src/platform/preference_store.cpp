#include "platform/preference_store.h"

#include <QCoreApplication>

PreferenceStore::PreferenceStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            "Tarvelinko", "Tarvelinko")) {}

PreferenceStore::PreferenceStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QString PreferenceStore::encode(const QString& key) {
  QString k = key;
  k.replace('%', "%25").replace('/', "%2F").replace('\\', "%5C");
  return k;
}

bool PreferenceStore::contains(const QString& key) const { return settings_->contains(encode(key)); }

std::optional<QString> PreferenceStore::getString(const QString& key) const {
  const QVariant v = settings_->value(encode(key));
  if (!v.isValid()) return std::nullopt;
  return v.toString();
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
  const QVariant v = settings_->value(encode(key));
  if (!v.isValid()) return std::nullopt;
  const QString s = v.toString();
  if (s == "true" || s == "1") return true;
  if (s == "false" || s == "0") return false;
  return std::nullopt;
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
  const QVariant v = settings_->value(encode(key));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const qint64 n = v.toString().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
  const QVariant v = settings_->value(encode(key));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const double d = v.toString().toDouble(&ok);
  if (!ok) return std::nullopt;
  return d;
}

QStringList PreferenceStore::getStringList(const QString& key) const {
  return settings_->value(encode(key)).toStringList();
}

bool PreferenceStore::sync() {
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

bool PreferenceStore::setString(const QString& key, const QString& value) {
  settings_->setValue(encode(key), value);
  return sync();
}

bool PreferenceStore::setBool(const QString& key, bool value) {
  settings_->setValue(encode(key), value ? "true" : "false");
  return sync();
}

bool PreferenceStore::setInt(const QString& key, qint64 value) {
  settings_->setValue(encode(key), QString::number(value));
  return sync();
}

bool PreferenceStore::setDouble(const QString& key, double value) {
  settings_->setValue(encode(key), QString::number(value, 'g', 17));
  return sync();
}

bool PreferenceStore::setStringList(const QString& key, const QStringList& value) {
  settings_->setValue(encode(key), value);
  return sync();
}

bool PreferenceStore::remove(const QString& key) {
  settings_->remove(encode(key));
  return sync();
}
