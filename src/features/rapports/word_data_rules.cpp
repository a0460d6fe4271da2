#include "features/rapports/word_data_rules.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <stdexcept>

#include "shared/documents_paths.h"
#include "shared/text_format.h"

namespace word_data {

const Json& field(const Json& obj, const char* key) {
  static const Json null;
  if (!obj.is_object()) return null;
  auto it = obj.find(key);
  return it == obj.end() ? null : *it;
}

QString s(const Json& value) { return value.is_null() ? QString() : json::textForm(value); }

QString s(const Json& obj, const char* key) { return s(field(obj, key)); }

std::optional<double> number(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number())
    throw std::runtime_error(
        QStringLiteral("« %1 » n'est pas un nombre (« %2 »)").arg(QString::fromUtf8(key), s(v)).toStdString());
  return v.get<double>();
}

qint64 integer(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  if (v.is_number_integer()) return v.get<qint64>();
  const std::optional<double> d = number(obj, key);
  return d ? qint64(std::trunc(*d)) : 0;
}

bool isOne(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  return v.is_number() && v.get<double>() == 1.0;
}

QString fmt2(const Json& obj, const char* key) {
  const std::optional<double> v = number(obj, key);
  return v ? text_format::french(*v, 2) : QString();
}

QString money(const Json& obj, const char* key) {
  const std::optional<double> v = number(obj, key);
  return v ? text_format::frenchMoney(*v) : QString();
}

QString fmtDate(const Json& value) {
  const QString text = s(value);
  return text.isEmpty() ? QStringLiteral("—") : text_format::frenchDate(text);
}

namespace {

Json decoded(const Json& value, const char* whenNull) {
  if (value.is_array() || value.is_object()) return value;
  const QString text = value.is_null() ? QString::fromLatin1(whenNull) : s(value);
  const Json parsed = json::tryParse(text);
  return parsed.is_discarded() ? Json() : parsed;
}

}  // namespace

Json jsonList(const Json& value) {
  Json list = decoded(value, "[]");
  return list.is_array() ? list : Json::array();
}

Json firstMap(const Json& value) {
  const Json j = decoded(value, "{}");
  if (j.is_object()) return j;
  if (j.is_array() && !j.empty() && j.front().is_object()) return j.front();
  return Json::object();
}

QString firstOf(const Json& value, const char* alternate) {
  const Json list = jsonList(value);
  if (list.empty()) return {};
  const Json& first = list.front();
  if (!first.is_object()) return s(first);
  for (const char* key : {"valeur", alternate})
    if (first.contains(key)) return s(first, key);
  return {};
}

QString joined(const QStringList& parts, const QString& separator) {
  return text_format::joinNonEmpty(parts, separator);
}

void set(Json& context, const std::string& key, const QString& value) { context[key] = value.toStdString(); }

void setNumeroRapport(Json& context, const char* suffix) {
  set(context, "numero_rapport", s(context, "mission.reference") + QString::fromUtf8(suffix));
}

QList<Json> objects(const Json& list, const QString& what) {
  QList<Json> out;
  if (list.is_null()) return out;
  if (!list.is_array()) throw std::runtime_error(QStringLiteral("%1 : la liste est illisible").arg(what).toStdString());
  for (const Json& item : list) {
    if (!item.is_object())
      throw std::runtime_error(
          QStringLiteral("%1 : un élément n'est pas un objet (« %2 »)").arg(what, json::dump(item).left(80)).toStdString());
    out << item;
  }
  return out;
}

std::optional<QString> photoAbsPath(const QString& baseDir, const QString& stored) {
  if (stored.isEmpty()) return std::nullopt;
  const bool absolute = stored.startsWith(u'/');
  if (!absolute && baseDir.isEmpty()) return std::nullopt;
  if (baseDir.isEmpty()) return QString();
  QString relative = stored;
  if (absolute) {
    const QString base = QDir::cleanPath(QFileInfo(baseDir).absoluteFilePath());
    const QString clean = QDir::cleanPath(stored);
    if (!clean.startsWith(base + u'/')) return QString();
    relative = clean.mid(base.size() + 1);
  }
  try {
    return DocumentsPaths::resolveUnder(baseDir, relative);
  } catch (const UnsafePathError&) {
    return QString();
  }
}

}  // namespace word_data
