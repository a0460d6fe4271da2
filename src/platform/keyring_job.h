#pragma once

#include <QString>

#include <functional>

// One job of the desktop keyring, run by the tarvelinko_keyring library (QtKeychain
// and what it brings are loaded with the first job, on the keyring's thread).
enum class KeyringJobKind { Read, Write, Remove };

struct KeyringJobResult {
  bool ok = false;
  bool notFound = false;  // the keyring has no entry for the key
  QString text;           // what a read found
  QString error;          // a French message when not ok
};

using KeyringJobDone = std::function<void(const KeyringJobResult&)>;

// Starts a job on the calling thread, whose event loop runs it; `done` is called
// there once it has finished.
using KeyringJobStart = void(KeyringJobKind kind, const QString& service, const QString& key,
                             const QString& value, const KeyringJobDone& done);
