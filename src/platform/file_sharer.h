#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// A saved file handed over to the user: its path, its type ("application/pdf")
// and, when the caller has one, a subject ("Patrimoine Tarvelinko").
struct ShareRequest {
  QString path;
  QString mimeType;
  QString subject;
};

// Hands a saved file over to the user. This desktop has no share sheet: the
// file is offered in a dialog that opens it, shows it in its folder or saves a
// copy elsewhere. Every screen that shares a file goes through this service.
class FileSharer {
 public:
  using Done = std::function<void()>;
  virtual ~FileSharer() = default;
  // Does not block; done runs once the user is finished with the offer.
  virtual void share(QWidget* parent, const ShareRequest& request, Done done = {}) = 0;
};

// The hand-over dialog (ShareFileDialog).
class DialogFileSharer : public FileSharer {
 public:
  void share(QWidget* parent, const ShareRequest& request, Done done = {}) override;
};

// Records every offer and finishes it at once (tests).
class FakeFileSharer : public FileSharer {
 public:
  void share(QWidget*, const ShareRequest& request, Done done = {}) override {
    requests << request;
    if (done) done();
  }
  QList<ShareRequest> requests;
};
