#pragma once

#include <QString>

#include <stdexcept>

// A stored path that would leave the Documents folder, or is not relative.
class UnsafePathError : public std::runtime_error {
 public:
  explicit UnsafePathError(const QString& path);
  QString text() const { return QString::fromStdString(what()); }
};

// Every file the application keeps lives under the user's Documents folder and
// is stored as a path relative to it. This is the one place that resolves them.
class DocumentsPaths {
 public:
  // The Documents folder (created when missing).
  static QString root();
  // Tests point Documents elsewhere; an empty path restores the system folder.
  static void setRootOverride(const QString& path);

  // True for a relative path that stays inside Documents: not empty, not absolute,
  // no backslash, no "." or ".." segment, no drive letter.
  static bool isSafeRelative(const QString& relative);
  // True for a safe relative path inside the missions' folder "dossiers" (photos and
  // documents of a mission): the only files that exports may carry away.
  static bool isDossierFile(const QString& relative);
  // Absolute path of a stored relative path; throws UnsafePathError when unsafe.
  static QString resolve(const QString& relative);
  // The same, or an empty text when unsafe (a stored path shown, never written to).
  static QString resolveOrEmpty(const QString& relative);
  // The same under another base folder (an explicit Documents folder handed to a service).
  static QString resolveUnder(const QString& base, const QString& relative);
  // Absolute path of a folder under Documents, created when missing.
  static QString ensureDir(const QString& relative);
  // The path relative to Documents of an absolute path inside it, or an empty text.
  static QString relativeOf(const QString& absolute);
  // The existing file that a path stored by any device names under base: "file://…" and
  // absolute paths only when they lie inside base, other paths relative to it; a link
  // leading out of base counts as outside. Empty for anything else.
  static QString existingFileUnder(const QString& base, const QString& stored);
};
