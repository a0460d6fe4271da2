// A termite report filled from a Word template: 300 findings in a table loop and 40
// photos of about 300 kB in the annex (some 12 MB of pictures), against the floor of
// that work: the same entries of the filled document written with libzip alone,
// timed in turn in the same run.
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "features/rapports/docx_template_engine.h"
#include "features/rapports/word_context.h"
#include "interleaved.h"
#include "qt_benchmark_main.h"
#include "shared/zip_reader.h"
#include "shared/zip_writer.h"

namespace {

constexpr int kFindings = 300;
constexpr int kPhotos = 40;

QString cellParagraph(const QString& text) {
  return "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"18\"/></w:rPr><w:t>" + text +
         "</w:t></w:r></w:p>";
}

QString tableRow(const QStringList& cells) {
  QString row = "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
  for (const QString& c : cells) row += "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + cellParagraph(c) + "</w:tc>";
  return row + "</w:tr>";
}

QByteArray termiteTemplate() {
  const QString w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  QString body;
  for (int i = 0; i < 40; ++i)
    body += cellParagraph(QString("Rapport {{numero_rapport}} du {{date_generation}}, bien situé {{bien.adresse_complete}}, "
                                  "client {{client.nom_affichage}} — paragraphe %1 du préambule réglementaire.")
                              .arg(i));
  body += "<w:tbl>" + tableRow({"Zone", "Élément", "Résultat", "Photos"}) +
          tableRow({"{#termites.constats}{{zone}}", "{{element}}", "{{resultat}}", "{{nb_photos}}{/termites.constats}"}) +
          "</w:tbl>";
  body += cellParagraph("{{termites.conclusion}}");
  body += cellParagraph("{#termites.photos_annexe}") + cellParagraph("{{image}}") + cellParagraph("{{legende}}") +
          cellParagraph("{/termites.photos_annexe}");
  ZipWriter zip;
  zip.addBytes("[Content_Types].xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
               "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
  zip.addBytes("_rels/.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"word/document.xml\"/></Relationships>");
  zip.addBytes("word/document.xml",
               ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\"" + w +
                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" + body +
                "<w:sectPr/></w:body></w:document>")
                   .toUtf8());
  zip.addBytes("word/_rels/document.xml.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>");
  return zip.commitToBytes();
}

// Camera-like pictures: noise keeps a JPEG near its real size.
void writePhotos(const QString& dir) {
  QRandomGenerator random(7);
  QImage image(1024, 768, QImage::Format_RGB32);
  for (int i = 0; i < kPhotos; ++i) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = 0xFF000000u | (random.generate() & 0x7F7F7Fu) | (x * 255 / 1024) << 16;
    }
    image.save(dir + QString("/photo%1.jpg").arg(i), "JPG", 80);
  }
}

Json termiteContext(const QString& documents) {
  Json constats = Json::array();
  for (int i = 0; i < kFindings; ++i) {
    Json photos = Json::array();
    if (i < kPhotos) photos.push_back(QString("dossiers/photo%1.jpg").arg(i).toStdString());
    constats.push_back({{"zone", i % 2 ? "batiment" : "abords"},
                        {"localisation", QString("Pièce %1").arg(i / 10).toStdString()},
                        {"element", "Plinthe"},
                        {"materiau", "Bois"},
                        {"resultat", i % 7 ? "absence" : "indice"},
                        {"categorie_termite", "souterrain"},
                        {"indices_json", R"(["Galeries","Cordonnets"])"},
                        {"commentaire", "Dégradations anciennes & traces d'humidité <à surveiller>"},
                        {"photos", photos.dump()}});
  }
  WordContextInputs inputs;
  inputs.constats = constats;
  inputs.photosBaseDir = documents;
  return buildWordContext({{"adresse_numero", "12"}, {"adresse_rue", "rue des Lilas"}, {"ville", "Lyon"}},
                          {{"nom", "Dupont"}}, Json::object(), {{"temps_passe_minutes", 150}}, "termites",
                          {{"reference", "2026-0042"}}, inputs);
}

void BM_TermiteDocxFill(benchmark::State& state) {
  QTemporaryDir docs;
  QDir(docs.path()).mkpath("dossiers");
  writePhotos(docs.path() + "/dossiers");
  const QByteArray docx = termiteTemplate();
  const Json context = termiteContext(docs.path());

  // The floor writes what the engine writes, compressed the same way.
  const QByteArray filled = processDocxTemplate(docx, context);
  ZipReader reader(filled, 1LL << 30);
  QList<std::pair<QString, QByteArray>> entries;
  qint64 pictureBytes = 0;
  for (const QString& name : reader.names()) {
    entries.append({name, reader.read(name)});
    if (name.startsWith("word/media/")) pictureBytes += entries.last().second.size();
  }

  Interleaved timing;
  for (auto _ : state) {
    const double subject = Interleaved::time([&] { benchmark::DoNotOptimize(processDocxTemplate(docx, context)); });
    const double floor = Interleaved::time([&] {
      ZipWriter zip;
      for (const auto& [name, bytes] : entries)
        zip.addBytes(name, bytes,
                     name.startsWith("word/media/") ? ZipWriter::Compression::Store : ZipWriter::Compression::Deflate);
      benchmark::DoNotOptimize(zip.commitToBytes());
    });
    timing.add(subject, floor);
  }
  timing.report(state, "libzip_alone");
  state.counters["pictures_mb"] = double(pictureBytes) / (1024 * 1024);
  state.counters["output_mb"] = double(filled.size()) / (1024 * 1024);
}
BENCHMARK(BM_TermiteDocxFill)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

QT_BENCHMARK_MAIN();
