#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "shared/page_scaffold.h"

class ProviderScope;
class DossierTick;

// The frame of a survey screen of one mission's dossier. It builds its body from fresh
// reads, and builds it again whenever the dossier change counter moves or the theme
// changes; a build that fails shows "Erreur : <cause>" under an empty title bar.
// Writes go through write()/save(): a failure becomes the snack "Erreur : <cause>",
// never a crash, and the keyboard focus survives the rebuild that follows.
class DossierPage : public PageScaffold {
  Q_OBJECT
 public:
  const QString& missionId() const { return missionId_; }
  // Builds the body again now.
  void rebuild();

  // Adds one to the dossier change counter: every dossier screen builds again.
  void bump();
  // Runs a write; false (after the snack) when it threw.
  bool write(const std::function<void()>& fn) { return write(this, fn); }
  // The same for a form shown over the page (a sheet), the snack over context.
  static bool write(QWidget* context, const std::function<void()>& fn);
  // A write that may have kept unreadable stored text aside: says where.
  bool save(const std::function<std::optional<QString>()>& fn);
  // Asks for a photo and stores it in the mission's folder; onStored gets its path
  // relative to Documents. The photo service reports its own failures.
  void pickPhoto(const QString& dossierDir, const QString& prefix, std::function<void(const QString&)> onStored);
  // Closes this page when it is still shown.
  void close();
  ProviderScope& scope() { return scope_; }

 protected:
  DossierPage(ProviderScope& scope, QString missionId, QWidget* parent = nullptr);

  // Fills the page (title and body) from the stores; may throw.
  virtual void build() = 0;
  // A title-bar widget hidden while the page shows an error.
  void addPageAction(QWidget* action);

  ProviderScope& scope_;
  const QString missionId_;

 private:
  QList<QPointer<QWidget>> actions_;
};
