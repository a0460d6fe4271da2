#pragma once

#include <QStringList>
#include <QUrl>

// Opens links in the system's handlers. Only web, e-mail and telephone links
// are opened; anything else (file:, custom schemes) is refused. A local file's
// folder is shown through showInFolder, which takes a path; the file itself
// opens through DefaultAppOpener.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  static bool isAllowed(const QUrl& url);
  // False when refused or when no handler took it.
  bool open(const QUrl& url);
  // Shows the folder that holds a file (or the folder itself) in the file
  // manager; false when it is missing or nothing took it.
  bool showInFolder(const QString& path);

 protected:
  virtual bool openAllowed(const QUrl& url);
  // An existing folder, as an absolute path.
  virtual bool openFolder(const QString& path);
};

// Records what would have been opened (tests); with handled false, acts as a
// system where no handler takes the link or folder.
class RecordingUrlLauncher : public UrlLauncher {
 public:
  QList<QUrl> opened;
  QStringList shownFolders;
  bool handled = true;

 protected:
  bool openAllowed(const QUrl& url) override {
    opened << url;
    return handled;
  }
  bool openFolder(const QString& path) override {
    shownFolders << path;
    return handled;
  }
};
