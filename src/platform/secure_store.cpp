#include "platform/secure_store.h"

#include <QThread>

#include <stdexcept>

#include "platform/keyring_job.h"
#include "platform/on_demand_library.h"
#include "platform/error_text.h"

namespace {

// An object of the keyring's own thread. A job's first run loads QtKeychain,
// libsecret and GLib's I/O modules and reaches for the session bus, some 15 ms:
// on the window's thread it held back the first frame. The thread lives as long
// as the program.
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

// Starts a job on the keyring's thread; once it has finished, answer reads its
// result there, and the reply it makes runs on the caller's thread.
void runOnKeyring(KeyringJobKind kind, const QString& service, const QString& key, const QString& value,
                  std::function<Reply(const KeyringJobResult&)> answer) {
  auto* caller = new QObject;
  auto replyOnCaller = [answer = std::move(answer), caller](const KeyringJobResult& result) {
    QMetaObject::invokeMethod(
        caller,
        [reply = answer(result), caller] {
          caller->deleteLater();
          reply();
        },
        Qt::QueuedConnection);
  };
  QMetaObject::invokeMethod(
      keyringThread(),
      [kind, service, key, value, replyOnCaller = std::move(replyOnCaller)] {
        KeyringJobStart* start = nullptr;
        try {
          start = onDemandFunction<KeyringJobStart>("tarvelinko_keyring", "tarvelinko_keyring_start");
        } catch (const std::runtime_error& e) {
          KeyringJobResult failed;
          failed.error = QStringLiteral("Trousseau indisponible : %1").arg(userErrorText(e));
          return replyOnCaller(failed);
        }
        start(kind, service, key, value, replyOnCaller);
      },
      Qt::QueuedConnection);
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

void KeychainSecureStore::read(const QString& key, ReadCallback done) {
  runOnKeyring(KeyringJobKind::Read, service_, key, {}, [done](const KeyringJobResult& r) -> Reply {
    if (r.notFound) return [done] { done(std::nullopt, {}); };
    if (!r.ok) return [done, error = r.error] { done(std::nullopt, error); };
    return [done, text = r.text] { done(text, {}); };
  });
}

void KeychainSecureStore::write(const QString& key, const QString& value, DoneCallback done) {
  runOnKeyring(KeyringJobKind::Write, service_, key, value, [done](const KeyringJobResult& r) -> Reply {
    return [done, error = r.ok ? QString() : r.error] { done(error); };
  });
}

void KeychainSecureStore::remove(const QString& key, DoneCallback done) {
  runOnKeyring(KeyringJobKind::Remove, service_, key, {}, [done](const KeyringJobResult& r) -> Reply {
    return [done, error = r.ok || r.notFound ? QString() : r.error] { done(error); };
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
