#pragma once

#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

#include "shared/keyed_widgets.h"
#include "shared/page_scaffold.h"
#include "shared/stat_card.h"
#include "services/providers.h"
#include "features/biens/batiments_hierarchie.h"

#include <QLineEdit>
class QVBoxLayout;
class RefreshWhenShown;

// A client's properties as groups, buildings and dwellings, with a search over
// groups and buildings; properties outside any group are listed apart. A write of
// the client's properties sets the counts again and makes again only the cards of
// the groups it changed, the search field kept; a write of other rows changes
// nothing; not shown, the page waits.
class ClientBatimentsScreen : public PageScaffold {
  Q_OBJECT
 public:
  ClientBatimentsScreen(ProviderScope& scope, const QString& clientId, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  const BatimentsHierarchie& hierarchie() const { return hierarchie_; }
  // Opens or closes a card: "g:" + group number, "b:" + building code.
  void toggle(const QString& key);
  bool isExpanded(const QString& key) const { return expanded_.contains(key); }
  // How many times the page was made whole, and how many group cards were made, for tests.
  int builds() const { return builds_; }
  int groupCardsMade() const { return groupCardsMade_; }

 Q_SIGNALS:
  void navigate(const QString& location);

 private:
  void follow();
  void rebuild();
  // Places the cards of the groups shown: a card is made only for a group new, or
  // whose texts, open cards or properties changed; the others stay.
  void placeGroups();
  // Everything a group's card shows, as one text.
  QString groupShown(const BatimentsHierarchie::Groupe& g, bool expanded) const;
  QWidget* groupCard(const BatimentsHierarchie::Groupe& g);
  QWidget* batimentCard(const BatimentsHierarchie::Batiment& b);
  QWidget* nonRattachesCard();
  QWidget* bienRow(const QString& title, const QString& subtitle, const QString& bienId);

  std::shared_ptr<LiveList<Bien>> biens_;
  BatimentsHierarchie hierarchie_;
  QString searchText_;
  QSet<QString> expanded_;
  QPointer<QLineEdit> search_;
  QPointer<QWidget> groups_;
  std::unique_ptr<KeyedWidgets> groupCards_;
  QList<QPointer<StatCard>> stats_;
  std::optional<RowList<Bien>> shownBiens_;
  RefreshWhenShown* refresh_ = nullptr;
  int builds_ = 0;
  int groupCardsMade_ = 0;
};
