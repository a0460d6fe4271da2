#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The first font lookup makes fontconfig read its whole configuration and Qt fill
// its font database, the icon font is registered on its first use, and each icon
// size makes a font engine of its own: milliseconds at start. FontWarmUp does that
// work on a thread of its own while the rest of the start goes on, draws there the
// icons of the last start's first frame (MaterialIcons::prepareStartIcons), then
// starts the thread Qt paints large areas of the first frame with.
// fontconfig, Qt's font database and the icon font guard themselves: a lookup made
// meanwhile waits for the part it needs.
//
// Made at the top of main(), before the QApplication; applicationCreated() once it
// exists and has its name; wait() before the QApplication goes.
class FontWarmUp {
 public:
  FontWarmUp();
  ~FontWarmUp();
  FontWarmUp(const FontWarmUp&) = delete;
  FontWarmUp& operator=(const FontWarmUp&) = delete;

  // Whether the theme's text family is installed; waits for fontconfig's answer.
  bool themeFamilyInstalled();
  // Goes on with Qt's font database, the icon font and the start's icons, listed
  // in startIconsFile (MaterialIcons::recordStartIcons), then Qt's painting thread:
  // Qt's global pool keeps one until the first frame is painted.
  void applicationCreated(const QString& startIconsFile);
  // Waits until the thread is done; without applicationCreated() it ends after fontconfig.
  void wait();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<bool> themeFamilyInstalled_;
  bool applicationReady_ = false;
  QString startIconsFile_;
  qreal devicePixelRatio_ = 1.0;
  bool stopping_ = false;
  std::thread thread_;
};

// QFontDatabase::hasFamily asked of fontconfig alone, without a QGuiApplication:
// the family as fontconfig's substitutions put it first, listed by some font.
bool fontconfigHasFamily(const QString& family);
