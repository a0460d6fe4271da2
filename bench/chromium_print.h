#pragma once

// The browser's own one-shot print of an HTML file, with a fresh profile: the floor
// that printing through htmlToPdf is measured against.

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

inline bool chromiumPrintAlone(const QString& htmlFile, const QString& pdf, const QString& work) {
  QTemporaryDir profile(work + "/raw-XXXXXX");
  QStringList args{"--headless=new", "--disable-gpu", "--no-pdf-header-footer",
                   "--run-all-compositor-stages-before-draw"};
  if (::geteuid() == 0) args << "--no-sandbox";
  args << "--no-first-run" << "--disable-background-networking" << "--disable-component-update" << "--disable-sync"
       << "--user-data-dir=" + profile.path() << "--print-to-pdf=" + pdf
       << QUrl::fromLocalFile(htmlFile).toString(QUrl::FullyEncoded);
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start("/usr/bin/chromium", args);
  return p.waitForFinished(180000) && QFileInfo(pdf).size() > 500;
}
