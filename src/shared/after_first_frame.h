#pragma once

#include <QObject>

#include <functional>

// Runs work that the first frame does not need once that frame is painted, so
// that a start shows its window sooner: on the next turn of the event loop when
// no window is on screen (nothing will be painted: tests, a window not shown
// yet and never shown), else as soon as a widget has painted. Dropped when the
// context goes first.
void afterFirstFrame(const QObject* context, std::function<void()> work);
