#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The native dialog that opens one existing file. The callback receives the
// chosen path, or nothing when the user cancels.
class FilePicker {
 public:
  using Done = std::function<void(std::optional<QString> path)>;
  virtual ~FilePicker() = default;
  // Offers the files of one type group: its label ("JSON") and extensions without dot.
  virtual void pickFile(QWidget* parent, const QString& groupLabel, const QStringList& extensions, Done done) = 0;
};

// The desktop's file dialog.
class FileDialogFilePicker : public FilePicker {
 public:
  void pickFile(QWidget* parent, const QString& groupLabel, const QStringList& extensions, Done done) override;
};

// Answers every request with the prepared path (tests).
class FakeFilePicker : public FilePicker {
 public:
  struct Request {
    QString groupLabel;
    QStringList extensions;
  };
  void pickFile(QWidget*, const QString& groupLabel, const QStringList& extensions, Done done) override {
    requests << Request{groupLabel, extensions};
    done(path);
  }
  std::optional<QString> path;
  QList<Request> requests;
};
