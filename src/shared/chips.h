#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "shared/theme_color.h"

class FlowLayout;

// A rounded chip.
//  - Choice: one of a set; tapping it selects it (tapping it again keeps it selected).
//  - Filter: toggles on and off, with a check mark while on.
//  - Action: runs something when tapped; may carry a leading icon.
// The selected state is tinted with the chip's colour (primary by default) at 20 %.
// longPressed() comes after a held press of half a second, or a right click, and
// then no click follows; a chip nobody listens to for it just clicks.
class Chip : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Kind { Choice, Filter, Action };

  Chip(Kind kind, const QString& label, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  // A Material Icons name shown before the label (Action chips; others show it too).
  void setIconName(const QString& name);
  QString iconName() const { return iconName_; }
  // The colour of the selected tint and of the label of a coloured chip
  // (danger for the reasons of a non-visit).
  void setColor(ThemeColor color);
  // Selected, the chip is filled with its colour and its label drawn in white (a result).
  void setSolid(bool on);
  bool isSolid() const { return solid_; }
  // A chip that stands out among its row: border in the primary colour, bold label.
  void setHighlighted(bool on);
  bool isHighlighted() const { return highlighted_; }

  bool isSelected() const { return isChecked(); }
  void setSelected(bool on) { setChecked(on); }

  // What the chip paints under the theme in force.
  QColor fillColor() const;
  QColor borderColor() const;
  QColor labelColor() const;

  // The chip is as wide as this text would make it, even with a shorter label: a
  // label that grows when selected ("A" to "A (1)") moves none of its neighbours.
  void setReservedText(const QString& widest);
  QSize sizeHint() const override;
  // Narrower than its text (only a wrapping row gives it less), its label wraps: as wide
  // as its widest word, and taller.
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 Q_SIGNALS:
  void longPressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void nextCheckState() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool listensForLongPress() const;
  QFont labelFont() const;
  QColor accent() const;

  Kind kind_;
  QString iconName_;
  QString reserved_;
  std::optional<ThemeColor> color_;
  bool highlighted_ = false;
  bool solid_ = false;
  QTimer hold_;
  bool held_ = false;
  bool keyboardFocus_ = false;  // the focus ring shows for keyboard navigation only
  // The label's widths, measured once per label, reserved text and font: a wrapping row
  // asks each chip for its sizes at every layout pass.
  struct Measured {
    QString text, reserved;
    QFont font;
    int width = 0;        // of the label or the reserved text, whichever is wider
    int widestWord = 0;
  };
  const Measured& measured() const;
  mutable std::optional<Measured> measured_;
};

// Chips laid out in rows that wrap when the width runs out.
class ChipWrap : public QWidget {
  Q_OBJECT
 public:
  explicit ChipWrap(QWidget* parent = nullptr);
  // The wrap takes the chip.
  Chip* addChip(Chip* chip);
  Chip* addAction(const QString& label, const QString& iconName = {});
  QList<Chip*> chips() const;
  // The first chip with that label, or null.
  Chip* chip(const QString& label) const;
  void clear();

 private:
  FlowLayout* flow_;
};

// One entry of a chip or segment set: the value the code uses and the label shown.
struct ChipOption {
  QString value;
  QString label;
  ChipOption(const QString& text) : value(text), label(text) {}
  ChipOption(const char* text) : ChipOption(QString::fromUtf8(text)) {}
  ChipOption(QString v, QString l) : value(std::move(v)), label(std::move(l)) {}
};
using ChipOptions = QList<ChipOption>;
ChipOptions chipOptions(const QStringList& texts);

// A wrapping set of choice chips: at most one is selected, the one whose value equals
// the selection (none when no chip has that value). chosen() tells a tap.
class ChoiceChips : public ChipWrap {
  Q_OBJECT
 public:
  explicit ChoiceChips(const ChipOptions& options = {}, QWidget* parent = nullptr);
  ChoiceChips(const QStringList& options, QWidget* parent = nullptr) : ChoiceChips(chipOptions(options), parent) {}

  void setOptions(const ChipOptions& options);
  void setColor(ThemeColor color);
  // Selects the chip of that value, none when there is no such chip. Silent.
  void setSelected(const QString& value);
  QString selected() const { return selected_; }
  Chip* chipFor(const QString& value) const;

 Q_SIGNALS:
  void chosen(const QString& value);

 private:
  void refresh();
  ChipOptions options_;
  std::optional<ThemeColor> color_;
  QString selected_;
};

// A wrapping set of filter chips: any number on. toggled() tells a tap.
class FilterChips : public ChipWrap {
  Q_OBJECT
 public:
  explicit FilterChips(const ChipOptions& options = {}, QWidget* parent = nullptr);
  FilterChips(const QStringList& options, QWidget* parent = nullptr) : FilterChips(chipOptions(options), parent) {}

  void setOptions(const ChipOptions& options);
  // The values on, in the order of the options. Silent.
  void setSelected(const QStringList& values);
  QStringList selected() const;
  Chip* chipFor(const QString& value) const;

 Q_SIGNALS:
  void toggled(const QString& value, bool on);

 private:
  ChipOptions options_;
};
