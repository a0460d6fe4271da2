#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "data/db/drift_db.h"
#include "features/croquis/annotation.h"
#include "features/croquis/croquis_editor_model.h"
#include "features/croquis/croquis_repository.h"
#include "support/main_db_fixture.h"

// A sketch "Plan RDC" in a fresh main database and an editor model on it, with the
// messages the model gave; writes can be made to fail with the database's own error.
struct CroquisEditorHarness {
  MainDbFixture main;
  DriftDb db{main.path()};
  QString id = CroquisRepository(db).create("m1", "b1", "Plan RDC");
  std::unique_ptr<CroquisEditorModel> model;
  QStringList messages;

  CroquisRepository repo() { return CroquisRepository(db); }

  CroquisEditorModel& open(const QString& layer) {
    model = std::make_unique<CroquisEditorModel>(db, id, layer);
    QObject::connect(model.get(), &CroquisEditorModel::message, [this](const QString& m) { messages << m; });
    model->load();
    return *model;
  }

  // An element written as another session left it.
  QString add(const QString& layer, const QString& type, const char* json, const QString& refId = {}) {
    return repo().addAnnotation(id, layer, Json::parse(json), type, refId);
  }

  // An element stored as it is, unchecked, as a damaged file or an older version may hold it.
  QString addUnchecked(const QString& layer, const QString& type, const std::string& json) {
    static int n = 0;
    const QString elementId = QStringLiteral("raw-%1").arg(++n);
    db.db().execute(
        "INSERT INTO croquis_annotations (id, croquis_id, diag_type, type_element, donnees_json, sync_status, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'pending_sync', '2026-01-01T00:00:00.000000Z', "
        "'2026-01-01T00:00:00.000000Z')",
        {elementId, id, layer, type, QString::fromStdString(json)});
    return elementId;
  }

  // Live elements as stored, in drawing order.
  QList<Annotation> stored() {
    QList<Annotation> out;
    for (const SqlRow& row : repo().annotations(id)) out << Annotation::fromRow(row);
    return out;
  }

  // "INSERT" or "UPDATE" on elements (on one element only when given) fails until allowWrites().
  void failWrites(const QString& what, const QString& onlyId = {}) {
    const QString when = onlyId.isEmpty() ? QString() : QStringLiteral("WHEN OLD.id = '%1' ").arg(onlyId);
    db.db().exec(QStringLiteral("CREATE TEMP TRIGGER refuse_%1 BEFORE %1 ON croquis_annotations %2"
                                "BEGIN SELECT RAISE(ABORT, 'disque plein'); END")
                     .arg(what, when));
    failing_ << what;
  }
  void allowWrites() {
    for (const QString& what : failing_) db.db().exec(QStringLiteral("DROP TRIGGER refuse_%1").arg(what));
    failing_.clear();
  }

 private:
  QStringList failing_;
};
