#pragma once

#include <QString>
#include <QWidget>

// Types text into a widget character by character, accents included
// (QTest::keyClicks aborts on non-ASCII characters).
void typeText(QWidget* widget, const QString& text);
