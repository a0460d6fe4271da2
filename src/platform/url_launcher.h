#pragma once

#include <QStringList>
#include <QUrl>

// Opens links in the system's handlers. Only web, e-mail and telephone links
// are opened; anything else (file:, custom schemes) is refused.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  static bool isAllowed(const QUrl& url);
  // False when refused or when no handler took it.
  bool open(const QUrl& url);

 protected:
  virtual bool openAllowed(const QUrl& url);
};

// Records what would have been opened (tests); with handled false, acts as a
// system where no handler takes the link.
class RecordingUrlLauncher : public UrlLauncher {
 public:
  QList<QUrl> opened;
  bool handled = true;

 protected:
  bool openAllowed(const QUrl& url) override {
    opened << url;
    return handled;
  }
};
