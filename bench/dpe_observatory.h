#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

// The folder of published DPE records a benchmark reads: its first argument that is not an
// option, else the observatory folder beside the clone, else the few records the tests use.
inline QString dpeObservatoryFolder() {
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i)
    if (!args[i].startsWith('-')) return args[i];
  const QString beside = QStringLiteral("../shared/data/dpe-observatory");
  if (QDir(beside).exists()) return beside;
  return QStringLiteral(TEST_SOURCE_DIR "/tests/fixtures/dpe/observatory");
}
