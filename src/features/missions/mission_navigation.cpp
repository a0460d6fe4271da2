#include "features/missions/mission_navigation.h"

#include <QWidget>

#include "shared/navigation/router.h"

RouterNavigation::RouterNavigation(Router& router) : router_(&router) {}

void RouterNavigation::go(const QString& location) {
  if (router_) router_->go(location);
}

void RouterNavigation::push(const QString& location, const QObject* context, Done done) {
  if (router_) router_->push(location, {}, context, std::move(done));
}

void RouterNavigation::replace(QWidget* page, const QString& location) {
  if (!router_) return;
  // Only the page that asks is replaced, even when another one was opened on top meanwhile.
  if (router_->currentPage() == page) router_->replace(location);
}

void RouterNavigation::pushPage(QWidget* page) {
  if (router_) router_->pushPage(page);
}

void RouterNavigation::pop(QWidget* page, const QVariant& result) {
  if (router_) router_->pop(page, result);
}
