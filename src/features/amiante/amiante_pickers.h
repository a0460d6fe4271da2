#pragma once

#include <functional>

#include "features/amiante/amiante_norme.h"

class BottomSheet;
class QWidget;

// The sheet of works table A.1 with its search; a pick closes it and hands the item over.
BottomSheet* showNormeSelector(QWidget* context, const NormeAmiante& norme,
                               std::function<void(const OuvrageNorme&)> onPick);
// The sheet of the saved materials; a pick closes it and hands the preset over.
BottomSheet* showPresetSelector(QWidget* context, const PresetsAmiante& presets,
                                std::function<void(const PresetAmiante&)> onPick);
