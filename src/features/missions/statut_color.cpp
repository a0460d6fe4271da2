/*
 * Maps a status to a colour by exact comparison; a text that matches none of the four gets the
 * theme's outline colour.
 */
#include "features/missions/statut_color.h"

#include "shared/theme.h"
#include "features/missions/mission_labels.h"

QColor statutColor(const AppTheme& theme, const QString& statut) {
  if (statut == mission_labels::kTerminee) return theme.semantic.success;
  if (statut == mission_labels::kEnCours) return theme.scheme.primary;
  // A fixed colour, unlike the others, which follow the theme.
  if (statut == mission_labels::kPlanifiee) return QColor(245, 158, 11);
  if (statut == mission_labels::kAnnulee) return theme.semantic.danger;
  return theme.scheme.outline;
}
