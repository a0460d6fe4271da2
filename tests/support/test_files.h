#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <map>

// Whole files for tests that build or compare folders on disk.
namespace test_files {

// Writes bytes at path, making its folders; fails the test when it cannot.
inline void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// The file's bytes; empty when it cannot be read.
inline QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under a folder, by relative path, with its bytes.
inline std::map<QString, QByteArray> snapshot(const QString& root) {
  std::map<QString, QByteArray> out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    out[QDir(root).relativeFilePath(path)] = read(path);
  }
  return out;
}

}  // namespace test_files
