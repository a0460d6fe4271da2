#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The members of a ZIP file as libzip reads them, in archive order.
struct ZipMember {
  QString name;
  QByteArray bytes;
  bool stored = false;  // no compression
};

// Fails the current test (and returns nothing) when the file is no readable ZIP.
std::vector<ZipMember> readZip(const QString& path);
QStringList zipNames(const std::vector<ZipMember>& members);
