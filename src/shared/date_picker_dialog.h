#pragma once

#include <QDate>
#include <QString>

#include <functional>

class QCalendarWidget;
class QWidget;

// A calendar in French in a dialog over parent, from 1 January 2020 to 1 January 2035 unless
// told; picked runs with the date chosen, never when cancelled or once parent is gone.
// Returns at once: the window goes on meanwhile (its ways out, its timers).
void pickDate(QWidget* parent, const QString& title, const QDate& initial, std::function<void(const QDate&)> picked,
              const QDate& first = QDate(2020, 1, 1), const QDate& last = QDate(2035, 1, 1));
// The calendar of that dialog, readable in both themes (tests, screenshots).
QCalendarWidget* makeCalendar(QWidget* parent, const QDate& initial, const QDate& first = QDate(2020, 1, 1),
                              const QDate& last = QDate(2035, 1, 1));
