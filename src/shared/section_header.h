#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

// The title of a section of a page, with optional widgets at its right end.
class SectionHeader : public QWidget {
  Q_OBJECT
 public:
  explicit SectionHeader(const QString& title, const QList<QWidget*>& trailing = {}, QWidget* parent = nullptr);
  void addTrailing(QWidget* widget);
  QString title() const;
  void setTitle(const QString& title);

 private:
  QLabel* title_;
  QHBoxLayout* row_;
};
