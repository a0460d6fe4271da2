#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "shared/shown_state.h"
#include "features/biens/bien_texts.h"
#include "services/providers.h"

class QLabel;
class QToolButton;
class RefreshWhenShown;

// The read-only sheet of one property: its owner, its description, location
// and occupants, the missions that name it, and the way to start one. Made once; a
// write sets again only the parts whose values changed, and a write of other rows
// changes nothing. Not shown, the page waits until it is shown again.
class BienDetailScreen : public PageScaffold {
  Q_OBJECT
 public:
  BienDetailScreen(ProviderScope& scope, const QString& bienId, QWidget* parent = nullptr);

  QToolButton* editAction() const { return edit_; }
  QToolButton* deleteAction() const { return delete_; }
  // Asks, then marks the property deleted and goes back to the list.
  void deleteBien();
  // How many times the page was made whole, for tests.
  int rebuilds() const { return rebuilds_; }

 Q_SIGNALS:
  void navigate(const QString& location);

 private:
  struct MissionLine {
    QString id, reference, statut;
    bool operator==(const MissionLine&) const = default;
  };
  // What the page shows.
  struct State {
    std::optional<Bien> bien;
    QString error;
    std::optional<QString> owner;  // the owner's name, none when unknown
    QList<MissionLine> missions;
    bool operator==(const State&) const = default;
  };
  State currentState() const;
  void follow();
  void build(const State& state);
  void setOwner(const State& state);
  void setSections(const Bien& bien);
  void setMissions(const State& state);

  ProviderScope& scope_;
  QString bienId_;
  std::shared_ptr<LiveQuery<std::optional<Bien>>> bien_;
  std::shared_ptr<LiveQuery<RowMap<Client>>> clients_;  // refreshes the owner's name
  std::shared_ptr<LiveList<Mission>> missions_;  // those that may name this property
  QToolButton* edit_;
  QToolButton* delete_;
  RefreshWhenShown* refresh_;
  ShownState<State> shown_;
  QWidget* page_ = nullptr;
  QLabel* ownerName_ = nullptr;
  QWidget* sections_ = nullptr;
  QList<bien_texts::Section> sectionsShown_;  // what the cards in sections_ show
  QWidget* missionsCard_ = nullptr;
  QLabel* missionsTitle_ = nullptr;
  int rebuilds_ = 0;
};
