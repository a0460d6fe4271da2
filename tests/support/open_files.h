#pragma once

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// The files this process holds open whose path contains part, as the kernel names
// them (a file removed since shows with " (deleted)" after its old path).
inline QStringList openFilesNamed(const QString& part) {
  QStringList found;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
    if (target.contains(part)) found << target;
  }
  found.sort();
  return found;
}
