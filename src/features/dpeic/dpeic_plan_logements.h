#pragma once

#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include "features/dpeic/dpeic_lines_model.h"
#include "shared/text_label.h"

class QCheckBox;

// One dwelling as the visit plan lists it: its box (ticked when to visit or visited, left
// as it is once visited) and its two lines of text.
struct DpeicPlanLigne {
  QString id;
  QString titre;
  QString sousTitre;
  bool coche = false;
  bool visite = false;
  bool operator==(const DpeicPlanLigne&) const = default;
};

// The dwellings of the plan in order, followed line by line (setLines()).
class DpeicPlanLogementsModel : public KeyedLinesModel<DpeicPlanLigne> {
  Q_OBJECT
 public:
  static constexpr int IdRole = Qt::UserRole + 1;
  static constexpr int TitreRole = Qt::UserRole + 2;
  static constexpr int SousTitreRole = Qt::UserRole + 3;

  using KeyedLinesModel::KeyedLinesModel;

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // A box ticked or unticked is asked for (cocheDemandee), not set: the page stores it,
  // and the line then shows what was stored.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 Q_SIGNALS:
  void cocheDemandee(const QString& id, bool coche);
};

// Draws a dwelling's line as a row of a check box and two wrapped labels ("titleSmall"
// and "bodySmall") did, the rows 12 px apart; a tap on the box, or Space on the current
// line, asks for it to be ticked or unticked.
class DpeicPlanLogementDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit DpeicPlanLogementDelegate(QCheckBox* box, QObject* parent = nullptr);

  struct Places {
    QRect box, titre, sousTitre;
  };
  // Where a line's parts are drawn in its item of that width.
  Places places(const QRect& item, const QModelIndex& index, const QFont& font) const;
  // The item's height at that width (the gap above it included), and the line's alone.
  int heightFor(int width, const QModelIndex& index, const QFont& font) const;
  int lineHeight(int width, const QModelIndex& index, const QFont& font) const;
  // Between two lines.
  static int gap();
  // A dwelling's texts laid out are kept until its line goes.
  void forget(const QString& id);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // The dwelling whose box is under the pointer, drawn with its hover look.
  const QString& hovered() const { return hovered_; }
  void setHovered(const QString& id) { hovered_ = id; }

 private:
  struct Texts {
    LabelText titre, sousTitre;
  };
  // The line's texts, with the layouts made at the widths they were measured or drawn.
  const Texts& texts(const QModelIndex& index, const QFont& font) const;
  QSize boxSize() const;
  QString hovered_;
  mutable QHash<QString, Texts> texts_;
  // The widget the application's sheet styles the boxes drawn as: never shown.
  QPointer<QCheckBox> box_;
};

// The plan's dwellings, as tall as their lines at the width given (the page around it
// scrolls).
class DpeicPlanLogements : public QListView {
  Q_OBJECT
 public:
  explicit DpeicPlanLogements(QWidget* parent = nullptr);
  DpeicPlanLogementsModel* lignes() const { return model_; }
  DpeicPlanLogementDelegate* delegate() const { return delegate_; }
  // Where the box of the dwelling's line is, in the viewport; empty when it has no line.
  QRect boxRect(const QString& id) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // Every line measured at the list's width, and the list as tall as their sum.
  void fit();
  // Those lines measured again: the others keep their heights.
  void fitLines(const QModelIndex& first, const QModelIndex& last);
  void showHeights();
  void hover(const QString& id);

  QList<int> heights_;
  DpeicPlanLogementsModel* model_;
  DpeicPlanLogementDelegate* delegate_;
};
