/*
 * Nests three styles by handing each to the next one's constructor, then gives the result to the
 * application, which takes ownership of it, ahead of the locale, the translator and the theme.
 */
#include "host/app_look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "shared/card_style.h"
#include "shared/scroll_bar_style.h"
#include "shared/text_label.h"
#include "shared/theme.h"

QStyle* newAppStyle() { return new CardStyle(new ScrollBarStyle(new TextLabel::Style)); }

void installAppLook(QApplication& app, FontWarmUp* fonts) {
  QApplication::setStyle(newAppStyle());
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));

  // Qt's own French texts for standard dialogs and buttons; without them they stay English.
  auto* qtTranslator = new QTranslator(&app);
  // A regional file is tried before a plain qtbase_fr; when neither folder has one, no translator
  // is installed and the theme still follows.
  if (qtTranslator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      qtTranslator->load(QStringLiteral("qtbase_fr"), QStringLiteral("/usr/share/qt6/translations")))
    QApplication::installTranslator(qtTranslator);

  AppThemeController::instance().install(app, fonts);
}
