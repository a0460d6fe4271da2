/*
 * Resolves a colour against the theme in force on each call.
 */
#include "shared/theme_color.h"

#include "shared/theme.h"

QColor ThemeColor::resolve() const { return pick_(appTheme()); }

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(opacity);
  return color;
}
