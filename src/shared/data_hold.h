#pragma once

#include <QString>

// While a full restore replaces the data, nothing else may write it: automatic
// form saves and synchronisation wait, every other write of rows in this process
// fails (a report, an import or a received mission finishing meanwhile), and a
// restore that succeeded keeps the hold until the application ends.
class DataHold {
 public:
  static bool held();
  static void hold();
  static void release();
  // Whether rows committed on the calling thread are refused now: the data is held
  // and the thread is not the restore's own.
  static bool refusesCommits();
  // What a write refused meanwhile says.
  static QString refusedText();
  // Throws refusedText() (std::runtime_error) when commits are refused now: files are
  // no more written into Documents than rows (photos, dossier folders, reports).
  static void refuseFileWrites();

  // The calling thread replaces the data while this lives: its writes go through.
  class Restoring {
   public:
    Restoring();
    ~Restoring();
    Restoring(const Restoring&) = delete;
    Restoring& operator=(const Restoring&) = delete;
  };
};
