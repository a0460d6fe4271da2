#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// A PDF being assembled or filled in memory, by qpdf. qpdf (with the TLS
// libraries it brings) is loaded the first time a document is opened.
//
//   auto out = PdfDocument::empty();
//   auto source = PdfDocument::open("annexe", bytes);   // throws when not a PDF
//   out->appendPages(*source);                           // keep source until save()
//   QByteArray merged = out->save();
//
// Failures throw std::exception carrying qpdf's own message.
class PdfDocument {
 public:
  static std::unique_ptr<PdfDocument> empty();
  // The description names the document in qpdf's messages.
  static std::unique_ptr<PdfDocument> open(const char* description, const QByteArray& bytes);

  virtual ~PdfDocument() = default;

  virtual int pageCount() = 0;
  // Appends the pages of another document (the first limit ones when limit > 0),
  // each keeping its size and rotation; with forms, their fields come along. The
  // pages are copied when this document is saved: the source must live until then.
  // Pages appended before a failure stay. keep, when given, chooses the pages by index.
  virtual void appendPages(PdfDocument& source, int limit = 0, bool withForms = false,
                           const std::function<bool(int)>& keep = {}) = 0;
  virtual void removeLastPages(int count) = 0;

  // Form filling: the text field or the check box of that full name, when there is
  // one (nothing happens otherwise). A check box is ticked with its state other than
  // "Off", whatever its name in the form.
  virtual void setText(const char* field, const QString& text) = 0;
  virtual void check(const char* field) = 0;
  virtual void generateAppearances() = 0;
  virtual void flattenAnnotations() = 0;

  // What page index (from 0) shows: a digest of its size, rotation, decoded content and the
  // data of every image and form it draws. A page copied into another document keeps it.
  virtual QByteArray pageDigest(int index) = 0;

  // A text entry of the document's information dictionary ("/Title"…); empty when none.
  virtual QString info(const char* key) = 0;
  virtual void setInfo(const char* key, const QString& value) = 0;

  virtual QByteArray save() = 0;
};
