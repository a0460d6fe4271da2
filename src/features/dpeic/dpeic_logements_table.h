#pragma once

#include <QColor>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <optional>

#include "features/dpeic/dpeic_lines_model.h"

// One dwelling as the building screen's table shows it: the texts of its fields (what was
// typed when its write failed), its position and whether another dwelling has its lot.
struct DpeicLogementLine {
  QString id;
  QString lot;
  QString porte;
  QString etage;
  QString typologie;
  QString surface;  // as pages keep a number ("65.5"), empty when none
  QString position;  // "rdc", "intermediaire", "dernier" or another value
  bool automatique = true;  // no override: the pill says "auto"
  bool lotEnConflit = false;
  bool operator==(const DpeicLogementLine&) const = default;
};

// The dwellings in order, followed row by row (setLines()).
class DpeicLogementsModel : public KeyedLinesModel<DpeicLogementLine> {
  Q_OBJECT
 public:
  enum Column { Lot, Porte, Etage, Type, Surface, Position, Supprimer, ColumnCount };
  static constexpr int IdRole = Qt::UserRole + 1;
  static constexpr int PositionRole = Qt::UserRole + 2;
  static constexpr int ConflitRole = Qt::UserRole + 3;
  // The column of logements_dpeic a cell edits ("numero_lot", ...), empty for the others.
  static constexpr int ColumnNameRole = Qt::UserRole + 4;

  using KeyedLinesModel::KeyedLinesModel;

  static QString columnName(int column);

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Pill labels and colours by position.
  static QString pillLabel(const QString& position);
  static QColor pillColor(const QString& position);
};

// Draws each dwelling's fields, pill and delete button; a field is edited in a line edit
// (the area in the number field) opened over its cell, whose every change is handed on.
class DpeicLogementDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Where the pill is drawn in its cell.
  static QRect pillRect(const QRect& cell);
  // Every row has this height in a view of this font.
  static int rowHeight(const QFont& font);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Only when the editor opens: an editor open keeps what is being typed.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Each change was handed on as it was typed.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 Q_SIGNALS:
  // A text field of a dwelling changed (column of logements_dpeic).
  void edited(const QString& id, const QString& column, const QString& text) const;
  // The area now reads as this value (none: emptied or refused), text as typed.
  void surfaceEdited(const QString& id, std::optional<double> value, const QString& text) const;
  void pillTapped(const QString& id);
  void deleteTapped(const QString& id);
};

// The dwellings' table, as tall as its rows (the page around it scrolls), every column
// in the width given.
class DpeicLogementsTable : public QTableView {
  Q_OBJECT
 public:
  explicit DpeicLogementsTable(QWidget* parent = nullptr);
  DpeicLogementsModel* logements() const { return model_; }
  DpeicLogementDelegate* delegate() const { return delegate_; }

 protected:
  void changeEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void fit();

  QPoint lastTap_;
  DpeicLogementsModel* model_;
  DpeicLogementDelegate* delegate_;
};
