/*
 * Finds functions in libraries loaded at first use. onDemandSymbol() builds the path from the
 * folder of the binary it lives in and keeps each loaded library in a static table, so later calls
 * only resolve the symbol. One mutex covers both table and loading, so concurrent first calls load
 * a library once.
 */
#include "platform/on_demand_library.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>

#include <dlfcn.h>

#include <memory>
#include <stdexcept>

QString applicationLibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&onDemandSymbol), &info) == 0 || !info.dli_fname) return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QFunctionPointer onDemandSymbol(const char* library, const char* symbol) {
  static QMutex mutex;
  static QHash<QByteArray, std::shared_ptr<QLibrary>> loaded;
  const QMutexLocker lock(&mutex);
  // operator[] adds a null entry that a failed load leaves null, so the next call tries again.
  std::shared_ptr<QLibrary>& lib = loaded[QByteArray(library)];
  if (!lib) {
    // No suffix here: QLibrary tries the platform's own, such as .so.
    auto candidate = std::make_shared<QLibrary>(applicationLibraryFolder() + QStringLiteral("/lib") + QString::fromLatin1(library));
    if (!candidate->load()) {
      qWarning().noquote() << "library" << candidate->errorString();
      throw std::runtime_error(QStringLiteral("Composant %1 introuvable : réinstallez Tarvelinko puis réessayez")
                                   .arg(QString::fromLatin1(library))
                                   .toStdString());
    }
    lib = std::move(candidate);
  }
  const QFunctionPointer fn = lib->resolve(symbol);
  if (!fn)
    throw std::runtime_error(QStringLiteral("Composant %1 incomplet : %2")
                                 .arg(QString::fromLatin1(library), QString::fromLatin1(symbol))
                                 .toStdString());
  return fn;
}
