// The desktop keyring through QtKeychain, in a library of its own: loaded with the
// first secret read or written, on the keyring's thread.
#include <qt6keychain/keychain.h>

#include <QDebug>

#include "platform/keyring_job.h"

namespace {

// What the user can do about a refused keyring; QtKeychain's own text goes to the log.
QString keyringErrorText(const QKeychain::Job& job) {
  qWarning().noquote() << "keyring" << job.error() << job.errorString();
  switch (job.error()) {
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
      return QStringLiteral("accès refusé : déverrouillez le trousseau du système puis réessayez");
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      return QStringLiteral("aucun trousseau de mots de passe sur cet ordinateur : installez-en un "
                            "(GNOME Keyring ou KWallet) puis réessayez");
    default: return QStringLiteral("le trousseau du système ne répond pas : réessayez");
  }
}

}  // namespace

// Builds the job that matches kind, gives all three kinds the same settings, then starts it. The
// outcome comes back through done when the job's finished signal fires, and the job then deletes
// itself.
extern "C" Q_DECL_EXPORT void tarvelinko_keyring_start(KeyringJobKind kind, const QString& service,
                                                       const QString& key, const QString& value,
                                                       const KeyringJobDone& done) {
  QKeychain::Job* job = nullptr;
  switch (kind) {
    case KeyringJobKind::Read:
      job = new QKeychain::ReadPasswordJob(service);
      break;
    case KeyringJobKind::Write: {
      auto* write = new QKeychain::WritePasswordJob(service);
      write->setTextData(value);
      job = write;
      break;
    }
    case KeyringJobKind::Remove:
      job = new QKeychain::DeletePasswordJob(service);
      break;
  }
  job->setKey(key);
  job->setAutoDelete(true);
  // With no keyring present the job fails instead of storing the secret in plain text.
  job->setInsecureFallback(false);
  // done arrives by reference, so the lambda keeps its own copy for the time after this function
  // returns. The connection is made before start() so that no result is missed.
  QObject::connect(job, &QKeychain::Job::finished, job, [kind, done](QKeychain::Job* j) {
    KeyringJobResult result;
    result.ok = j->error() == QKeychain::NoError;
    // An absent entry gives ok false and notFound true, and also an error text from the default
    // case above; callers have to look at notFound before showing error.
    result.notFound = j->error() == QKeychain::EntryNotFound;
    if (!result.ok) result.error = QStringLiteral("Trousseau indisponible : %1").arg(keyringErrorText(*j));
    // The cast relies on the switch above, where Read creates a ReadPasswordJob.
    if (result.ok && kind == KeyringJobKind::Read) result.text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
    done(result);
  });
  job->start();
}
