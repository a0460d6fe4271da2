#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class Router;
class QWidget;

// How the mission screens move between pages: the application's router, or a
// recording fake in tests.
class MissionNavigation {
 public:
  using Done = std::function<void(const QVariant& result)>;
  virtual ~MissionNavigation() = default;
  virtual void go(const QString& location) = 0;
  // Opens a location above the current page; done runs when it closes.
  virtual void push(const QString& location, const QObject* context = nullptr, Done done = {}) = 0;
  // Closes page and opens a location in its place.
  virtual void replace(QWidget* page, const QString& location) = 0;
  // Shows a page without a route above the current one.
  virtual void pushPage(QWidget* page) = 0;
  // Closes page (the back action of a page).
  virtual void pop(QWidget* page, const QVariant& result = {}) = 0;
};

class RouterNavigation : public MissionNavigation {
 public:
  explicit RouterNavigation(Router& router);
  void go(const QString& location) override;
  void push(const QString& location, const QObject* context, Done done) override;
  void replace(QWidget* page, const QString& location) override;
  void pushPage(QWidget* page) override;
  void pop(QWidget* page, const QVariant& result) override;

 private:
  QPointer<Router> router_;
};
