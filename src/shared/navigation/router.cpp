/*
 * Keeps the application's open pages as stacks, one per branch plus a root stack whose pages cover
 * the whole shell, and moves between them. go() rebuilds a branch's stack and the root stack from
 * a location's chain, push() and pushPage() add one page, and pop() and replace() take one away.
 * Operations that may close pages ask release() first, then edit the stacks and finish with
 * sync(), which makes the widgets show what the stacks say. Closed pages pass through
 * closeEntry(), which either destroys them or sets a few aside for push() to bring back.
 */
#include "shared/navigation/router.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "shared/edit_session.h"
#include "shared/navigation/app_shell.h"
#include "shared/navigation/page_stack.h"
#include "shared/page_scaffold.h"
#include "shared/navigation/placeholder_page.h"

namespace {
const char* kRouterProperty = "tarvelinkoRouter";
const char* kKeptProperty = "tarvelinkoKeptWhenClosed";
// Enough for the pages of one survey visited in turn from its home.
constexpr qsizetype kKeptPages = 3;

// After the paint already asked for (posted at low priority too): the page that comes up
// is on screen first, and its widgets no longer wait to be painted while the closed page's
// are taken out of the repaint lists one by one. A widget destroyed asks for its area to be
// painted again, hidden or not: with no area, it asks nothing.
void deleteAfterPaint(QWidget* page) {
  page->setGeometry(QRect());
  QCoreApplication::postEvent(page, new QDeferredDeleteEvent, Qt::LowEventPriority);
}

bool keepable(const QWidget* page) {
  if (!page->property(kKeptProperty).toBool()) return false;
  const QList<EditSession*> sessions = page->findChildren<EditSession*>();
  return std::none_of(sessions.begin(), sessions.end(), [](const EditSession* s) { return s->isDirty(); });
}
}  // namespace

// root_ gets its property before any page is built, so of() can find the router from a widget
// placed under it. The shell is the bottom page of root_, shown whenever the root stack is empty.
// Only branch 0 is built here; the others wait until they are needed.
Router::Router(ProviderScope& scope, const RouteTable& table, const ScreenRegistry& screens,
               QObject* parent, QWidget* host)
    : QObject(parent), scope_(scope), table_(table), screens_(screens) {
  root_ = new PageStack(host);
  root_->setProperty(kRouterProperty, QVariant::fromValue<QObject*>(this));
  shell_ = new AppShell(root_);
  root_->addWidget(shell_);
  connect(shell_, &AppShell::destinationSelected, this, &Router::goBranch);
  ensureBranchBuilt(0);
  sync();
}

Router::~Router() {
  // The widgets belong to whoever took widget(); a router left without an owner
  // takes them down with it.
  if (root_ && !root_->parent()) delete root_;
}

QWidget* Router::widget() const { return root_; }

Router* Router::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kRouterProperty);
    if (v.isValid()) return qobject_cast<Router*>(v.value<QObject*>());
  }
  return nullptr;
}

// Tells an answer given at once from one that comes later. If leaveAll() calls back before it
// returns, the result is true and the caller goes on. Otherwise it is false, the caller must stop
// without closing the pages, and a later consent runs retry, which makes the whole call again. The
// state is shared because the callback can outlive this function, and self keeps retry from
// running on a router already destroyed.
bool Router::release(const QList<QWidget*>& pages, const std::function<void()>& retry) {
  enum class When { Asking, Now, Later };
  auto when = std::make_shared<When>(When::Asking);
  QPointer<Router> self(this);
  EditSession::leaveAll(pages, [when, self, retry] {
    if (*when == When::Asking) *when = When::Now;
    else if (self) retry();
  });
  if (*when == When::Now) return true;
  *when = When::Later;
  return false;
}

