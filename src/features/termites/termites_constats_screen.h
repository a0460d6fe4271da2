#pragma once

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"
#include "shared/json.h"
#include "shared/keyed_widgets.h"

class CardsInView;
class QPushButton;

// The findings of one room of the building tree, or of one outdoor zone ("abords",
// "divers"): one card per element examined, and a button to add one from the
// standard's list for that place. The cards are made as they come into view. It follows the dossier in place: a card is made for a
// new finding, and a finding changed is shown in its own card; text typed changes nothing else.
// A write, its own or another screen's, reads only the findings written.
class TermitesConstatsScreen : public DossierPage {
  Q_OBJECT
 public:
  TermitesConstatsScreen(ProviderScope& scope, const QString& missionId, std::optional<QString> pieceId,
                         QString zone, QWidget* parent = nullptr);
  ~TermitesConstatsScreen() override;

  // Opens the list of elements; the one tapped becomes a new finding.
  void chooseElement();
  void addElement(const QString& element);
  // Makes every finding's card now, not only those in view.
  void makeEveryCard() override;
  // How many times a card was set in place to show its stored finding, for tests.
  int patchCount() const { return patches_; }

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // The findings written read alone (the room's name when the building tree was written).
  bool patch(const TableChanges& changes) override;
  // Shows these findings as stored now: each card set, made or taken out in place, in
  // the list's order; those of gone are not read. False when the page shows no list.
  // `listed`: the page's whole list, read once, where the findings written are looked up.
  bool showWritten(const QList<QString>& ids, const QSet<QString>& gone = {},
                   const QHash<QString, QVariantMap>* listed = nullptr);
  // The page's own write of one finding shown in place; the page builds when it cannot.
  void showOwn(const QString& id);
  QWidget* cardOf(const QVariantMap& constat);
  // Whether the stored finding with that id is one of this list's.
  bool isHere(const QString& id) const;
  // Whether a stored finding is one of this list's.
  bool placedHere(const QVariantMap& stored) const;
  // A stored finding as its card shows it.
  static QString shownOf(QVariantMap constat);
  void change(const QString& id, const ColumnValues& values, bool refresh);
  // The card of that finding shows it as stored; the page builds when it cannot.
  void showStored(const QString& id);
  void askRemove(const QString& id, const QString& element);

  const std::optional<QString> pieceId_;
  const QString zone_;
  QStringList choices_;
  Json categories_ = Json::array();
  InPlaceContent content_;
  QPointer<QWidget> empty_;
  std::unique_ptr<CardsInView> cards_;  // made as they come into view
  // The findings as their cards show them, typed text included.
  QHash<QString, QVariantMap> rows_;
  // A stored finding as its card shows it: what waits laid over it.
  QVariantMap withWaiting(const QVariantMap& stored);
  int patches_ = 0;
};
