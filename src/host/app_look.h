#pragma once

class QApplication;
class QStyle;
class FontWarmUp;

// The style the program draws with, under its style sheet: cards (CardStyle), text labels
// drawn from the layouts they keep, scroll bars (ScrollBarStyle), Fusion for the rest.
QStyle* newAppStyle();

// The look the program runs with, installed on the application once it has its
// name: the style (cards, text labels, scroll bars), the French locale and Qt's French texts,
// then the theme (palette, application-wide style sheet, font). The benchmarks install
// it the same way, so that what they time is what the user sees.
void installAppLook(QApplication& app, FontWarmUp* fonts = nullptr);
