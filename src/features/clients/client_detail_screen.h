#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "shared/shown_state.h"
#include "shared/stat_card.h"
#include "services/providers.h"

class QLabel;
class StatusBadge;
#include <QLineEdit>
class QToolButton;
class QVBoxLayout;
class RefreshWhenShown;

// One client: identity and status, contact details that open a call, a mail
// or a map, the counts of properties and missions, and its properties with a
// search. The client is deleted here, with its properties. A write of its
// properties or missions sets the counts and the property lines in place, a write
// of other rows changes nothing, a write of the client sets the texts it shows; not
// shown, the page waits until shown again.
class ClientDetailScreen : public PageScaffold {
  Q_OBJECT
 public:
  ClientDetailScreen(ProviderScope& scope, const QString& clientId, QWidget* parent = nullptr);

  QLineEdit* biensSearch() const { return search_; }
  QWidget* contactsCard() const { return contacts_; }
  QWidget* biensList() const { return biensList_; }
  QToolButton* editAction() const { return edit_; }
  QToolButton* deleteAction() const { return delete_; }

  // Asks, then deletes the client and its properties and goes back to the list.
  void deleteClient();
  // Asks, then deletes one property.
  void deleteBien(const QString& bienId);
  // How many times the page was made whole, for tests.
  int rebuilds() const { return rebuilds_; }

 Q_SIGNALS:
  void navigate(const QString& location);

 private:
  // What the page shows.
  struct State {
    std::optional<Client> client;
    QString error;
    RowList<Bien> biens;
    int64_t missions = 0;
    bool operator==(const State&) const = default;
  };
  void follow();
  void rebuild();
  void rebuildBiens();
  QWidget* identityCard();
  // Sets the texts the client's own fields give: title, identity card, contacts.
  void showClient(const Client& client);
  QWidget* contactRow(const QString& icon, const QString& text, std::function<void()> open);

  ProviderScope& scope_;
  QString clientId_;
  std::shared_ptr<LiveQuery<std::optional<Client>>> client_;
  std::shared_ptr<LiveList<Bien>> biens_;
  std::shared_ptr<LiveQuery<int64_t>> missions_;
  QString searchText_;
  QToolButton* edit_;
  QToolButton* delete_;
  QPointer<QWidget> page_;
  QPointer<QLineEdit> search_;
  QPointer<QWidget> contacts_;
  QString contactsShown_;  // the contact lines the contacts card shows
  QPointer<QLabel> avatar_;
  QPointer<QLabel> name_;
  QPointer<QLabel> type_;
  QPointer<QLabel> siret_;
  QPointer<StatusBadge> statut_;
  QPointer<QWidget> biensList_;
  QPointer<StatCard> biensCount_;
  QPointer<StatCard> missionsCount_;
  RefreshWhenShown* refresh_ = nullptr;
  ShownState<State> shown_;
  int rebuilds_ = 0;
};
