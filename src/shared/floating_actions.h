#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QPushButton;
class QWidget;

// Buttons that float over a page's content at its bottom right corner, stacked.
namespace floating_actions {

// A rounded button with an icon, in the given colours (44 px high).
QPushButton* pill(const QString& text, const QString& icon, const QColor& background, const QColor& foreground);
// The content with the buttons over it; the returned widget takes both.
QWidget* over(QWidget* content, const QList<QPushButton*>& buttons);

}  // namespace floating_actions
