#pragma once

#include <QMetaMethod>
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

// The system's status (Qt Network's QNetworkInformation), read by the library that
// holds the application's Qt Network code.
class SystemConnectivity : public Connectivity {
  Q_OBJECT
 public:
  using Connectivity::Connectivity;
  bool isOnline() const override;
  bool hasBackend() const;

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  mutable bool loaded_ = false;
  mutable Connectivity* backend_ = nullptr;
  bool forwarding_ = false;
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
  bool hasListeners() const { return isSignalConnected(QMetaMethod::fromSignal(&Connectivity::changed)); }

 private:
  bool online_ = true;
};
