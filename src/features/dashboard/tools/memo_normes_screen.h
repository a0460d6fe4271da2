#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "shared/page_scaffold.h"
#include "shared/json.h"

class QPushButton;
class QVBoxLayout;

// "Mémo normes": the diagnostician's own standards and reference sheets, copied into
// Documents/memo_normes with an index, listed newest first by category, opened offline.
class MemoNormesScreen : public PageScaffold {
  Q_OBJECT
 public:
  explicit MemoNormesScreen(QWidget* parent = nullptr);

  static QString fmtSize(qint64 bytes);
  QString folder() const { return folder_; }
  const QList<Json>& entries() const { return entries_; }
  // The entries shown under the filter, newest first.
  QList<Json> listed() const;
  void setFilter(const std::optional<QString>& categorie);
  void import();
  void importFile(const QString& path, const QString& categorie);
  void open(const Json& entry);
  void remove(const Json& entry);

 private:
  void load();
  bool save();
  void rebuild();
  // The stored file of an entry; empty when its name would leave the library folder.
  QString storedPath(const Json& entry) const;

  QString folder_;
  QList<Json> entries_;
  std::optional<QString> filter_;
  QVBoxLayout* content_;
  QPushButton* importButton_;
};
