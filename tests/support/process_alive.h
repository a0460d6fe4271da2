#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// True while the process runs: gone, or a zombie waiting for its parent to
// collect it, counts as ended.
inline bool processAlive(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close > 0 && text.mid(close + 2, 1) != "Z";
}
