#include "platform/instance_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

InstanceLock::InstanceLock(const QString& path) : path_(QFile::encodeName(path)) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // A holder that ends removes the file: the lock taken must be on the file the path
  // names now, not on one removed meanwhile.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path_.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path_.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that no copy can take it on a file that is gone.
  ::unlink(path_.constData());
  ::close(fd_);
}
