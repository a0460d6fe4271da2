#include "platform/secure_store.h"

#include <qt6keychain/keychain.h>

namespace {
QString keyringError(const QKeychain::Job* job) {
  return QStringLiteral("Trousseau indisponible : %1").arg(job->errorString());
}
}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

void KeychainSecureStore::read(const QString& key, ReadCallback done) {
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* j) {
    auto* rj = static_cast<QKeychain::ReadPasswordJob*>(j);
    if (j->error() == QKeychain::EntryNotFound) return done(std::nullopt, {});
    if (j->error() != QKeychain::NoError) return done(std::nullopt, keyringError(j));
    done(rj->textData(), {});
  });
  job->start();
}

void KeychainSecureStore::write(const QString& key, const QString& value, DoneCallback done) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  job->setTextData(value);
  QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* j) {
    done(j->error() == QKeychain::NoError ? QString() : keyringError(j));
  });
  job->start();
}

void KeychainSecureStore::remove(const QString& key, DoneCallback done) {
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* j) {
    const bool ok = j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
    done(ok ? QString() : keyringError(j));
  });
  job->start();
}

void MemorySecureStore::read(const QString& key, ReadCallback done) {
  if (!failWith.isEmpty()) return done(std::nullopt, failWith);
  if (!values.contains(key)) return done(std::nullopt, {});
  done(values.value(key), {});
}

void MemorySecureStore::write(const QString& key, const QString& value, DoneCallback done) {
  if (!failWith.isEmpty()) return done(failWith);
  values.insert(key, value);
  done({});
}

void MemorySecureStore::remove(const QString& key, DoneCallback done) {
  if (!failWith.isEmpty()) return done(failWith);
  values.remove(key);
  done({});
}

void aiSecureWrite(SecureStore& store, const QString& key, const QString& value,
                   SecureStore::DoneCallback done) {
  store.write(key, value, [&store, key, value, done = std::move(done)](QString error) {
    if (error.isEmpty()) {
      done(QString());
      return;
    }
    store.remove(key, [&store, key, value, done](QString) { store.write(key, value, done); });
  });
}
