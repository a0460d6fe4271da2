#pragma once

#include <QObject>

// Network connectivity status. Without a system backend it reports online and
// never emits changed().
class Connectivity : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool isOnline() const = 0;
 Q_SIGNALS:
  void changed(bool online);
};

class SystemConnectivity : public Connectivity {
  Q_OBJECT
 public:
  explicit SystemConnectivity(QObject* parent = nullptr);
  bool isOnline() const override;
  bool hasBackend() const { return hasBackend_; }

 private:
  bool hasBackend_ = false;
};

// Driven by hand (tests).
class FakeConnectivity : public Connectivity {
  Q_OBJECT
 public:
  using Connectivity::Connectivity;
  bool isOnline() const override { return online_; }
  void setOnline(bool online) {
    online_ = online;
    Q_EMIT changed(online);
  }

 private:
  bool online_ = true;
};
