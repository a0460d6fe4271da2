#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The light or dark preference that the desktop (GNOME, KDE…) publishes through the
// XDG desktop portal: setting "color-scheme" of "org.freedesktop.appearance", read
// once and then followed through the portal's change signal. The first reading may be
// waited for before the first window shows, for a short bound only: a desktop without a
// portal, or a portal slow to start, never holds the window's thread longer; the
// preference stays NoPreference until an answer comes.
class DesktopColorScheme : public QObject {
  Q_OBJECT
 public:
  // The values the portal gives.
  enum class Preference { NoPreference = 0, Dark = 1, Light = 2 };
  Q_ENUM(Preference)

  static constexpr const char* kService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
  static constexpr const char* kNamespace = "org.freedesktop.appearance";
  static constexpr const char* kKey = "color-scheme";

  explicit DesktopColorScheme(QDBusConnection bus, QObject* parent = nullptr);

  Preference preference() const { return preference_; }

  // Waits for the answer to the first reading, at most a short bound (a portal running
  // answers in milliseconds), so that the first frame has the desktop's colours. Past
  // the bound the reading goes on without holding anything.
  void waitForFirstReading();

  // A value as the portal sends it (a variant, possibly inside another one, around
  // an unsigned number); NoPreference for anything else.
  static Preference fromPortalValue(const QVariant& value);

 Q_SIGNALS:
  // Emitted when the first reading is answered (NoPreference when it fails: no
  // portal, no such setting) and at each change the portal announces.
  void changed(DesktopColorScheme::Preference preference);

 private Q_SLOTS:
  void settingChanged(const QDBusMessage& signal);

 private:
  void read(const QString& method, int timeoutMs);
  void set(Preference preference);

  QDBusConnection bus_;
  Preference preference_ = Preference::NoPreference;
  // A change heard before the first reading's answer is newer than that answer.
  bool heardChange_ = false;
  // The reading whose answer is awaited, and whether it is still within the first bound.
  QDBusPendingCallWatcher* pending_ = nullptr;
  bool pendingIsFirst_ = false;
};
