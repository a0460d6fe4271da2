#pragma once

#include <QString>

#include "features/shared/control_help.h"

class BottomSheet;
class QWidget;

// The help of one control code in a resizable bottom sheet (70 % of the window, from
// 25 % to all of it): "Aide — <code>", the sheet's reference in the primary colour,
// then what is checked, the risk, how to check, the decision rule and, in the danger
// colour, the wording of the defect; empty parts are left out.
BottomSheet* openControlHelpSheet(QWidget* context, const QString& code, const ControlHelp& help);
