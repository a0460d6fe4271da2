#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "features/rapports/templates/template_type.h"

// The user's Word templates: one file per type in the folder "Modeles" of the
// Documents folder, and the default template bundled with the application for
// a type without one. Every failure throws std::runtime_error (French message).
class TemplateStorage {
 public:
  // A template is a Word file of at most this size; a bigger one is refused.
  static constexpr qint64 kMaxTemplateBytes = 32LL * 1024 * 1024;

  // assetRoot: where the default templates are read ("<root>/assets/templates_word/…");
  // empty: the application's bundled assets.
  explicit TemplateStorage(QString documentsDir, QString assetRoot = {});

  // Documents + "Modeles". An older folder "templates" is moved to that name
  // first when "Modeles" does not exist yet. Not created here.
  QString dir() const;
  QString pathFor(TemplateType type) const;
  static QString assetFor(TemplateType type);
  // The user has a file of their own for the type.
  bool isCustomised(TemplateType type) const;
  // The file names of the templates the user made their own (not a default bundled by
  // this or an earlier version), in the order of the types: what a mission sent to
  // another device does not take along.
  QStringList ownTemplates() const;
  // The same as named in a transfer's message: "modèle Word gaz.docx".
  static QStringList leftBehind(const QString& documentsDir);

  // The user's file, else the default; throws when neither can be read.
  QByteArray readBytes(TemplateType type) const;
  // Writes the default of every type that has no file yet, and brings up to date a
  // file that is byte for byte a default bundled by an earlier version (a file the
  // user changed is never touched). A type whose default cannot be read or written
  // is skipped. Returns the types whose earlier default was replaced.
  QList<TemplateType> installDefaults() const;
  // Labels printed by earlier default templates, now wrong, that the user's own
  // file for the type still holds; empty without a file.
  QStringList outdatedLabels(TemplateType type) const;
  // The bytes are one of the defaults this application has bundled for the type,
  // the current one included.
  static bool isBundledDefault(TemplateType type, const QByteArray& bytes);
  // The type's file, written from readBytes when missing.
  QString materialize(TemplateType type) const;
  void resetToDefault(TemplateType type) const;
  // Replaces the type's file with a copy of a Word file picked by the user; the
  // file in place stays untouched when the new one is not a readable Word file.
  void importCustom(TemplateType type, const QString& sourceFile) const;
  // Replaces the type's file with these bytes, checked and written whole.
  void store(TemplateType type, const QByteArray& docx) const;

  // Throws when the bytes are not a Word package that can be opened (a ZIP
  // holding "word/document.xml") or exceed kMaxTemplateBytes.
  static void checkDocx(const QByteArray& bytes);

 private:
  QByteArray defaultBytes(TemplateType type) const;
  QString documents_;
  QString assetRoot_;
};

// Creates the folder and shows it in the file manager; false when nothing could
// be started to show it.
bool openTemplatesFolder(const QString& folder);
