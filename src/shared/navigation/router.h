#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

#include "shared/navigation/route_table.h"
#include "shared/navigation/screen_registry.h"

class AppShell;
class ProviderScope;
class PageStack;
class QWidget;

// The application's navigation. The shell has six branches, each with its own
// stack of pages; the root navigator stacks pages above the whole shell (mission
// screens). Routed pages are built from the route table and the screen registry;
// plain pages are pushed as widgets without a route.
//
// A page is closed only once its forms let it go (EditSession::leaveAll): a stored
// element's edits are stored first, a new element typed is dropped only after
// "Abandonner ce nouvel élément ?". Until then go/replace/pop do nothing; after "Oui"
// they run again. Another branch made current (a tab tapped, a location elsewhere) asks
// the same for the new elements typed in the branch it leaves: "Non" stays on them,
// "Oui" closes their pages (and those above them); other pages wait as they are.
//
//   router.go("/missions/" + id);                       // a location: the stack above it is rebuilt
//   router.push(RouteTable::location({"missions", id, "biens"}, {{"client", clientId}}),
//               {}, this, [this](const QVariant&) { reload(); });   // waits for the page to close
//   router.pushPage(new RapportsScreen(...), this, [](const QVariant& r) { ... });
//   Router::of(this)->pop(this, result);                 // a page closes itself with a result
class Router : public QObject {
  Q_OBJECT
 public:
  // Called when a pushed page closes: with the result given to pop(), or an
  // invalid QVariant when it closed without one (back arrow, replaced stack).
  using ResultCallback = std::function<void(const QVariant& result)>;
  enum class Target { Current, Root };

  // host: the widget that will hold widget(). The pages are then made in their
  // place, so that the style sheet gives them their looks once, not again each
  // time a widget above them moves.
  Router(ProviderScope& scope, const RouteTable& table = RouteTable::app(),
         const ScreenRegistry& screens = ScreenRegistry::global(), QObject* parent = nullptr,
         QWidget* host = nullptr);
  ~Router() override;

  // The widget that shows the shell and the pages above it; its owner takes it.
  QWidget* widget() const;
  AppShell* shell() const { return shell_; }

  // The router of the window a widget is in.
  static Router* of(const QWidget* widget);

  // Shows a location: its branch becomes current, its stack becomes the routes
  // above it (pages already there for the same locations are kept), and pages
  // above the shell are closed, then the root part of the chain is opened.
  void go(const QString& location, const QVariant& extra = {});
  // Opens a location on top of what is shown: root routes above the shell, branch
  // routes on their branch (which becomes current), or above the shell when pages
  // are already open there.
  void push(const QString& location, const QVariant& extra = {}, const QObject* context = nullptr,
            ResultCallback done = {});
  // Closes the top page and opens a location in its place.
  void replace(const QString& location, const QVariant& extra = {});
  // Shows a widget as a page above the current one (or above the shell for Root).
  // The router owns the page from now on.
  void pushPage(QWidget* page, const QObject* context = nullptr, ResultCallback done = {},
                Target target = Target::Current);

  // A registered screen built with its arguments, for a page pushed without a
  // route (tools, comparison page); while the screen is not registered, a
  // PlaceholderPage titled fallbackTitle, or the screen's own French title. Made inside
  // the navigator that pushPage() (Target::Current) puts it in.
  QWidget* buildScreen(const QString& screen, const RouteArgs& args = {}, const QString& fallbackTitle = {});
  const ScreenRegistry& screens() const { return screens_; }

  // Closes the top page; false when nothing can be closed.
  bool pop(const QVariant& result = {});
  // Closes this page (and nothing else) with a result; false when it is not closed
  // (not found, or its forms are asked first).
  bool pop(QWidget* page, const QVariant& result = {});
  bool canPop() const;
  bool canPop(const QWidget* page) const;

  // A page that asks for it (one that depends on its location only) is kept, hidden, when
  // closed by pop(): its location opened again without extra over the same page as before,
  // it is shown again (it follows its data once shown) instead of
  // being made anew, and it is not undone on the way back. It goes once the page under it
  // closes or other pages are kept. Not kept: a page holding edits when it closes. A page
  // stops asking (keep false) while it shows what a page made anew would not show.
  static void keepWhenClosed(QWidget* page, bool keep = true);

  // Switches branch without resetting it; its first page is built on first visit.
  void goBranch(int index);
  int currentBranch() const { return current_; }

  // The location of the top routed page shown (plain pages have none).
  QString location() const;
  QWidget* currentPage() const;
  // The pages of a branch, bottom first, and of the root navigator.
  QList<QWidget*> branchPages(int branch) const;
  QList<QWidget*> rootPages() const;
  QStringList branchLocations(int branch) const;
  QStringList rootLocations() const;

 Q_SIGNALS:
  void changed();

 private:
  struct Entry {
    QPointer<QWidget> page;
    QString location;  // empty for plain pages
    ResultCallback done;
    QPointer<const QObject> context;
    bool hasContext = false;
  };

  struct Kept {
    QPointer<QWidget> page;
    QString location;
    QPointer<QWidget> under;  // the page it was opened over
  };

  // True when the pages may close now; otherwise retry runs once they may.
  bool release(const QList<QWidget*>& pages, const std::function<void()>& retry);
  // True when the current branch may give way to next now; otherwise retry runs once
  // the new elements typed there are abandoned.
  bool leaveBranch(int next, const std::function<void()>& retry);
  QWidget* buildPage(const RouteMatch& match, QWidget* parent = nullptr);
  QWidget* buildScreen(const QString& screen, const RouteArgs& args, const QString& fallbackTitle, QWidget* parent);
  QWidget* errorPage(const QString& location);
  Entry makeEntry(QWidget* page, const QString& location, const QObject* context, ResultCallback done);
  void addEntry(QList<Entry>& stack, PageStack* navigator, Entry entry);
  // Closes the entry; popped from over the page under, keeps it when it asks for it.
  void closeEntry(Entry entry, const QVariant& result, QWidget* under = nullptr);
  // The page kept for that location over under, taken back; null when there is none.
  QWidget* takeKept(const QString& location, QWidget* under);
  // Top page of a stack (null when empty).
  static QWidget* top(const QList<Entry>& stack);
  void clearRoot();
  void ensureBranchBuilt(int index);
  void sync();
  QList<Entry>& visibleStack();
  PageStack* visibleNavigator();

  ProviderScope& scope_;
  const RouteTable& table_;
  const ScreenRegistry& screens_;
  QPointer<PageStack> root_;
  AppShell* shell_ = nullptr;
  std::array<QList<Entry>, 6> branches_;
  QList<Entry> rootStack_;
  QList<Kept> kept_;
  int current_ = 0;
};
