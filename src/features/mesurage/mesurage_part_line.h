#pragma once

#include <QStringList>
#include <QWidget>

#include <array>

#include "shared/laid_out_text.h"

class QHBoxLayout;
class QSpacerItem;
class QToolButton;

// A part of a measured room in its page's table: its name, its surface and the marks of
// the four totals it counts in, drawn by the line itself in the table's columns, and its
// delete button. A label per column made each part seven widgets to make, polish, show,
// paint and destroy; it is now the line and its button, looking the same.
class MesurePartLine : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSpacing = 12;
  static constexpr int kSurfaceWidth = 64;
  static constexpr int kFlagWidth = 20;
  static constexpr int kActionWidth = 32;

  explicit MesurePartLine(QWidget* parent = nullptr);

  void setName(const QString& name);
  void setSurface(const QString& surface);
  void setFlags(const std::array<bool, 4>& flags);

  QString name() const { return texts_[0]; }
  QString surface() const { return texts_[1]; }
  // "✓" for a total counted, "—" for one left out, in the columns' order.
  QStringList marks() const { return texts_.mid(2); }
  QToolButton* removeButton() const { return remove_; }
  // The font of a mark, bold for a total counted.
  QFont markFont(bool on) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Each column's place keeps the size its label had, so that the row lays out as before.
  void fitColumn(int column);
  // The texts drawn, for screen readers: labels gave theirs, the line gives its own.
  void describe();
  QFont columnFont(int column) const;
  // A column's text laid out once for its measure and its paints; null when it cannot be.
  const LaidOutText* laidOut(int column) const;

  QHBoxLayout* row_;
  // Name, surface, then the four marks.
  QStringList texts_;
  std::array<bool, 4> flags_{};
  std::array<QSpacerItem*, 6> columns_{};
  mutable std::array<LaidOutText, 6> laid_;
  QToolButton* remove_;
};