// Leaving a branch normally keeps its stack for the return. Only a page holding a new element
// stops that: it closes together with everything above it. With a list, a detail, a form and a
// sub-page open, and the new element in the form, from is 2 and the last two go.
bool Router::leaveBranch(int next, const std::function<void()>& retry) {
  if (next == current_) return true;
  const QList<Entry>& stack = branches_[current_];
  qsizetype from = 1;
  while (from < stack.size() && !(stack[from].page && EditSession::holdsNewElementUnder(stack[from].page))) ++from;
  if (from >= stack.size()) return true;
  QList<QWidget*> leaving;
  for (qsizetype i = from; i < stack.size(); ++i) leaving << stack[i].page.data();
  // An element abandoned leaves no form behind showing what was typed for it.
  QList<QPointer<QWidget>> pages(leaving.begin(), leaving.end());
  // Remembers the pages, not their positions, because the stack may have changed by the time the
  // answer comes. It goes from the top down so that removing one entry does not shift those still
  // to be checked.
  auto close = [this, branch = current_, pages] {
    QList<Entry>& s = branches_[branch];
    for (qsizetype i = s.size() - 1; i >= 1; --i)
      if (pages.contains(s[i].page)) closeEntry(s.takeAt(i), {});
  };
  if (!release(leaving, [close, retry] {
        close();
        retry();
      })) {
    // Puts the shell's selection back on the branch that stays open while the answer is pending.
    sync();
    return false;
  }
  close();
  return true;
}

QWidget* Router::buildPage(const RouteMatch& match, QWidget* parent) {
  return buildScreen(match.route->screen, match.args, {}, parent);
}

QWidget* Router::buildScreen(const QString& screen, const RouteArgs& args, const QString& fallbackTitle) {
  // Made where pushPage() puts it: not styled again when it is placed there.
  return buildScreen(screen, args, fallbackTitle, visibleNavigator());
}

QWidget* Router::buildScreen(const QString& screen, const RouteArgs& args, const QString& fallbackTitle,
                             QWidget* parent) {
  if (const ScreenRegistry::Builder* build = screens_.find(screen)) {
    if (QWidget* page = (*build)(ScreenContext{scope_, *this, parent}, args)) return page;
  }
  return new PlaceholderPage(screen, fallbackTitle, parent);
}

QWidget* Router::errorPage(const QString& location) {
  auto* page = new PageScaffold(QStringLiteral("Page introuvable"));
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* text = new QLabel(QStringLiteral("Aucune page ne correspond à l'adresse « %1 ».").arg(location));
  text->setWordWrap(true);
  text->setProperty("muted", true);
  layout->addWidget(text);
  layout->addStretch(1);
  page->setBody(body);
  return page;
}

Router::Entry Router::makeEntry(QWidget* page, const QString& location, const QObject* context,
                                ResultCallback done) {
  Entry e;
  e.page = page;
  e.location = location;
  e.done = std::move(done);
  e.context = context;
  e.hasContext = context != nullptr;
  return e;
}

void Router::addEntry(QList<Entry>& stack, PageStack* navigator, Entry entry) {
  navigator->addWidget(entry.page);
  stack.append(std::move(entry));
}

void Router::keepWhenClosed(QWidget* page, bool keep) { page->setProperty(kKeptProperty, keep); }

QWidget* Router::top(const QList<Entry>& stack) { return stack.isEmpty() ? nullptr : stack.last().page.data(); }

