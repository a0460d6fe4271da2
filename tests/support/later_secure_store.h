#pragma once

#include <QObject>
#include <QList>
#include <QTimer>

#include <utility>

#include "platform/secure_store.h"

// Answers later, from the event loop, as the desktop keyring does; or never, as a keyring
// waiting for its password does.
class LaterSecureStore : public MemorySecureStore {
 public:
  void read(const QString& key, ReadCallback done) override {
    ++reads;
    if (silent) return;
    // Reads still pending when the store goes are dropped with it.
    QTimer::singleShot(0, &alive_, [this, key, done] { MemorySecureStore::read(key, done); });
  }

  // Held, writes wait for answerWrites(), as a keyring asking for its password does.
  void write(const QString& key, const QString& value, DoneCallback done) override {
    ++writes;
    if (!holdWrites) return MemorySecureStore::write(key, value, std::move(done));
    held_.append({key, value, std::move(done)});
  }
  // Answers the writes held, oldest first (failWith refuses them).
  void answerWrites() {
    const auto held = std::exchange(held_, {});
    for (const auto& [key, value, done] : held) MemorySecureStore::write(key, value, done);
  }
  qsizetype heldWrites() const { return held_.size(); }

  bool silent = false;
  bool holdWrites = false;
  int reads = 0;
  int writes = 0;

 private:
  QObject alive_;
  struct Held {
    QString key, value;
    DoneCallback done;
  };
  QList<Held> held_;
};
