#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "shared/edit_session.h"
#include "shared/navigation/router.h"
#include "shared/page_scaffold.h"
#include "shared/provider_scope.h"
#include "support/wait_for.h"

// The ways out of a page.
enum class WayOut { Back, RouterGo, PageDestroyed, WindowClosing };

// A router in a window of its own, 1000 × 800 and shown.
struct RoutedWindow {
  // The page a route opens in a new router, once it is there (null when it is no Page).
  template <class Page>
  Page* openRouted(ProviderScope& scope, const QString& location) {
    routed.reset();  // the pages first, then their router
    router = std::make_unique<Router>(scope);
    routed.reset(router->widget());
    routed->resize(1000, 800);
    routed->show();
    router->push(location);
    waitFor([&] { return qobject_cast<Page*>(router->currentPage()) != nullptr; });
    return qobject_cast<Page*>(router->currentPage());
  }

  // Leaves page by way; false when the window closing would lose something.
  bool leave(PageScaffold* page, WayOut way) {
    switch (way) {
      case WayOut::Back: page->goBack(); break;
      case WayOut::RouterGo: router->go("/clients"); break;
      case WayOut::PageDestroyed: delete page; break;
      case WayOut::WindowClosing: return EditSession::flushAll(routed.get());
    }
    return true;
  }

  std::unique_ptr<Router> router;
  // Declared after the router: its pages go first.
  std::unique_ptr<QWidget> routed;
};
