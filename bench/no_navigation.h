#pragma once

#include "features/missions/mission_navigation.h"

// Navigation that goes nowhere: the missions pages measured alone.
class NoNavigation : public MissionNavigation {
 public:
  void go(const QString&) override {}
  void push(const QString&, const QObject*, Done) override {}
  void replace(QWidget*, const QString&) override {}
  void pushPage(QWidget*) override {}
  void pop(QWidget*, const QVariant&) override {}
};
