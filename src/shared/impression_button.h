#pragma once

#include <QString>
#include <QToolButton>

#include <functional>

// The report button of a mission's title bar: it opens the reports page of the mission.
class ImpressionButton : public QToolButton {
  Q_OBJECT
 public:
  // Opens the reports page of a mission above the page of from.
  using Opener = std::function<void(QWidget* from, const QString& missionId)>;
  // Registered once by the reports feature.
  static void setOpener(Opener opener);

  // What the button does, for other ways into the reports of a mission.
  static void openReports(QWidget* from, const QString& missionId);

  explicit ImpressionButton(const QString& missionId, QWidget* parent = nullptr);
  QString missionId() const { return missionId_; }

 private:
  void open();
  QString missionId_;
};
