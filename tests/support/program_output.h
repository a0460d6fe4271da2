#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// What a tool (pdfinfo, pdftotext…) writes on its standard output.
inline QString programOutput(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}
