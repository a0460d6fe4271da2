#pragma once

class QApplication;
class FontWarmUp;

// The look the program runs with, installed on the application once it has its
// name: the text-label style, the French locale and Qt's French texts, then the
// theme (palette, application-wide style sheet, font). The benchmarks install it
// the same way, so that what they time is what the user sees.
void installAppLook(QApplication& app, FontWarmUp* fonts = nullptr);
