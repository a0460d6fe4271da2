/*
 * Checks, under the light and the dark theme, which colour a mission's status text gets, an
 * unknown text falling back to the outline colour of a draft.
 */
#include <gtest/gtest.h>

#include "shared/theme.h"
#include "features/missions/statut_color.h"

namespace {

TEST(StatutColorTest, Table) {
  for (Brightness b : {Brightness::Light, Brightness::Dark}) {
    const AppTheme t = buildAppTheme(b);
    EXPECT_EQ(statutColor(t, QString::fromUtf8("Terminée")), t.semantic.success);
    EXPECT_EQ(statutColor(t, "En cours"), t.scheme.primary);
    EXPECT_EQ(statutColor(t, QString::fromUtf8("Planifiée")), QColor(245, 158, 11));
    EXPECT_EQ(statutColor(t, QString::fromUtf8("Annulée")), t.semantic.danger);
    EXPECT_EQ(statutColor(t, "Brouillon"), t.scheme.outline);
    EXPECT_EQ(statutColor(t, "N'importe quoi"), statutColor(t, "Brouillon"));
    // The match is case-sensitive: a lower-case initial is already an unknown status.
    EXPECT_EQ(statutColor(t, "terminée"), t.scheme.outline);
  }
}

}  // namespace
