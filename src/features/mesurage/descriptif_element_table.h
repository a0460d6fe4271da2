#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <QHash>
#include <QImage>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "features/mesurage/descriptif_materiaux.h"
#include "shared/laid_out_text.h"

// A room's table of elements: the header "N°", "Type", "Description", then one line per
// element with its number, type label, value ("—" when empty) and a delete button. One
// widget paints every line (a room of the property holds dozens, a property hundreds:
// a widget per cell cost most of the page's opening). A line is tapped to edit its
// element; its delete button, a tap or the Delete key asks to remove it. Up and Down
// move between lines, Enter or Space edits the line shown current.
class DescriptifElementTable : public QWidget {
  Q_OBJECT
 public:
  // What the tables of one page lay out and draw, once for them all: the same type
  // labels and materials come back room after room (laying a text out was most of a
  // page's opening), and a line's rounded frame, costly to draw, is the same at each
  // height (most of a page's repaint after a delete).
  class Drawn {
   public:
    // As LaidOutText::keep(), from a layout another table made when it fits.
    const LaidOutText* keepText(LaidOutText& slot, const QString& text, const QFont& font, int flags, int width);
    // A line's frame and background on the card, drawn once per size, look and whole
    // pixel ratio.
    const QImage& frame(const QSize& size, qreal ratio, bool focused);
    // The work done so far, for tests: texts laid out, frames drawn.
    int textsLaidOut() const { return textsLaidOut_; }
    int framesDrawn() const { return framesDrawn_; }

   private:
    int textsLaidOut_ = 0;
    int framesDrawn_ = 0;
    // By text, one layout per font and way of laying it out.
    QHash<QString, QList<LaidOutText>> laid_;
    int count_ = 0;
    struct FrameKey {
      int width, height;
      qreal ratio;
      bool focused;
      QRgb card, line, primary;
      bool operator<(const FrameKey& o) const;
    };
    std::map<FrameKey, QImage> frames_;
  };

  // Tables given the same Drawn share it; none given: the table's own.
  explicit DescriptifElementTable(std::shared_ptr<Drawn> drawn = nullptr, QWidget* parent = nullptr);

  // Shows these elements. An element already shown keeps its line, whose number and
  // type label ("Porte 2" becoming "Porte") are set in place; a line comes or goes
  // with its element. Alike elements are told apart by their rank among themselves.
  void showElements(const QList<descriptif::Element>& elements);

  int count() const { return int(lines_.size()); }
  const descriptif::Element& element(int line) const { return lines_[line].element; }
  // The texts a line shows in its three cells.
  QString numberText(int line) const { return QString::number(line + 1); }
  QString valueText(int line) const;
  // Stays the same while the line shows the same element.
  quint64 lineId(int line) const { return lines_[line].id; }
  // Where a line and its delete button are, in this widget, at its current width.
  QRect lineRect(int line) const;
  QRect deleteRect(int line) const;

  // The work done so far: by showElements(), lines made, removed, and kept lines whose
  // number or type label changed; lines whose height was measured for a width.
  struct Work {
    int made = 0;
    int removed = 0;
    int relabelled = 0;
    int measured = 0;
  };
  const Work& work() const { return work_; }
  const Drawn& drawn() const { return *drawn_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void editRequested(const descriptif::Element& element);
  void removeRequested(const descriptif::Element& element);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Line {
    quint64 id = 0;
    QString key;
    descriptif::Element element;
    // The wrapped type and value texts, laid out for the last width asked.
    mutable LaidOutText type;
    mutable LaidOutText value;
  };
  struct Place {
    int top = 0;
    int height = 0;
  };
  // Where the lines go at one width.
  struct Places {
    int width = -1;
    std::vector<Place> places;
    int height = 0;
  };
  // Where each line goes at this width, and the whole height.
  const std::vector<Place>& placesFor(int width) const;
  int headerHeight() const;
  QFont headerFont() const;
  int textHeight(LaidOutText& slot, const QString& text, int width) const;
  int lineAt(const QPoint& pos) const;
  // As p.drawText(rect, flags, text), from a layout the page's tables share.
  void drawShared(QPainter& p, const QRect& rect, int flags, const QString& text) const;
  bool onDelete(int line, const QPoint& pos) const;
  void setHovered(int line, bool onDelete);
  void forgetPlaces();

  std::shared_ptr<Drawn> drawn_;
  std::vector<Line> lines_;
  quint64 nextId_ = 1;
  mutable Work work_;
  // The places at the last widths asked, the latest first: a layout asks the height at
  // its minimum width and at the width it gives, pass after pass, and a table measured
  // again at each would lay every text of the page out again for a change in one room.
  mutable std::array<Places, 3> measured_;
  int hovered_ = -1;
  bool hoveredDelete_ = false;
  int pressed_ = -1;
  bool pressedDelete_ = false;
  int current_ = 0;
};
