#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <atomic>
#include <optional>

#include "platform/desktop_color_scheme.h"

// The settings interface of an XDG desktop portal, on a connection of its own to the
// session bus, holding one colour-scheme value (none: the portal does not know it).
// Without ReadOne it answers like a portal before version 2, whose Read wraps the
// value in a second variant.
class FakeDesktopPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  FakeDesktopPortal(std::optional<uint> colorScheme, bool hasReadOne)
      : colorScheme_(colorScheme),
        hasReadOne_(hasReadOne),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"))) {}
  ~FakeDesktopPortal() override {
    bus_.unregisterService(QString::fromLatin1(DesktopColorScheme::kService));
    bus_.unregisterObject(QString::fromLatin1(DesktopColorScheme::kPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  }

  bool publish() {
    return bus_.isConnected() &&
           bus_.registerObject(QString::fromLatin1(DesktopColorScheme::kPath), this, QDBusConnection::ExportAllSlots) &&
           bus_.registerService(QString::fromLatin1(DesktopColorScheme::kService));
  }

  // What the portal sends when a setting changes on the desktop.
  void announce(const QString& nameSpace, const QString& key, uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(DesktopColorScheme::kPath),
                                                     QString::fromLatin1(DesktopColorScheme::kInterface),
                                                     QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    bus_.send(signal);
  }
  void announce(uint value) {
    colorScheme_ = value;
    announce(QString::fromLatin1(DesktopColorScheme::kNamespace), QString::fromLatin1(DesktopColorScheme::kKey), value);
  }

  int reads() const { return reads_; }
  // A portal that takes the call and never answers it.
  void setSilent(bool silent) { silent_ = silent; }

 public Q_SLOTS:
  QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
    if (!hasReadOne_) {
      sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
      return {};
    }
    return value(nameSpace, key);
  }
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    const QDBusVariant v = value(nameSpace, key);
    return QDBusVariant(QVariant::fromValue(v));
  }

 private:
  QDBusVariant value(const QString& nameSpace, const QString& key) {
    ++reads_;
    if (silent_) {
      setDelayedReply(true);
      return {};
    }
    if (!colorScheme_ || nameSpace != QLatin1String(DesktopColorScheme::kNamespace) ||
        key != QLatin1String(DesktopColorScheme::kKey)) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
      return {};
    }
    return QDBusVariant(QVariant::fromValue(*colorScheme_));
  }

  std::optional<uint> colorScheme_;
  bool hasReadOne_;
  std::atomic<int> reads_ = 0;
  bool silent_ = false;
  QDBusConnection bus_;
};
