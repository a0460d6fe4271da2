#pragma once

#include <QPointer>
#include <QString>

#include <QStringList>

#include <functional>
#include <memory>

#include "features/rapports/generated_documents.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/report_kinds.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"


// The reports of one mission: a card per diagnostic that prints its PDF report, the
// Word reports, the technical file, the templates, and the documents generated so far.
class WordBatch;

class RapportsScreen : public DossierPage {
  Q_OBJECT
 public:
  RapportsScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);
  ~RapportsScreen() override;

  bool isBusy() const { return busy_; }
  // Word reports are being written.
  bool writesWord() const { return !batch_.isNull(); }
  bool electriciteArrete() const { return electriciteArrete_; }

 Q_SIGNALS:
  // Each message shown to the user, in order.
  void messageShown(const QString& text);

 protected:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // Its documents are recorded in the main database.
  bool concernsMain(const TableChanges& changes) const override;

 private:
  QWidget* diagnosticCards(const QSet<QString>& entered);
  QWidget* wordSection(const QStringList& labels);
  // The documents' lines follow the records: a line is made only for a new record or one
  // whose shown values changed.
  void showDocuments();
  QWidget* documentLine(const DocumentWithFile& item);

  // Warns first when the survey is empty or the profile holds no certification for it.
  void generate(const QString& key, const QString& variant = {});
  void print(const QString& key, const QString& variant);
  QStringList warningsFor(const QString& key);
  // Runs go at once without warnings, else once the user confirms.
  void afterWarnings(const QStringList& warnings, std::function<void()> go);
  void pickMesurageVariant();
  void generateDpeic();
  void generated(const GenerationOutcome& outcome);
  void openDdt();
  void openTemplates();
  void pickAndGenerateWord(const QList<WordEntry>& entries);
  // Runs after the click that asked for it, with its progress and "Annuler" on the page.
  void generateWords(const QList<WordEntry>& chosen);
  void showBatchProgress();
  void convertWordToPdf(const QString& file, const QString& label);

  void openDocument(const DocumentWithFile& item);
  void shareDocument(const QString& file, const QString& format);
  void emailDocument(const QString& file, const QString& label);
  void deleteDocument(const DocumentWithFile& item);

  void setBusy(bool busy);
  void message(const QString& text);

  ReportGenerator* generator_;
  std::unique_ptr<DocumentLocator> locator_;
  bool busy_ = false;
  bool electriciteArrete_ = false;
  QList<WordEntry> words_;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> cards_;
  std::unique_ptr<KeyedWidgets> word_;
  std::unique_ptr<KeyedWidgets> documents_;
  QPointer<QWidget> busyIndicator_;
  QPointer<WordBatch> batch_;
};
