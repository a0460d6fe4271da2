#pragma once

#include <QHash>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"

class QPushButton;

// The findings of one room of the building tree, or of one outdoor zone ("abords",
// "divers"): one card per element examined, and a button to add one from the
// standard's list for that place. It follows the dossier in place: a card is made for a
// new finding, and a finding changed is shown in its own card; text typed changes nothing else.
class TermitesConstatsScreen : public DossierPage {
  Q_OBJECT
 public:
  TermitesConstatsScreen(ProviderScope& scope, const QString& missionId, std::optional<QString> pieceId,
                         QString zone, QWidget* parent = nullptr);
  ~TermitesConstatsScreen() override;

  // Opens the list of elements; the one tapped becomes a new finding.
  void chooseElement();
  void addElement(const QString& element);
  // How many times a card was set in place to show its stored finding, for tests.
  int patchCount() const { return patches_; }

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // Whether the stored finding with that id is one of this list's.
  bool isHere(const QString& id) const;
  // A stored finding as its card shows it.
  static QString shownOf(QVariantMap constat);
  void change(const QString& id, const ColumnValues& values, bool refresh);
  // The card of that finding shows it as stored; the page builds when it cannot.
  void showStored(const QString& id);
  void askRemove(const QString& id, const QString& element);

  const std::optional<QString> pieceId_;
  const QString zone_;
  QStringList choices_;
  InPlaceContent content_;
  QPointer<QWidget> empty_;
  std::unique_ptr<KeyedWidgets> cards_;
  // The findings as their cards show them, typed text included.
  QHash<QString, QVariantMap> rows_;
  int patches_ = 0;
};
