#pragma once

#include <QString>

// A laser metre paired as a Bluetooth keyboard types each reading followed by its
// unit. On a French AZERTY layout the digits arrive as the characters of the same
// keys ("&" for 1, ";" for the decimal point, "," for the unit letter m).
// The switch that turns the correction on is kept in the preferences.
class LeicaDisto {
 public:
  static constexpr const char* kPreferenceKey = "leica_disto_enabled";

  // False until loaded.
  static bool enabled();
  // Reads the preference (absent reads as false).
  static void load();
  // Takes effect at once, then writes the preference; false when it could not be written.
  static bool setEnabled(bool enabled);
};

// Turns a completed reading typed by the metre back into a decimal number ("1.234").
// A text that does not end with the unit ("m", "M", or "," typed without digits) is
// returned unchanged, so that values typed by hand are never disturbed.
QString parseLeicaDistoInput(const QString& text);
