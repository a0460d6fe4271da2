#pragma once

#include <QObject>

// The dossier change counter: a screen that wrote into a dossier bumps it, and every
// dossier screen watching it reloads. One counter for the whole application.
class DossierTick : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  int value() const { return value_; }
  void bump() {
    ++value_;
    Q_EMIT changed(value_);
  }

 Q_SIGNALS:
  void changed(int value);

 private:
  int value_ = 0;
};
