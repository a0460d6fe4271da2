#pragma once

#include <QObject>
#include <QTimer>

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

  bool silent = false;
  int reads = 0;

 private:
  QObject alive_;
};
