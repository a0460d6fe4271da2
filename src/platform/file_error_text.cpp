/*
 * Words the causes of failed file operations as lower-case fragments without a final stop, to be
 * set into a longer sentence. fileErrorText() logs Qt's own error, then looks for a full disk
 * before the error code, and borrows systemErrorText()'s wording where the two overlap.
 */
#include "platform/file_error_text.h"

#include <QDebug>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>

QString systemErrorText(int errnoValue) {
  switch (errnoValue) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("espace disque insuffisant : libérez de la place puis réessayez");
    case EACCES:
    case EPERM: return QStringLiteral("accès refusé : vérifiez les droits du dossier");
    case EROFS: return QStringLiteral("le disque est en lecture seule");
    case ENOENT: return QStringLiteral("fichier ou dossier introuvable");
    case EIO: return QStringLiteral("le disque ne répond pas : vérifiez-le puis réessayez");
    case ENOMEM: return QStringLiteral("mémoire insuffisante : fermez d'autres programmes puis réessayez");
    // The number stays in the text so that a cause without its own wording can be identified: 110
    // reads "erreur du système n° 110 : réessayez".
    default: return QStringLiteral("erreur du système n° %1 : réessayez").arg(errnoValue);
  }
}

QString fileErrorText(const QFileDevice& file) {
  qWarning().noquote() << "file" << file.fileName() << file.error() << file.errorString();
  // A flush refused at close says "Unknown error": the free space tells a full disk.
  const QStorageInfo storage(QFileInfo(file.fileName()).absolutePath());
  // With under 1 MiB (1048576 bytes) available, whatever the error, a full disk is reported, even
  // for refused permissions. The validity tests matter: an invalid volume answers -1 byte, which
  // would pass for full.
  const bool full = file.error() == QFileDevice::ResourceError ||
                    (storage.isValid() && storage.isReady() && storage.bytesAvailable() < 1024 * 1024);
  if (full) return systemErrorText(ENOSPC);
  switch (file.error()) {
    case QFileDevice::PermissionsError: return systemErrorText(EACCES);
    case QFileDevice::OpenError: return QStringLiteral("ouverture impossible : vérifiez que le fichier existe et ses droits");
    case QFileDevice::ReadError: return QStringLiteral("lecture du disque impossible : réessayez");
    case QFileDevice::WriteError: return QStringLiteral("écriture sur le disque impossible : vérifiez la place libre puis réessayez");
    case QFileDevice::RemoveError:
    case QFileDevice::RenameError:
    case QFileDevice::CopyError: return QStringLiteral("fichier impossible à déplacer ou remplacer : vérifiez les droits du dossier");
    default: return QStringLiteral("erreur de fichier : réessayez");
  }
}
