#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// A file written on the background threads in the order asked, so that what arrives from the
// network never waits on the disk on the window's thread. It is opened first (opened()); the
// bytes handed meanwhile wait their turn. Its signals come on the window's thread; the first
// failure is told once (failed()), and what is handed after it is dropped.
class FileSink : public QObject {
  Q_OBJECT
 public:
  // append keeps what the file holds; otherwise it is emptied.
  FileSink(const QString& path, bool append);
  ~FileSink() override;

  const QString& fileName() const { return path_; }
  bool appending() const { return append_; }
  // The size the file had once opened (valid after opened()).
  qint64 openedSize() const { return openedSize_; }

  void write(const QByteArray& bytes);
  void truncate();
  // Flushes and closes it, then closed(). removeAlways removes it; removeIfFailed removes it
  // when a step failed.
  void close(bool removeAlways, bool removeIfFailed);
  // Bytes handed and not yet written.
  qint64 queued() const;

 Q_SIGNALS:
  void opened(qint64 size, const QString& error);
  // The file's size after a write.
  void written(qint64 size);
  void failed(const QString& error);
  // error is the first failure, if any.
  void closed(const QString& error);

 private:
  struct State;
  void post(std::function<void(State&)> step);

  QString path_;
  bool append_;
  qint64 openedSize_ = 0;
  std::shared_ptr<State> state_;
};
