#pragma once

#include <QFrame>
#include <QList>

#include <functional>

#include "features/shared/survey_conclusion.h"

class QVBoxLayout;

// The rooms a survey did not visit, each with its reason: the report lists them and does
// not conclude for them. "Ajouter" asks for the room and the reason; each line can be
// deleted. The card only shows what it is given and hands every change to its writer.
class LocauxNonVisitesCard : public QFrame {
  Q_OBJECT
 public:
  using Writer = std::function<void(const QList<survey_conclusion::LocalNonVisite>&)>;
  explicit LocauxNonVisitesCard(Writer write, QWidget* parent = nullptr);

  // The stored list; the lines are made again only when it changed. sansSaisie: the
  // rooms of the property the survey holds nothing for, shown after it as the report
  // lists them (they go once something is entered for them).
  void show(const QList<survey_conclusion::LocalNonVisite>& locaux,
            const QList<survey_conclusion::LocalNonVisite>& sansSaisie = {});
  const QList<survey_conclusion::LocalNonVisite>& shown() const { return shown_; }
  // The dialog "Local non visité".
  void ask();

 private:
  Writer write_;
  QVBoxLayout* lines_ = nullptr;
  QList<survey_conclusion::LocalNonVisite> shown_;
  QList<survey_conclusion::LocalNonVisite> sansSaisie_;
  bool shownOnce_ = false;
};