// The caller has already taken the entry out of its stack. under is the page that comes up beneath
// it; without one the closed page is destroyed, since takeKept() finds a page by what lay under
// it.
void Router::closeEntry(Entry entry, const QVariant& result, QWidget* under) {
  if (QWidget* page = entry.page) {
    if (auto* nav = qobject_cast<PageStack*>(page->parentWidget())) {
      // Read before hide(), which moves the focus away from the page.
      QWidget* focused = QApplication::focusWidget();
      const bool focusInside = focused && (focused == page || page->isAncestorOf(focused));
      if (nav->currentWidget() == page) {
        // Hidden while it still takes updates, its place is to be painted again whole: the
        // page that comes up there is painted once with its parts, not alone and then again
        // for them. Then put away: it comes up without a walk through the others.
        page->hide();
        page->setUpdatesEnabled(false);
      }
      nav->removeWidget(page);
      // The keyboard goes back where it was on the page that comes up, as a switch of pages does.
      if (QWidget* shown = nav->currentWidget(); focusInside && shown && shown->focusWidget())
        shown->focusWidget()->setFocus();
    }
    page->hide();
    if (under && !entry.location.isEmpty() && keepable(page)) {
      // Shown again as a page just made shows itself.
      if (QWidget* focused = page->focusWidget()) focused->clearFocus();
      if (auto* scaffold = qobject_cast<PageScaffold*>(page)) scaffold->scrollToTop();
      kept_.append({page, entry.location, under});
      // With three pages kept, a fourth pushes out the oldest. Its new entry has no location,
      // which sends it to the branch that destroys.
      if (kept_.size() > kKeptPages) closeEntry(makeEntry(kept_.takeFirst().page, {}, nullptr, {}), {});
    } else {
      deleteAfterPaint(page);
      // What was kept over it goes with it, as late.
      for (qsizetype i = kept_.size() - 1; i >= 0; --i)
        if (!kept_[i].under || kept_[i].under == page) {
          if (kept_[i].page) deleteAfterPaint(kept_[i].page);
          kept_.removeAt(i);
        }
    }
  }
  // Runs once the entry has left its stack, with an empty result unless a pop gave one. An entry
  // made without a context is answered in every case, one with a context only while that object
  // lives; hasContext tells a context destroyed from one not given.
  if (entry.done && (!entry.hasContext || entry.context)) entry.done(result);
}

// Both the text of the location, query included, and the page beneath must be the same: the same
// address over another page gets a fresh one.
QWidget* Router::takeKept(const QString& location, QWidget* under) {
  for (qsizetype i = 0; i < kept_.size(); ++i)
    if (kept_[i].page && kept_[i].under == under && kept_[i].location == location) return kept_.takeAt(i).page;
  return nullptr;
}

void Router::clearRoot() {
  while (!rootStack_.isEmpty()) closeEntry(rootStack_.takeLast(), {});
}

void Router::ensureBranchBuilt(int index) {
  if (!branches_[index].isEmpty()) return;
  const QString location = RouteTable::branchRoots().value(index);
  const auto match = table_.match(location);
  if (!match) return;
  PageStack* navigator = shell_->branchNavigator(index);
  addEntry(branches_[index], navigator, makeEntry(buildPage(*match, navigator), location, nullptr, {}));
}

QList<Router::Entry>& Router::visibleStack() {
  return rootStack_.isEmpty() ? branches_[current_] : rootStack_;
}

PageStack* Router::visibleNavigator() {
  return rootStack_.isEmpty() ? shell_->branchNavigator(current_) : root_.data();
}

void Router::sync() {
  for (int i = 0; i < int(branches_.size()); ++i)
    if (!branches_[i].isEmpty()) showPage(shell_->branchNavigator(i), branches_[i].last().page);
  shell_->setCurrentIndex(current_);
  showPage(root_, rootStack_.isEmpty() ? static_cast<QWidget*>(shell_) : rootStack_.last().page.data());
  Q_EMIT changed();
}

