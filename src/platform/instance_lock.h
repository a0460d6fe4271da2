#pragma once

#include <QByteArray>
#include <QString>

// The lock of the one running copy per user: a file held with flock(2) while the copy
// runs. The system lets it go when the process ends, however it ends, so a copy that
// died never leaves it taken, and taking it writes nothing to the disk. The file is
// removed when the lock is let go.
class InstanceLock {
 public:
  // Takes the lock at path, creating the file (and its folder) if needed; isHeld() is
  // false when another process holds it or the file cannot be opened.
  explicit InstanceLock(const QString& path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool isHeld() const { return fd_ >= 0; }

 private:
  QByteArray path_;
  int fd_ = -1;
};
