// PdfDocument by qpdf, in a library of its own: qpdf brings TLS libraries that
// the application loads only when it first assembles or fills a PDF.
#include <QCryptographicHash>
#include <QDebug>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Pipeline.hh>

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "services/pdf_document.h"

namespace {

// Streams are hashed as they are decoded: a large image is never held whole, and a page
// that decodes to more than any real page does (a compression bomb) is refused.
class DigestPipeline : public Pipeline {
 public:
  // 256 << 20 is 268,435,456 bytes, counted over everything one page feeds in: its text values,
  // contents and XObjects together.
  static constexpr size_t kMaxBytes = size_t(256) << 20;
  DigestPipeline() : Pipeline("digest", nullptr) {}
  void write(unsigned char const* data, size_t length) override {
    total_ += length;
    // total_ grows before the test and stays above the limit after a refusal, which is how
    // result() can still tell.
    if (total_ > kMaxBytes) throw std::length_error("page trop volumineuse");
    hash_.addData(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length)));
  }
  // Several streams go through one digest in turn, so the end of a stream must not close the hash.
  void finish() override {}
  // The extra byte is the string's terminating zero, which keeps neighbouring values apart: "ab"
  // then "c" hashes differently from "a" then "bc".
  void add(const std::string& text) { write(reinterpret_cast<const unsigned char*>(text.data()), text.size() + 1); }
  QByteArray result() const {
    // qpdf may have caught the refusal inside a stream: the page is refused all the same.
    if (total_ > kMaxBytes) throw std::length_error("page trop volumineuse");
    return hash_.result();
  }

 private:
  QCryptographicHash hash_{QCryptographicHash::Sha256};
  size_t total_ = 0;
};

// Wraps one qpdf document, with page, form and field helpers made on first use and then kept.
// Pages are appended first, fields filled next, appearances generated after that and annotations
// flattened last, as each step works on what the previous one left.
class QpdfDocument : public PdfDocument {
 public:
  QpdfDocument() { pdf_.emptyPDF(); }
  QpdfDocument(const char* description, const QByteArray& bytes) : bytes_(bytes) {
    pdf_.setSuppressWarnings(true);
    // qpdf reads the bytes in place: bytes_ keeps them for the document's life.
    pdf_.processMemoryFile(description, bytes_.constData(), static_cast<size_t>(bytes_.size()));
  }

  int pageCount() override { return int(pages().getAllPages().size()); }

  // The source must itself be a QpdfDocument, as the cast is unchecked. A limit of 0 or less takes
  // every page, and keep receives indexes from 0: with 10 pages, a limit of 3 and a keep that
  // refuses 1, pages 0 and 2 are added.
  void appendPages(PdfDocument& source, int limit, bool withForms, const std::function<bool(int)>& keep) override {
    auto& from = static_cast<QpdfDocument&>(source);
    std::vector<QPDFPageObjectHelper> all = from.pages().getAllPages();
    if (limit > 0 && all.size() > size_t(limit)) all.erase(all.begin() + limit, all.end());
    std::vector<QPDFPageObjectHelper> copied;
    for (size_t i = 0; i < all.size(); ++i)
      if (!keep || keep(int(i))) copied.push_back(all[i]);
    const bool fixForms = withForms && from.forms().hasAcroForm();
    // The fields are read before the first copied page arrives.
    if (fixForms) forms();
    for (QPDFPageObjectHelper& page : copied) {
      pages().addPage(page, false);
      if (fixForms) {
        // page still refers to the source's object, so the copy is fetched back as the last page;
        // the annotation fix needs both.
        QPDFObjectHandle added = pages().getAllPages().back().getObjectHandle();
        forms().fixCopiedAnnotations(added, page.getObjectHandle(), from.forms());
      }
    }
  }

  // A count above the number of pages empties the document, and 0 or less changes nothing.
  void removeLastPages(int count) override {
    std::vector<QPDFPageObjectHelper> all = pages().getAllPages();
    for (int k = 0; k < count && !all.empty(); ++k) {
      pages().removePage(all.back());
      all.pop_back();
    }
  }

  void setText(const char* name, const QString& text) override {
    for (QPDFFormFieldObjectHelper& field : fields()) {
      if (field.getFullyQualifiedName() != name || !field.isText()) continue;
      // setV also marks the form as needing new appearances, the mark generateAppearances() looks
      // for.
      field.setV(text.toStdString());
      return;
    }
  }

  void check(const char* name) override {
    for (QPDFFormFieldObjectHelper& field : fields()) {
      if (field.getFullyQualifiedName() != name || !field.isCheckbox()) continue;
      for (QPDFAnnotationObjectHelper& widget : forms().getAnnotationsForField(field)) {
        QPDFObjectHandle normal = widget.getAppearanceDictionary().getKey("/N");
        if (!normal.isDictionary()) continue;
        // The name of the checked state varies from form to form, so it is read from the widget's
        // normal appearances: with keys /Off and /Oui, both /V and /AS become /Oui.
        for (const std::string& state : normal.getKeys()) {
          if (state == "/Off") continue;
          field.getObjectHandle().replaceKey("/V", QPDFObjectHandle::newName(state));
          widget.getObjectHandle().replaceKey("/AS", QPDFObjectHandle::newName(state));
          break;
        }
      }
      return;
    }
  }

