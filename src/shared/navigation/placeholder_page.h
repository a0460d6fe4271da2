#pragma once

#include <QString>

#include "shared/page_scaffold.h"

// The page a route shows while its screen is not built yet: a French title
// and a line saying so. Registering the screen replaces it.
class PlaceholderPage : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr const char* kMessage = "Cet écran n'est pas encore disponible.";

  // A title given by the caller (a tool's label), else the screen's own.
  PlaceholderPage(const QString& screen, const QString& title = {}, QWidget* parent = nullptr);
  QString screen() const { return screen_; }

  // The French title of a screen of the route table ("Sauvegarde & Restauration").
  static QString titleFor(const QString& screen);

 private:
  QString screen_;
};
