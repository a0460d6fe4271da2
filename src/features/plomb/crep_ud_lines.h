#pragma once

#include <QString>
#include <QStyledItemDelegate>

#include <array>
#include <optional>

#include "features/plomb/unite_diag_crep.h"
#include "shared/keyed_list_model.h"

class QListView;

// One line of the list of every unit of a lead survey: a room's heading, or one of its
// units as the list shows it ("#3 · Mur A · Plâtre·Peinture", "M1 0.20 · M2 0.30").
// It keeps the values, not their texts: comparing lines after a write costs no formatting.
struct CrepUdLine {
  QString key;  // "h/" and the room, or "u/" and the unit's id
  bool heading = false;
  QString pieceNom;
  int numUd = 0;
  QString nomUdLabel;
  QString substrat;
  QString revetementApparent;
  int classement = 0;
  std::array<std::optional<double>, 3> mesures;
  std::optional<QString> raisonNonMesure;

  static CrepUdLine headingOf(const QString& pieceNom);
  static CrepUdLine unitOf(const UniteDiagCrep& unit);
  QString title() const;
  // The measures given, then the reason for none; empty for a heading.
  QString subtitle() const;
  bool operator==(const CrepUdLine&) const = default;
};

// Every unit of a survey under its room's heading, following the units row by row.
class CrepUdLinesModel : public KeyedListModel<CrepUdLine> {
 public:
  static constexpr int SubtitleRole = Qt::UserRole + 1;
  static constexpr int ClassRole = Qt::UserRole + 2;
  static constexpr int HeadingRole = Qt::UserRole + 3;
  static constexpr int KeyRole = Qt::UserRole + 4;
  explicit CrepUdLinesModel(QObject* parent = nullptr);
};

// Paints a line: a heading in bold, or a unit's class disc, title and measures.
class CrepUdLineDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Every line has this height in a view of this font.
  static int lineHeight(const QFont& font);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The lines in a view as tall as they are, not selectable.
QListView* makeCrepUdList(CrepUdLinesModel* model, QWidget* parent = nullptr);
