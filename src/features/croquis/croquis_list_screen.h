#pragma once

#include <QPointer>
#include <QString>

#include <vector>

#include "shared/page_scaffold.h"
#include "data/db/sqlite_db.h"

class ProviderScope;
class QPushButton;
class QScrollArea;

// The sketches of one mission, newest first, and the way into the sketch editor in a
// layer ("BASE" for the base plans): create one (by level, by measured room or with a
// free title), open it, delete it, or draw one from room scans.
class CroquisListScreen : public PageScaffold {
  Q_OBJECT
 public:
  CroquisListScreen(ProviderScope& scope, const QString& missionId, const QString& diag, QWidget* parent = nullptr);

  const std::vector<SqlRow>& rows() const { return rows_; }
  const QString& bienId() const { return bienId_; }

  void load();
  void create();
  void scanNiveau();
  void importLidar();

 private:
  void build();
  QWidget* card(const SqlRow& row);
  void open(const QString& croquisId);
  void confirmRemove(const QString& croquisId);
  void createTitled(const QString& titre);
  void snack(const QString& text);

  ProviderScope& scope_;
  QString missionId_;
  QString diag_;
  std::vector<SqlRow> rows_;
  QString bienId_;
  QScrollArea* scroll_ = nullptr;
};
