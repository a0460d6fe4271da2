#pragma once

#include <QString>

#include <functional>

// The application's random numbers, replaceable in tests.
class Random {
 public:
  // A whole number in [0, max).
  static int nextInt(int max);
  // Replaces the generator; an empty function restores the system one.
  static void setGenerator(std::function<int(int max)> fn);
};

// A random UUID version 4 in lower case without braces.
QString newUuid();
