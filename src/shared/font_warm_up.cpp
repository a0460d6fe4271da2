#include "shared/font_warm_up.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>

#include <fontconfig/fontconfig.h>

#include "shared/after_first_frame.h"
#include "shared/material_icons.h"
#include "shared/theme.h"

bool fontconfigHasFamily(const QString& family) {
  const QByteArray name = family.toUtf8();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcChar8* first = nullptr;
  FcPattern* query = FcPatternCreate();
  FcPatternAddString(query, FC_FAMILY,
                     FcPatternGetString(pattern, FC_FAMILY, 0, &first) == FcResultMatch
                         ? first
                         : reinterpret_cast<const FcChar8*>(name.constData()));
  FcObjectSet* properties = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, query, properties);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(properties);
  FcPatternDestroy(query);
  FcPatternDestroy(pattern);
  return found;
}

namespace {

// Qt fills a large area of a frame (a rounded card, a scroll bar) in parallel on its
// global thread pool, whose threads it makes on first use: during the first frame, on
// the window's thread. They are made here instead, ahead of it: as many as the pool
// may then have (one, see applicationCreated()).
void startPaintThreads() {
  QThreadPool* pool = QThreadPool::globalInstance();
  const int count = pool->maxThreadCount();
  auto started = std::make_shared<QSemaphore>();
  auto go = std::make_shared<QSemaphore>();
  // Each task holds its thread until all have started: one thread each.
  for (int i = 0; i < count; ++i)
    pool->start([started, go] {
      started->release();
      go->acquire();
    });
  started->acquire(count);
  go->release(count);
}

}  // namespace

FontWarmUp::FontWarmUp() : thread_([this] { run(); }) {}

FontWarmUp::~FontWarmUp() { wait(); }

void FontWarmUp::run() {
  // Parses every file of /etc/fonts and maps the font caches: the largest part.
  FcInit();
  const bool installed = fontconfigHasFamily(themeFontFamily());
  {
    std::unique_lock lock(mutex_);
    themeFamilyInstalled_ = installed;
    changed_.notify_all();
    changed_.wait(lock, [this] { return applicationReady_ || stopping_; });
    if (!applicationReady_) return;
  }
  QFontDatabase::families();
  MaterialIcons::family();
  MaterialIcons::prepareStartIcons(startIconsFile_, devicePixelRatio_);
  startPaintThreads();
}

bool FontWarmUp::themeFamilyInstalled() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return themeFamilyInstalled_.has_value(); });
  return *themeFamilyInstalled_;
}

void FontWarmUp::applicationCreated(const QString& startIconsFile) {
  MaterialIcons::recordStartIcons(startIconsFile);
  // Until the first frame is on screen Qt's pool keeps one thread: making one costs up
  // to a millisecond of processor time on some machines, taken from the start's own
  // threads, and the first frame's few parallel fills do not win that back.
  QThreadPool* pool = QThreadPool::globalInstance();
  const int threads = pool->maxThreadCount();
  pool->setMaxThreadCount(1);
  afterFirstFrame(qApp, [threads] {
    MaterialIcons::endStartIcons();
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
  });
  std::lock_guard lock(mutex_);
  startIconsFile_ = startIconsFile;
  devicePixelRatio_ = qGuiApp->devicePixelRatio();
  applicationReady_ = true;
  changed_.notify_all();
}

void FontWarmUp::wait() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}
