#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

#include "shared/json.h"

// The same text as encodeJsonList, for a list written again and again with few elements
// changed: an element equal to the one of the same key encoded last time keeps its text.
template <class T>
class JsonListEncoder {
 public:
  explicit JsonListEncoder(std::function<QString(const T&)> keyOf) : keyOf_(std::move(keyOf)) {}

  QString encode(const QList<T>& items) {
    QHash<QString, Encoded> next;
    next.reserve(items.size());
    QByteArray out = "[";
    out.reserve(lastSize_ + 1024);
    for (const T& item : items) {
      const QString key = keyOf_(item);
      const auto last = last_.constFind(key);
      QByteArray text;
      if (last != last_.cend() && last->item == item) {
        text = last->text;
      } else {
        text = QByteArray::fromStdString(json::dumpStd(item.toJson()));
        ++encoded_;
      }
      if (out.size() > 1) out += ',';
      out += text;
      next.insert(key, {item, text});
    }
    out += ']';
    lastSize_ = out.size();
    last_ = std::move(next);
    return QString::fromUtf8(out);
  }
  // Elements encoded so far (those whose text was kept left out).
  int encoded() const { return encoded_; }

 private:
  struct Encoded {
    T item;
    QByteArray text;
  };
  std::function<QString(const T&)> keyOf_;
  QHash<QString, Encoded> last_;
  qsizetype lastSize_ = 0;
  int encoded_ = 0;
};
