#pragma once

#include <QFileInfo>
#include <QFileInfoList>
#include <QString>
#include <QWidget>

class BottomSheet;
class QVBoxLayout;

// The ERP files generated without a mission, newest first: open one, or delete
// it after a confirmation.
class ErpHistorySheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMaxHeightFraction = 0.7;

  explicit ErpHistorySheet(QString folder, QWidget* parent = nullptr);
  // Shows the sheet over the window of context.
  static BottomSheet* open(QWidget* context, const QString& folder);

  // "ERP_rue_de_la_paix_1718000000000.pdf" -> "rue de la paix".
  static QString label(const QString& fileName);
  // "13/12/2026 09:05 · 412 Ko"
  static QString meta(const QFileInfo& file);
  // The PDF files of the folder (not its subfolders), newest first.
  static QFileInfoList pdfFiles(const QString& folder);

  const QFileInfoList& files() const { return files_; }
  void reload();
  void openFile(const QFileInfo& file);
  void askDelete(const QFileInfo& file);

 private:
  QString folder_;
  QFileInfoList files_;
  QVBoxLayout* list_ = nullptr;
};
