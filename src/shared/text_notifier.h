#pragma once

#include <QObject>
#include <QString>

// A text set by screens (a search field, a filter) that others watch.
class TextNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TextNotifier(QString initial = {}, QObject* parent = nullptr)
      : QObject(parent), value_(std::move(initial)) {}
  const QString& value() const { return value_; }
  void setValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    Q_EMIT changed(value_);
  }

 Q_SIGNALS:
  void changed(const QString& value);

 private:
  QString value_;
};
