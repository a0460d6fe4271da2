#pragma once

// While a full restore replaces the data, nothing else may write it: automatic
// form saves and synchronisation wait, and a restore that succeeded keeps the
// hold until the application ends.
class DataHold {
 public:
  static bool held();
  static void hold();
  static void release();
};
