#pragma once

#include <QString>

#include <functional>

#include "data/db/sqlite_db.h"
#include "shared/zip_writer.h"

// A backup archive ("tarvelinko.db" at its root) at zipPath, holding a copy of a
// database as it is now, changed by edit on the copy.
inline QString backupArchiveOf(SqliteDb& db, const QString& zipPath,
                               const std::function<void(SqliteDb&)>& edit = {}) {
  const QString copy = zipPath + ".db";
  db.vacuumInto(copy);
  if (edit) {
    SqliteDb changed(copy);
    edit(changed);
  }
  ZipWriter writer(zipPath);
  writer.addFile("tarvelinko.db", copy);
  writer.commit();
  return zipPath;
}

// An archive holding database as "tarvelinko.db" (none when it is null), then count
// members named nameOf(i) of memberBytes zeros each: the zeros are deflated once and
// every member copies that stream as it is, so that a few megabytes of archive declare
// gigabytes.
QString zeroBombArchive(const QString& zipPath, const QByteArray& database, int count, qint64 memberBytes,
                        const std::function<QString(int)>& nameOf = [](int i) {
                          return QStringLiteral("dossiers/A/zeros%1.bin").arg(i);
                        });

// Rewrites the inflated size that the archive declares for member (in its local header
// and its central directory): the member then lies about its size.
void declareMemberSize(const QString& zipPath, const QString& member, quint32 size);

// An archive holding database as "tarvelinko.db" (stored) and member: zeroBytes zeros
// deflated, followed inside the member's stored bytes by junkBytes random bytes that are
// no part of its stream. Written byte by byte, as no ZIP writer would make it.
QString trailingBytesArchive(const QString& zipPath, const QByteArray& database, const QString& member,
                             qint64 zeroBytes, qint64 junkBytes);

// Adds to the archive a member holding bytes as they are (stored, not compressed).
void addStoredMember(const QString& zipPath, const QString& name, const QByteArray& bytes);
