// The desktop keyring through QtKeychain, in a library of its own: loaded with the
// first secret read or written, on the keyring's thread.
#include <qt6keychain/keychain.h>

#include "platform/keyring_job.h"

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
  job->setInsecureFallback(false);
  QObject::connect(job, &QKeychain::Job::finished, job, [kind, done](QKeychain::Job* j) {
    KeyringJobResult result;
    result.ok = j->error() == QKeychain::NoError;
    result.notFound = j->error() == QKeychain::EntryNotFound;
    if (!result.ok) result.error = QStringLiteral("Trousseau indisponible : %1").arg(j->errorString());
    if (result.ok && kind == KeyringJobKind::Read) result.text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
    done(result);
  });
  job->start();
}
