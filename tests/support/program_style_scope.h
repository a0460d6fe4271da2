#pragma once

#include <QApplication>

#include "host/app_look.h"

// The program's style (cards, scroll bars, text labels) for one test, Fusion again after it:
// what the style draws instead of the sheet is not drawn without it.
struct ProgramStyleScope {
  ProgramStyleScope() { QApplication::setStyle(newAppStyle()); }
  ~ProgramStyleScope() { QApplication::setStyle(QStringLiteral("Fusion")); }
  ProgramStyleScope(const ProgramStyleScope&) = delete;
  ProgramStyleScope& operator=(const ProgramStyleScope&) = delete;
};
