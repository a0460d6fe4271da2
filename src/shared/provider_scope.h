#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <any>
#include <concepts>
#include <functional>
#include <memory>

class ProviderScope;

// The text that tells one argument of a family from another: its keyText() when it has
// one (an argument made of several values), else its QVariant text.
template <class Arg>
QString familyArgText(const Arg& arg) {
  if constexpr (requires { { arg.keyText() } -> std::convertible_to<QString>; })
    return arg.keyText();
  else
    return QVariant::fromValue(arg).toString();
}

// A global provider: a name and how to create its value in a scope. The value is
// created on first read and kept for the scope's life (or until invalidated).
template <class T>
struct Provider {
  QString name;
  std::function<std::shared_ptr<T>(ProviderScope&)> create;
};

// A family of providers keyed by an argument (a mission id, ...): one value per
// argument, each kept for the scope's life.
template <class T, class Arg = QString>
struct FamilyProvider {
  QString name;
  std::function<std::shared_ptr<T>(ProviderScope&, const Arg&)> create;
};

// Holds the values of the providers. The root widget owns one; tests build their
// own and override what they fake.
class ProviderScope : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ProviderScope() override;

  template <class T>
  std::shared_ptr<T> read(const Provider<T>& p) {
    return readKey<T>(p.name, [&] { return p.create(*this); });
  }

  template <class T, class Arg>
  std::shared_ptr<T> read(const FamilyProvider<T, Arg>& p, const Arg& arg) {
    return readKey<T>(familyKey(p.name, familyArgText(arg)), [&] { return p.create(*this, arg); });
  }

  // Replaces a provider's value (tests, or a value made elsewhere).
  template <class T>
  void override(const Provider<T>& p, std::shared_ptr<T> value) {
    values_[p.name] = std::any(std::move(value));
    overridden_.insert(p.name, true);
  }
  template <class T, class Arg>
  void override(const FamilyProvider<T, Arg>& p, const Arg& arg, std::shared_ptr<T> value) {
    const QString key = familyKey(p.name, familyArgText(arg));
    values_[key] = std::any(std::move(value));
    overridden_.insert(key, true);
  }

  // A value made elsewhere (on another thread) for a family member not read yet: kept as
  // if read now. False, and nothing changes, when the scope has one already.
  template <class T, class Arg>
  bool provide(const FamilyProvider<T, Arg>& p, const Arg& arg, std::shared_ptr<T> value) {
    const QString key = familyKey(p.name, familyArgText(arg));
    if (values_.contains(key)) return false;
    values_.insert(key, std::any(std::move(value)));
    order_.append(key);
    return true;
  }
  template <class T, class Arg>
  bool has(const FamilyProvider<T, Arg>& p, const Arg& arg) const {
    return values_.contains(familyKey(p.name, familyArgText(arg)));
  }

  // Drops the value so that the next read creates it again; watchers are told.
  template <class T>
  void invalidate(const Provider<T>& p) {
    invalidateKey(p.name);
  }
  template <class T, class Arg>
  void invalidate(const FamilyProvider<T, Arg>& p, const Arg& arg) {
    invalidateKey(familyKey(p.name, familyArgText(arg)));
  }

  bool has(const QString& key) const { return values_.contains(key); }
  static QString familyKey(const QString& name, const QString& argText) { return name + "(" + argText + ")"; }

 Q_SIGNALS:
  // A provider's value was invalidated or replaced; key is its name, or name(arg) for a family.
  void changed(const QString& key);

 private:
  template <class T, class F>
  std::shared_ptr<T> readKey(const QString& key, F make) {
    auto it = values_.find(key);
    if (it != values_.end()) return std::any_cast<std::shared_ptr<T>>(it.value());
    std::shared_ptr<T> value = make();
    // make() may have provided it (a value made elsewhere, waited for).
    if (!values_.contains(key)) order_.append(key);
    values_.insert(key, std::any(value));
    return value;
  }
  void invalidateKey(const QString& key);

  QHash<QString, std::any> values_;
  QHash<QString, bool> overridden_;
  QStringList order_;  // creation order, released in reverse
};
