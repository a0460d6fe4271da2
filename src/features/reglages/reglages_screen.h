#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "shared/page_scaffold.h"
#include "data/db/database_bootstrap.h"

class ProviderScope;
class QVBoxLayout;
class RefreshWhenShown;
class Router;
struct Diagnostiqueur;

// The settings destination: who the diagnostician is, and an entry for every
// settings screen. It edits nothing itself; it follows the current profile (its
// card's texts set in place, once shown again when a change came while hidden) and
// tells how the main database came up at start.
class ReglagesScreen : public PageScaffold {
  Q_OBJECT
 public:
  // How the main database came up; nothing when the start-up did not run.
  struct DatabaseStatus {
    std::optional<BootstrapResult> result;
    QString error;
  };

  ReglagesScreen(ProviderScope& scope, Router& router, QWidget* parent = nullptr);

  // The database status as the start-up left it (tests give their own).
  static DatabaseStatus startupDatabaseStatus();
  void setDatabaseStatus(const DatabaseStatus& status);

  // The profile card's title and subtitle for a profile, or for none.
  static QString profileTitle(const std::optional<Diagnostiqueur>& profile);
  static QString profileSubtitle(const std::optional<Diagnostiqueur>& profile);

  // An entry by its title (the profile card is "profileCard"), or null.
  QWidget* entry(const QString& title) const;
  // How many times the page was made whole, for tests.
  int builds() const { return builds_; }

 private:
  struct Entry {
    QString icon;
    QString title;
    QString subtitle;
    std::function<void()> action;  // none: shown without chevron, does nothing
    QColor iconColor = {};          // the primary colour when not given
  };

  void rebuild();
  std::optional<Diagnostiqueur> profile() const;
  void showProfile();
  QWidget* profileCard();
  QWidget* section(const QString& title);
  QWidget* tile(const Entry& entry);
  QWidget* databaseStatusTile();
  void contactDeveloper();

  ProviderScope& scope_;
  Router& router_;
  DatabaseStatus database_;
  QVBoxLayout* list_ = nullptr;
  RefreshWhenShown* refresh_ = nullptr;
  int builds_ = 0;
};
