#include "platform/secure_store.h"

#include <QThread>

#include <qt6keychain/keychain.h>

namespace {

QString keyringError(const QKeychain::Job* job) {
  return QStringLiteral("Trousseau indisponible : %1").arg(job->errorString());
}

// An object of the keyring's own thread. A job's first run loads libsecret and GLib's
// I/O modules and reaches for the session bus, some 15 ms: on the window's thread it
// held back the first frame. The thread lives as long as the program.
QObject* keyringThread() {
  static QObject* context = [] {
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("keyring"));
    thread->start();
    auto* c = new QObject;
    c->moveToThread(thread);
    return c;
  }();
  return context;
}

using Reply = std::function<void()>;

// Makes and starts a job on the keyring's thread; once it has finished, answer reads
// it there, and the reply it makes runs on the caller's thread.
void runOnKeyring(std::function<QKeychain::Job*()> make, std::function<Reply(QKeychain::Job*)> answer) {
  auto* caller = new QObject;
  QMetaObject::invokeMethod(
      keyringThread(),
      [make = std::move(make), answer = std::move(answer), caller] {
        QKeychain::Job* job = make();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [answer, caller](QKeychain::Job* j) {
          QMetaObject::invokeMethod(
              caller,
              [reply = answer(j), caller] {
                caller->deleteLater();
                reply();
              },
              Qt::QueuedConnection);
        });
        job->start();
      },
      Qt::QueuedConnection);
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

void KeychainSecureStore::read(const QString& key, ReadCallback done) {
  runOnKeyring(
      [service = service_, key] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
      },
      [done](QKeychain::Job* j) -> Reply {
        if (j->error() == QKeychain::EntryNotFound) return [done] { done(std::nullopt, {}); };
        if (j->error() != QKeychain::NoError) return [done, error = keyringError(j)] { done(std::nullopt, error); };
        return [done, text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData()] { done(text, {}); };
      });
}

void KeychainSecureStore::write(const QString& key, const QString& value, DoneCallback done) {
  runOnKeyring(
      [service = service_, key, value] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(value);
        return job;
      },
      [done](QKeychain::Job* j) -> Reply {
        return [done, error = j->error() == QKeychain::NoError ? QString() : keyringError(j)] { done(error); };
      });
}

void KeychainSecureStore::remove(const QString& key, DoneCallback done) {
  runOnKeyring(
      [service = service_, key] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return job;
      },
      [done](QKeychain::Job* j) -> Reply {
        const bool ok = j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
        return [done, error = ok ? QString() : keyringError(j)] { done(error); };
      });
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
