#include "platform/desktop_color_scheme.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace {

// Long enough for a portal started on demand by the bus; nothing waits for it.
constexpr int kReadTimeoutMs = 10'000;
// What the first window may wait: a running portal answers well within it, and a silent
// one delays the start by no more.
constexpr int kFirstReadTimeoutMs = 250;

}  // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  // A slot taking the message itself: Qt 6.4 matches one taking a QDBusVariant only
  // once that type has been registered by name.
  bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
               QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
  // ReadOne answers the value itself; portals before version 2 have only Read, whose
  // answer is that value wrapped in one more variant.
  read(QStringLiteral("ReadOne"), kFirstReadTimeoutMs);
}

void DesktopColorScheme::read(const QString& method, int timeoutMs) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), method);
  call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs), this);
  pending_ = watcher;
  pendingIsFirst_ = timeoutMs == kFirstReadTimeoutMs;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method, timeoutMs] {
    watcher->deleteLater();
    if (pending_ == watcher) pending_ = nullptr;
    const QDBusMessage reply = watcher->reply();
    if (heardChange_) return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
      const QDBusError::ErrorType error = QDBusError(reply).type();
      if (error == QDBusError::UnknownMethod && method == QLatin1String("ReadOne")) {
        read(QStringLiteral("Read"), timeoutMs);
        return;
      }
      // Not answered within the first window's bound: a portal started on demand may
      // still be coming; it is asked again without anything waiting for it.
      if (error == QDBusError::NoReply && timeoutMs == kFirstReadTimeoutMs) {
        read(method, kReadTimeoutMs);
        return;
      }
      set(Preference::NoPreference);
      return;
    }
    set(fromPortalValue(reply.arguments().value(0)));
  });
}

void DesktopColorScheme::waitForFirstReading() {
  // The answer is handled from inside the wait; a portal knowing only Read is asked again.
  while (pending_ && pendingIsFirst_) {
    QDBusPendingCallWatcher* watcher = pending_;
    watcher->waitForFinished();
    if (pending_ == watcher) break;
  }
}

void DesktopColorScheme::settingChanged(const QDBusMessage& signal) {
  const QVariantList args = signal.arguments();
  if (args.size() != 3 || args[0].toString() != QLatin1String(kNamespace) || args[1].toString() != QLatin1String(kKey))
    return;
  heardChange_ = true;
  set(fromPortalValue(args[2]));
}

void DesktopColorScheme::set(Preference preference) {
  preference_ = preference;
  Q_EMIT changed(preference);
}

DesktopColorScheme::Preference DesktopColorScheme::fromPortalValue(const QVariant& value) {
  QVariant v = value;
  for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
    v = v.value<QDBusVariant>().variant();
  if (v.metaType() != QMetaType::fromType<uint>()) return Preference::NoPreference;
  switch (v.toUInt()) {
    case 1:
      return Preference::Dark;
    case 2:
      return Preference::Light;
    default:
      return Preference::NoPreference;
  }
}
