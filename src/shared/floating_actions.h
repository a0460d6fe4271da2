#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "shared/theme_color.h"

class QAbstractItemView;
class QPushButton;
class QWidget;

// Buttons that float over a page's content at its bottom right corner, stacked.
namespace floating_actions {

// The colours of a pill, each of the theme in force.
enum class PillLook {
  Tonal,    // primary container
  Primary,
  Success,
  Info,
};

// A rounded button with an icon (44 px high) in the colours of its look, which follow a
// switch between light and dark.
QPushButton* pill(const QString& text, const QString& icon, PillLook look);
// The same whose colours a rule of the application's style sheet gives (by a property the
// caller sets), with the icon in iconColor.
QPushButton* pill(const QString& text, const QString& icon, ThemeColor iconColor);
// The content with the buttons over it; the returned widget (made in parent) takes
// both. The lists of the content scroll their last row clear of the buttons.
QWidget* over(QWidget* content, const QList<QPushButton*>& buttons, QWidget* parent = nullptr);
// A holder for content (still empty, so that moving it costs nothing) that addOver()
// can later put buttons over, without moving the content again.
QWidget* holderFor(QWidget* content, QWidget* parent);
// The buttons over the content of a holder made by holderFor() or over().
void addOver(QWidget* holder, const QList<QPushButton*>& buttons);
// The buttons' own widget in what over() made.
QWidget* buttonsOf(QWidget* holder);
// Lets a list (scrolled by pixel) scroll on past its last row by the height of
// the buttons floating over its end, so nothing of that row stays under them.
void keepLastRowClear(QAbstractItemView* list, QWidget* buttons);

}  // namespace floating_actions
