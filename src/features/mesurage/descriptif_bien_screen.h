#pragma once

#include <optional>

#include "features/mesurage/descriptif_materiaux.h"
#include "features/shared/dossier_page.h"

// The materials of every measured room of the property, as one numbered table of
// elements per room; elements are added, edited and deleted one at a time.
class DescriptifBienScreen : public DossierPage {
  Q_OBJECT
 public:
  DescriptifBienScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // Opens the element sheet for the room (the element when editing).
  void openSheet(const QString& pieceId, const std::optional<descriptif::Element>& element);
  // Asks, then removes the element from the room's description.
  void askRemove(const QString& pieceId, const descriptif::Element& element);

 private:
  void build() override;
};