  void generateAppearances() override { forms().generateAppearancesIfNeeded(); }
  void flattenAnnotations() override { pages().flattenAnnotations(); }

  QByteArray pageDigest(int index) override {
    std::vector<QPDFPageObjectHelper> all = pages().getAllPages();
    // An index outside the document gives an empty digest.
    if (index < 0 || size_t(index) >= all.size()) return {};
    QPDFPageObjectHelper& page = all[size_t(index)];
    DigestPipeline digest;
    // Resolved, so that the box's values are hashed and not an object number, which may change in
    // a copy.
    digest.add(page.getMediaBox().unparseResolved());
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    // A page without /Rotate adds an empty string, so it hashes differently from one with an
    // explicit 0.
    digest.add(rotate.isInteger() ? std::to_string(rotate.getIntValue()) : std::string());
    page.pipeContents(&digest);
    // Generalised filters only: a copy may have them redone, never its images' own coding.
    page.forEachXObject(true, [&digest](QPDFObjectHandle& object, QPDFObjectHandle&, const std::string& key) {
      digest.add(key);
      if (object.isStream()) object.pipeStreamData(&digest, 0, qpdf_dl_generalized, true);
    });
    return digest.result();
  }

  QString info(const char* key) override {
    QPDFObjectHandle dictionary = pdf_.getTrailer().getKey("/Info");
    if (!dictionary.isDictionary()) return {};
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
  }

  void setInfo(const char* key, const QString& value) override {
    QPDFObjectHandle trailer = pdf_.getTrailer();
    QPDFObjectHandle dictionary = trailer.getKey("/Info");
    if (!dictionary.isDictionary()) {
      // The PDF format wants /Info to be an indirect object, so a new dictionary is registered
      // before the trailer refers to it.
      dictionary = pdf_.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", dictionary);
    }
    dictionary.replaceKey(key, QPDFObjectHandle::newUnicodeString(value.toStdString()));
  }

  QByteArray save() override {
    try {
      QPDFWriter writer(pdf_);
      writer.setOutputMemory();
      writer.write();
      const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
      // Copies the bytes out, as the writer's buffer goes away on return.
      return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
    } catch (const std::bad_alloc&) {
      // Caught apart so that a memory shortage is not reported as a damaged PDF by the handler
      // below.
      throw;
    } catch (const std::exception& e) {
      // qpdf's English goes to the log.
      qWarning().noquote() << "qpdf:" << QString::fromUtf8(e.what());
      throw std::runtime_error("un élément du PDF est endommagé : il ne peut pas être réécrit");
    }
  }

 private:
  QPDFPageDocumentHelper& pages() {
    if (!pages_) pages_.emplace(pdf_);
    return *pages_;
  }
  QPDFAcroFormDocumentHelper& forms() {
    if (!forms_) forms_.emplace(pdf_);
    return *forms_;
  }
  std::vector<QPDFFormFieldObjectHelper>& fields() {
    // Read once and kept: fields that arrive with later pages do not join the list, so pages with
    // forms are appended before the first setText() or check().
    if (!fields_) fields_ = forms().getFormFields();
    return *fields_;
  }

  // Declared before pdf_, so it is destroyed after the document that reads from it.
  QByteArray bytes_;
  QPDF pdf_;
  std::optional<QPDFPageDocumentHelper> pages_;
  std::optional<QPDFAcroFormDocumentHelper> forms_;
  std::optional<std::vector<QPDFFormFieldObjectHelper>> fields_;
};

}  // namespace

// Null bytes ask for a new empty document. The caller owns the returned object; on failure the
// result is null and error holds the text to show, otherwise error is left untouched.
extern "C" Q_DECL_EXPORT PdfDocument* tarvelinko_pdf_open(const char* description, const QByteArray* bytes,
                                                          QString* error) {
  try {
    if (!bytes) return new QpdfDocument();
    return new QpdfDocument(description, *bytes);
  } catch (const std::bad_alloc&) {
    *error = QStringLiteral("mémoire insuffisante : fermez d'autres programmes puis réessayez");
    return nullptr;
  } catch (const std::exception& e) {
    qWarning().noquote() << "qpdf:" << QString::fromUtf8(e.what());
    const QString name = description ? QStringLiteral("« %1 »").arg(QString::fromUtf8(description))
                                     : QStringLiteral("le document");
    *error = name + QStringLiteral(" n'est pas un PDF lisible : le fichier est endommagé, incomplet ou protégé");
    return nullptr;
  }
}
