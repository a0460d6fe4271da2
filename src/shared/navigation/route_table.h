#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Where a routed page opens: in its branch's stack (the tab bar stays) or on the
// root navigator above the whole shell.
enum class RouteNavigator { Branch, Root };

// How one screen argument is read from a location.
struct RouteArgDef {
  enum class Source {
    Path,        // a ":name" segment, decoded once
    Query,       // query string text; absent stays absent unless a default is given
    QueryInt,    // query string read as an integer; 0 when not a number
    ExtraMap,    // the navigation's extra object as a string-keyed map
    ExtraList,   // the navigation's extra object as a list
    Constant,    // a fixed value of the route
  };
  QString name;    // the argument's name as screens read it ("missionId", ...)
  Source source = Source::Path;
  QString key;     // path parameter or query key
  QVariant fallback;  // default; an invalid QVariant means "absent"
};

struct RouteDef {
  QString pattern;  // "/missions/:id/gaz"
  QString screen;   // the screen class the route builds ("GazDashboardScreen")
  int branch = 0;   // 0 dashboard, 1 clients, 2 missions, 3 biens, 4 ca, 5 reglages
  RouteNavigator navigator = RouteNavigator::Branch;
  QList<RouteArgDef> args;
};

// The arguments a route hands its screen, by name. An argument that the location
// does not give and that has no default is absent (has() is false).
class RouteArgs {
 public:
  RouteArgs() = default;
  explicit RouteArgs(QVariantMap values) : values_(std::move(values)) {}
  bool has(const QString& name) const { return values_.contains(name); }
  QString text(const QString& name, const QString& fallback = {}) const {
    return values_.contains(name) ? values_.value(name).toString() : fallback;
  }
  int integer(const QString& name, int fallback = 0) const {
    return values_.contains(name) ? values_.value(name).toInt() : fallback;
  }
  QVariantMap map(const QString& name) const { return values_.value(name).toMap(); }
  QVariantList list(const QString& name) const { return values_.value(name).toList(); }
  QVariant value(const QString& name) const { return values_.value(name); }
  const QVariantMap& values() const { return values_; }
  bool operator==(const RouteArgs&) const = default;

 private:
  QVariantMap values_;
};

// One location matched against the table.
struct RouteMatch {
  const RouteDef* route = nullptr;
  QString location;  // as navigated, with its query
  QString path;      // the path part, still encoded
  QVariantMap pathParams;  // decoded once
  QList<QPair<QString, QString>> query;  // decoded ("+" is a space)
  RouteArgs args;
};

// Every addressable screen of the application and how a location maps onto it.
class RouteTable {
 public:
  static const QStringList& branchRoots();  // "/dashboard" ... "/reglages", in branch order
  static const RouteTable& app();           // the application's routes

  explicit RouteTable(QList<RouteDef> routes);
  const QList<RouteDef>& routes() const { return routes_; }
  const RouteDef* find(const QString& pattern) const;

  // The route for a location: segments compared one by one, a literal segment
  // winning over a parameter. Nothing for an unknown path.
  std::optional<RouteMatch> match(const QString& location, const QVariant& extra = {}) const;

  // The locations of the routes above a match, outermost first, ending with the
  // match itself: "/missions/x/gaz" gives "/missions", "/missions/x", "/missions/x/gaz".
  // Every entry carries the location's query.
  QList<RouteMatch> chain(const RouteMatch& match) const;

  // A location from raw segments, each percent-encoded, and query items.
  static QString location(const QStringList& segments,
                          const QList<QPair<QString, QString>>& query = {});

 private:
  QList<RouteDef> routes_;
};
