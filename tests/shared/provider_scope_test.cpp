/*
 * Checks how a ProviderScope keeps, drops and overrides what providers build. The plain provider
 * numbers its builds from a count shared by the tests, and the family one reads the plain one
 * through the same scope, so a value tells which build it came from. Each test first sets the
 * count to zero, as the expected numbers assume.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "shared/provider_scope.h"

namespace {

struct Counter {
  int value;
};

int created = 0;
const Provider<Counter> counterProvider{"counter", [](ProviderScope&) {
                                          return std::make_shared<Counter>(Counter{++created});
                                        }};
const FamilyProvider<Counter, QString> perMissionProvider{
    "perMission", [](ProviderScope& s, const QString& id) {
      // Key "ab" over the first counter gives 1 * 100 + 2 = 102, and over the second 202.
      return std::make_shared<Counter>(Counter{s.read(counterProvider)->value * 100 + int(id.size())});
    }};

TEST(ProviderScopeTest, CreatesOnceKeepsAndInvalidates) {
  created = 0;
  ProviderScope scope;
  QSignalSpy spy(&scope, &ProviderScope::changed);
  EXPECT_EQ(scope.read(counterProvider)->value, 1);
  EXPECT_EQ(scope.read(counterProvider)->value, 1) << "kept for the scope's life";
  EXPECT_EQ(scope.read(perMissionProvider, QString("ab"))->value, 102);
  EXPECT_EQ(scope.read(perMissionProvider, QString("abc"))->value, 103);
  scope.invalidate(counterProvider);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), QString("counter"));
  EXPECT_EQ(scope.read(counterProvider)->value, 2);
  EXPECT_EQ(scope.read(perMissionProvider, QString("ab"))->value, 102) << "family values stay until invalidated";
  scope.invalidate(perMissionProvider, QString("ab"));
  EXPECT_EQ(scope.read(perMissionProvider, QString("ab"))->value, 202);
}

TEST(ProviderScopeTest, OverridesWinAndSeparateScopesAreIndependent) {
  created = 0;
  ProviderScope a, b;
  a.override(counterProvider, std::make_shared<Counter>(Counter{42}));
  EXPECT_EQ(a.read(counterProvider)->value, 42);
  EXPECT_EQ(a.read(perMissionProvider, QString("x"))->value, 4201);
  EXPECT_EQ(b.read(counterProvider)->value, 1);
  // The override outlives an invalidation: a value built here would be 2, scope b having taken 1.
  a.invalidate(counterProvider);
  EXPECT_EQ(a.read(counterProvider)->value, 42);
}

}  // namespace
