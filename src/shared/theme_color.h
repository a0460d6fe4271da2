#pragma once

#include <QColor>

#include <functional>
#include <type_traits>

struct AppTheme;

// A colour handed to a shared widget: either fixed, or picked from the theme in
// force, so that the widget follows a switch between light and dark by itself.
//   new StatusBadge("Terminée", [](const AppTheme& t) { return t.semantic.success; });
class ThemeColor {
 public:
  ThemeColor(const QColor& fixed) : pick_([fixed](const AppTheme&) { return fixed; }) {}
  ThemeColor(Qt::GlobalColor fixed) : ThemeColor(QColor(fixed)) {}
  template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<QColor, F, const AppTheme&>>>
  ThemeColor(F pick) : pick_(std::move(pick)) {}

  // The colour under the theme in force.
  QColor resolve() const;

 private:
  std::function<QColor(const AppTheme&)> pick_;
};

// The colour at an opacity between 0 and 1.
QColor withOpacity(QColor color, double opacity);
