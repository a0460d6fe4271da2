#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Secrets (passwords, tokens, keys) live only here: the desktop keyring.
// Callbacks receive an empty error text on success, else a French message.
class SecureStore {
 public:
  using ReadCallback = std::function<void(std::optional<QString> value, QString error)>;
  using DoneCallback = std::function<void(QString error)>;
  virtual ~SecureStore() = default;
  virtual void read(const QString& key, ReadCallback done) = 0;
  virtual void write(const QString& key, const QString& value, DoneCallback done) = 0;
  virtual void remove(const QString& key, DoneCallback done) = 0;
};

// The desktop keyring through qtkeychain. Without a keyring every call fails
// with a French message; nothing falls back to a plain file. The keyring is
// reached from a thread of its own: callbacks run later, on the caller's thread.
class KeychainSecureStore : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service = "Tarvelinko");
  void read(const QString& key, ReadCallback done) override;
  void write(const QString& key, const QString& value, DoneCallback done) override;
  void remove(const QString& key, DoneCallback done) override;

 private:
  QString service_;
};

// Kept in memory only: tests, and nothing else.
class MemorySecureStore : public SecureStore {
 public:
  void read(const QString& key, ReadCallback done) override;
  void write(const QString& key, const QString& value, DoneCallback done) override;
  void remove(const QString& key, DoneCallback done) override;
  QMap<QString, QString> values;
  QString failWith;  // when set, every call fails with this message
};

// Writes a value; a keyring that refuses the write once gets the key deleted (its
// failure ignored) and the write tried again, whose failure is passed on.
void aiSecureWrite(SecureStore& store, const QString& key, const QString& value,
                   SecureStore::DoneCallback done);
