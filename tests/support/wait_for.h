#pragma once

#include <functional>

#include <gtest/gtest.h>

// Runs the event loop until the condition holds, for at most timeoutMs; true
// when it held. Use it (or the macros below) instead of QTRY_*, QCOMPARE and
// QVERIFY: those report to QtTest, so under GoogleTest their failures pass.
//
//   EXPECT_EVENTUALLY_EQ(router.location(), "/biens");
//   EXPECT_EVENTUALLY_TRUE(dialog() != nullptr);
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

#define EXPECT_EVENTUALLY_EQ(actual, expected)              \
  do {                                                      \
    waitFor([&] { return (actual) == (expected); });        \
    EXPECT_EQ(actual, expected);                            \
  } while (false)

#define EXPECT_EVENTUALLY_TRUE(condition)                                 \
  do {                                                                    \
    EXPECT_TRUE(waitFor([&] { return static_cast<bool>(condition); }))    \
        << #condition;                                                    \
  } while (false)
