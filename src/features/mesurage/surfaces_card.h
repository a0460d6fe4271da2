#pragma once

#include <QString>

#include "features/mesurage/mesurage_repository.h"

class QFrame;

// The four surface totals side by side on a card, "Hab.", "Carrez", "Réf." and "Sol", each
// with 2 decimals followed by unit; the value labels carry valueName.
QFrame* surfacesCard(const SurfaceTotaux& totaux, const QString& unit, const QString& valueName);
// Shows other totals in a card made by surfacesCard, in its own labels.
void showSurfaces(QFrame* card, const SurfaceTotaux& totaux, const QString& unit, const QString& valueName);
