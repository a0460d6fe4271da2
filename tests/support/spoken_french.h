#pragma once

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// A French sentence spoken by espeak-ng into a WAV file of 16-bit PCM at that path.
inline void speakFrench(const QString& sentence, const QString& path) {
  QProcess espeak;
  espeak.start("espeak-ng", {"-v", "fr", "-w", path, sentence});
  ASSERT_TRUE(espeak.waitForFinished(60000)) << "espeak-ng: " << espeak.errorString().toStdString();
  ASSERT_EQ(espeak.exitCode(), 0) << espeak.readAllStandardError().toStdString();
}
