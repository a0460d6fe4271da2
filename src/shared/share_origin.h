#pragma once

#include <QRectF>

class QWidget;

// The anchor of the system share sheet: a 1 × 1 rectangle at the centre of the
// window (of the given widget, else the application's first window), in logical pixels.
QRectF shareOrigin(const QWidget* context = nullptr);
