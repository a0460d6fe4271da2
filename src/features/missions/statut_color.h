#pragma once

#include <QColor>
#include <QString>

struct AppTheme;

// The colour of a mission status in the list and on the detail screen.
QColor statutColor(const AppTheme& theme, const QString& statut);