void Router::go(const QString& location, const QVariant& extra) {
  const auto match = table_.match(location, extra);
  if (!match) {
    if (!release(rootPages(), [this, location, extra] { go(location, extra); })) return;
    clearRoot();
    addEntry(rootStack_, root_, makeEntry(errorPage(location), location, nullptr, {}));
    sync();
    return;
  }
  const int branch = match->route->branch;
  if (!leaveBranch(branch, [this, location, extra] { go(location, extra); })) return;
  const QList<RouteMatch> chain = table_.chain(*match);
  QList<RouteMatch> inBranch, onRoot;
  for (const RouteMatch& m : chain)
    (m.route->navigator == RouteNavigator::Root ? onRoot : inBranch).append(m);

  // Keep the pages of the branch that already stand for the same locations.
  QList<Entry>& stack = branches_[branch];
  // Counts the pages common to both from the bottom. With "/missions" and "/missions/x" open,
  // going to "/missions/x/modifier" keeps both and builds one. A page from pushPage() has no
  // location, so it ends the count.
  qsizetype keep = 0;
  while (keep < stack.size() && keep < inBranch.size() && stack[keep].location == inBranch[keep].location)
    ++keep;
  QList<QWidget*> closing = rootPages();
  for (qsizetype i = keep; i < stack.size(); ++i) closing << stack[i].page.data();
  // Asked once for all the pages to close and before the first is closed, so a pending answer
  // leaves them all in place.
  if (!release(closing, [this, location, extra] { go(location, extra); })) return;
  clearRoot();
  while (stack.size() > keep) closeEntry(stack.takeLast(), {});
  PageStack* navigator = shell_->branchNavigator(branch);
  for (qsizetype i = keep; i < inBranch.size(); ++i)
    addEntry(stack, navigator, makeEntry(buildPage(inBranch[i], navigator), inBranch[i].location, nullptr, {}));
  ensureBranchBuilt(branch);
  for (const RouteMatch& m : onRoot)
    addEntry(rootStack_, root_, makeEntry(buildPage(m, root_), m.location, nullptr, {}));
  current_ = branch;
  sync();
}

void Router::push(const QString& location, const QVariant& extra, const QObject* context, ResultCallback done) {
  const auto match = table_.match(location, extra);
  if (!match) {
    addEntry(rootStack_, root_, makeEntry(errorPage(location), location, context, std::move(done)));
    sync();
    return;
  }
  // With root pages up, a page added to a branch would open unseen beneath them, so branch routes
  // go to the root stack too.
  if (match->route->navigator == RouteNavigator::Root || !rootStack_.isEmpty()) {
    // A page set aside is reused only without an extra, because the location it is found by says
    // nothing of one.
    QWidget* page = extra.isValid() ? nullptr : takeKept(location, rootStack_.isEmpty() ? top(branches_[current_]) : top(rootStack_));
    addEntry(rootStack_, root_, makeEntry(page ? page : buildPage(*match, root_), location, context, std::move(done)));
  } else {
    const int branch = match->route->branch;
    // The answer may come after the caller is gone; the push is then dropped, but one made without
    // a context still runs.
    QPointer<const QObject> from(context);
    if (!leaveBranch(branch, [this, location, extra, from, hasContext = context != nullptr, done] {
          if (!hasContext || from) push(location, extra, from, done);
        }))
      return;
    PageStack* navigator = shell_->branchNavigator(branch);
    QWidget* page = extra.isValid() ? nullptr : takeKept(location, top(branches_[branch]));
    Entry entry = makeEntry(page ? page : buildPage(*match, navigator), location, context, std::move(done));
    // Before addEntry(), so that the branch's own page takes the first place, the one pop() does
    // not remove.
    ensureBranchBuilt(branch);
    current_ = branch;
    addEntry(branches_[branch], navigator, std::move(entry));
  }
  sync();
}

void Router::replace(const QString& location, const QVariant& extra) {
  QList<Entry>& stack = visibleStack();
  if (&stack != &rootStack_ && stack.size() <= 1) {
    go(location, extra);
    return;
  }
  if (!release({stack.last().page.data()}, [this, location, extra] { replace(location, extra); })) return;
  // Taken out before push(), so the new page goes over what was beneath, and closed only after
  // push() has returned.
  Entry old = stack.takeLast();
  push(location, extra);
  closeEntry(std::move(old), {});
  sync();
}

// The entry has no location: location() looks past it, go() does not keep it and closeEntry()
// destroys it rather than setting it aside.
void Router::pushPage(QWidget* page, const QObject* context, ResultCallback done, Target target) {
  Entry entry = makeEntry(page, {}, context, std::move(done));
  if (target == Target::Root || !rootStack_.isEmpty())
    addEntry(rootStack_, root_, std::move(entry));
  else
    addEntry(branches_[current_], shell_->branchNavigator(current_), std::move(entry));
  sync();
}

