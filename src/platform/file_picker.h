#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The native dialogs that open one existing file or name a file to write. The
// callback receives the chosen path, or nothing when the user cancels.
class FilePicker {
 public:
  using Done = std::function<void(std::optional<QString> path)>;
  virtual ~FilePicker() = default;
  // Offers the files of one type group: its label ("JSON") and extensions without dot.
  virtual void pickFile(QWidget* parent, const QString& groupLabel, const QStringList& extensions, Done done) = 0;
  // Asks where to write a file, starting from a suggested name; an existing
  // file is only chosen after the user agreed to replace it.
  virtual void pickSaveFile(QWidget* parent, const QString& suggestedName, Done done) = 0;
};

// The desktop's file dialog.
class FileDialogFilePicker : public FilePicker {
 public:
  void pickFile(QWidget* parent, const QString& groupLabel, const QStringList& extensions, Done done) override;
  void pickSaveFile(QWidget* parent, const QString& suggestedName, Done done) override;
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
  void pickSaveFile(QWidget*, const QString& suggestedName, Done done) override {
    suggestedNames << suggestedName;
    done(savePath);
  }
  std::optional<QString> path;
  std::optional<QString> savePath;
  QList<Request> requests;
  QStringList suggestedNames;
};
