#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;

// The light or dark preference that the desktop (GNOME, KDE…) publishes through the
// XDG desktop portal: setting "color-scheme" of "org.freedesktop.appearance", read
// once and then followed through the portal's change signal. Every call is
// asynchronous: a desktop without a portal, or a portal slow to start, never holds
// the window's thread; the preference stays NoPreference until an answer comes.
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
  void read(const QString& method);
  void set(Preference preference);

  QDBusConnection bus_;
  Preference preference_ = Preference::NoPreference;
  // A change heard before the first reading's answer is newer than that answer.
  bool heardChange_ = false;
};