bool Router::pop(const QVariant& result) {
  if (!canPop()) return false;
  if (!release({visibleStack().last().page.data()}, [this, result] { pop(result); })) return false;
  Entry entry = visibleStack().takeLast();
  closeEntry(std::move(entry), result, currentPage());
  sync();
  return true;
}

// Works at any depth. Root pages can all go, while the first page of a branch is refused. False
// can also mean that the answer is still awaited.
bool Router::pop(QWidget* page, const QVariant& result) {
  auto takeFrom = [&](QList<Entry>& stack, bool keepFirst) {
    for (qsizetype i = stack.size() - 1; i >= (keepFirst ? 1 : 0); --i) {
      if (stack[i].page == page) {
        QPointer<QWidget> target(page);
        if (!release({page}, [this, target, result] {
              if (target) pop(target, result);
            }))
          return false;
        Entry entry = stack.takeAt(i);
        // Over the page under it in its stack, or over the branch shown under the root pages.
        QWidget* under = i > 0 ? stack[i - 1].page.data() : top(branches_[current_]);
        // After takeAt(), i equals the size only if the page was last. Of three, closing index 2
        // leaves a size of 2 and the page may be kept; closing index 1 does not match, and the
        // page is destroyed.
        closeEntry(std::move(entry), result, i == stack.size() ? under : nullptr);
        sync();
        return true;
      }
    }
    return false;
  };
  if (takeFrom(rootStack_, false)) return true;
  for (auto& stack : branches_)
    if (takeFrom(stack, true)) return true;
  return false;
}

bool Router::canPop() const {
  return !rootStack_.isEmpty() || branches_[current_].size() > 1;
}

bool Router::canPop(const QWidget* page) const {
  for (const Entry& e : rootStack_)
    if (e.page == page) return true;
  for (const auto& stack : branches_)
    for (qsizetype i = 1; i < stack.size(); ++i)
      if (stack[i].page == page) return true;
  return false;
}

void Router::goBranch(int index) {
  if (index < 0 || index >= int(branches_.size())) return;
  if (!leaveBranch(index, [this, index] { goBranch(index); })) return;
  ensureBranchBuilt(index);
  if (index == current_ && rootStack_.isEmpty()) return;
  // Root pages are not closed here: the branch changes beneath them.
  current_ = index;
  sync();
}

// Takes the nearest address from the top down, passing over pages without one, and goes on into
// the branch when no root page has one. A page from pushPage() over "/missions/x" still gives
// "/missions/x".
QString Router::location() const {
  const QList<Entry>& stack = rootStack_.isEmpty() ? branches_[current_] : rootStack_;
  for (qsizetype i = stack.size() - 1; i >= 0; --i)
    if (!stack[i].location.isEmpty()) return stack[i].location;
  if (!rootStack_.isEmpty())
    for (qsizetype i = branches_[current_].size() - 1; i >= 0; --i)
      if (!branches_[current_][i].location.isEmpty()) return branches_[current_][i].location;
  return {};
}

QWidget* Router::currentPage() const {
  const QList<Entry>& stack = rootStack_.isEmpty() ? branches_[current_] : rootStack_;
  return stack.isEmpty() ? nullptr : stack.last().page.data();
}

QList<QWidget*> Router::branchPages(int branch) const {
  QList<QWidget*> out;
  for (const Entry& e : branches_[branch]) out << e.page.data();
  return out;
}

QList<QWidget*> Router::rootPages() const {
  QList<QWidget*> out;
  for (const Entry& e : rootStack_) out << e.page.data();
  return out;
}

// Pages without a location give an empty string, so the positions match those of branchPages().
QStringList Router::branchLocations(int branch) const {
  QStringList out;
  for (const Entry& e : branches_[branch]) out << e.location;
  return out;
}

QStringList Router::rootLocations() const {
  QStringList out;
  for (const Entry& e : rootStack_) out << e.location;
  return out;
}
