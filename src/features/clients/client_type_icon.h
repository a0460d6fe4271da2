#pragma once

#include <QString>

// The icon of the application's icon font that stands for a client type
// (the type's icon key drawn with the font at hand).
QString clientTypeIcon(const QString& typeClient);
