#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

#include "shared/navigation/route_table.h"

class ProviderScope;
class Router;

// What a screen gets besides its route arguments.
struct ScreenContext {
  ProviderScope& scope;
  Router& router;
  // The navigator that will hold the page: a screen made inside it is not
  // restyled again, widget by widget, when the router places it.
  QWidget* parent = nullptr;
};

// The screens that routes build, by screen class name ("GazDashboardScreen").
// A route whose screen is not registered shows a PlaceholderPage.
class ScreenRegistry {
 public:
  using Builder = std::function<QWidget*(const ScreenContext&, const RouteArgs&)>;

  // The application's registry; features add their screens to it at load time
  // through a ScreenRegistration.
  static ScreenRegistry& global();

  void add(const QString& screen, Builder builder) { builders_.insert(screen, std::move(builder)); }
  bool contains(const QString& screen) const { return builders_.contains(screen); }
  const Builder* find(const QString& screen) const {
    auto it = builders_.constFind(screen);
    return it == builders_.constEnd() ? nullptr : &it.value();
  }

 private:
  QHash<QString, Builder> builders_;
};

// Registers a screen with the global registry:
//   static const ScreenRegistration reg("GazDashboardScreen",
//       [](const ScreenContext& c, const RouteArgs& a) { return new GazDashboardScreen(c, a.text("missionId")); });
// Loading the library only links each registration into a list, without
// allocating or touching the screen's code: the registry reads the list when
// it is first asked, and again when registrations were added since.
class ScreenRegistration {
 public:
  // `build` is a lambda without captures, made again when the screen is built.
  template <typename Build>
  ScreenRegistration(const char* screen, Build)
      : screen_(screen),
        build_([](const ScreenContext& c, const RouteArgs& a) -> QWidget* { return Build{}(c, a); }),
        next_(last_) {
    last_ = this;
  }
  ScreenRegistration(const ScreenRegistration&) = delete;
  ScreenRegistration& operator=(const ScreenRegistration&) = delete;

 private:
  friend class ScreenRegistry;
  const char* screen_;
  QWidget* (*build_)(const ScreenContext&, const RouteArgs&);
  const ScreenRegistration* next_;
  static const ScreenRegistration* last_;
};
