// Writes the default Word templates from the tag registry into a folder
// (assets/templates_word of the repository), one "<base>.docx" per template:
//   cmake --build build --target tarvelinko-word-templates
//   ./build/tarvelinko-word-templates assets/templates_word
// Run it again whenever the registry changes; a test compares the bundled files
// with what it writes.
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include "features/rapports/templates/default_word_templates.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc != 2) {
    err << "usage: tarvelinko-word-templates <dossier>\n";
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(folder.path())) {
    err << "dossier impossible à créer : " << folder.path() << "\n";
    return 1;
  }
  for (TemplateType type : kTemplateTypes) {
    QSaveFile file(folder.filePath(templateInfo(type).fileBase + ".docx"));
    const QByteArray bytes = buildDefaultWordTemplate(type);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
      err << "écriture impossible : " << file.fileName() << "\n";
      return 1;
    }
  }
  return 0;
}
