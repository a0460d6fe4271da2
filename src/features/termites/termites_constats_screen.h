#pragma once

#include <optional>

#include "features/shared/dossier_page.h"

class QPushButton;

// The findings of one room of the building tree, or of one outdoor zone ("abords",
// "divers"): one card per element examined, and a button to add one from the
// standard's list for that place.
class TermitesConstatsScreen : public DossierPage {
  Q_OBJECT
 public:
  TermitesConstatsScreen(ProviderScope& scope, const QString& missionId, std::optional<QString> pieceId,
                         QString zone, QWidget* parent = nullptr);

  // Opens the list of elements; the one tapped becomes a new finding.
  void chooseElement();
  void addElement(const QString& element);

 private:
  void build() override;

  const std::optional<QString> pieceId_;
  const QString zone_;
  QStringList choices_;
};
