/*
 * Puts a fake xdg-open in a temporary folder, makes that folder the whole PATH, and checks which
 * argument DefaultAppOpener passes to it. An empty path and a PATH without the program must both
 * give false.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/default_app_opener.h"
#include "support/wait_for.h"

namespace {

// The real opener hands the absolute path to the xdg-open found on the PATH.
TEST(DefaultAppOpener, StartsXdgOpenWithTheAbsolutePath) {
  QTemporaryDir bin;
  const QString script = bin.filePath("xdg-open");
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + bin.filePath("opened") + "'\n").toUtf8());
  }
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.path().toUtf8());
  DefaultAppOpener opener;
  // A relative name with a leading dash could pass for an option; made absolute, it starts with a
  // slash.
  const bool started = opener.open("-rapport.pdf");
  const bool startedEmpty = opener.open("");
  qputenv("PATH", path);
  EXPECT_TRUE(started);
  EXPECT_FALSE(startedEmpty);
  QFile opened(bin.filePath("opened"));
  // The shell creates the file before printf fills it, so existence alone is not enough.
  ASSERT_TRUE(waitFor([&] { return opened.exists() && opened.size() > 0; }));
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(opened.readAll()), QDir::currentPath() + "/-rapport.pdf");

  qputenv("PATH", bin.filePath("empty").toUtf8());
  EXPECT_FALSE(opener.open("/tmp/x.pdf"));
  qputenv("PATH", path);
}

}  // namespace
