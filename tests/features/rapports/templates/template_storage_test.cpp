// The Word templates folder on a temporary Documents, with default templates
// read from a test asset folder.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/rapports/templates/template_storage.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/asset_bundle.h"
#include "shared/zip_writer.h"
#include "support/temp_documents.h"
#include "support/test_files.h"
#include "tests/features/rapports/docx_package.h"

namespace {

// Built once per text: a ZIP carries the time it was written.
QByteArray wordFile(const QString& text) {
  // The cache lives as long as the test program, so the same text gives identical bytes each time.
  // Tests can therefore write wordFile("Le mien") and later compare the file with a second call.
  static QHash<QString, QByteArray> built;
  if (!built.contains(text)) built.insert(text, docx_test::build({docx_test::paragraph(text)}));
  return built.value(text);
}

// Default templates for every type but those left out.
struct AssetRoot {
  // Files are written under the same relative path the storage looks up, such as
  // assets/templates_word/electricite_arrete.docx, so the folder can be passed as the asset root.
  // A type listed as missing gets no file, which is how the tests bring about an absent default.
  explicit AssetRoot(QList<TemplateType> missing = {}) {
    for (TemplateType type : kTemplateTypes)
      if (!missing.contains(type)) test_files::write(dir.filePath(TemplateStorage::assetFor(type)), defaultOf(type));
  }
  // The text contains the type's file name, so a default installed under the wrong type shows up
  // as different bytes.
  static QByteArray defaultOf(TemplateType type) { return wordFile("Défaut " + templateInfo(type).fileBase); }
  // The folder is deleted along with this object, so an AssetRoot has to stay alive for as long as
  // a storage reads from it.
  QTemporaryDir dir;
};

}  // namespace

TEST(TemplateStorage, FirstInstallWritesTheEightDefaults) {
  TempDocuments docs;
  AssetRoot assets;
  TemplateStorage store(docs.root(), assets.dir.path());
  EXPECT_EQ(store.dir(), docs.path("Modeles"));
  EXPECT_FALSE(QFileInfo::exists(store.dir())) << "naming the folder does not create it";
  for (TemplateType type : kTemplateTypes) EXPECT_FALSE(store.isCustomised(type));

  store.installDefaults();
  EXPECT_EQ(QDir(store.dir()).entryList(QDir::Files).size(), 8);
  for (TemplateType type : kTemplateTypes) {
    // A file in the folder is enough for isCustomised: it is true here although each file is still
    // the plain default.
    EXPECT_TRUE(store.isCustomised(type));
    EXPECT_EQ(test_files::read(store.pathFor(type)), AssetRoot::defaultOf(type));
  }
  EXPECT_EQ(store.pathFor(TemplateType::amiante), docs.path("Modeles/amiante.docx"));
  EXPECT_EQ(TemplateStorage::assetFor(TemplateType::electriciteArrete), "assets/templates_word/electricite_arrete.docx");

  // A second install keeps what the user has.
  test_files::write(store.pathFor(TemplateType::gaz), wordFile("Le mien"));
  // The gaz file now differs from the default and is not an earlier default either, so installing
  // again must leave it alone.
  store.installDefaults();
  EXPECT_EQ(test_files::read(store.pathFor(TemplateType::gaz)), wordFile("Le mien"));
}

TEST(TemplateStorage, LegacyFolderIsMovedAndUsed) {
  TempDocuments docs;
  AssetRoot assets;
  // Only the old "templates" folder exists at this point, which is the condition for moving it.
  test_files::write(docs.path("templates/plomb.docx"), wordFile("Ancien plomb"));
  TemplateStorage store(docs.root(), assets.dir.path());
  EXPECT_EQ(store.dir(), docs.path("Modeles"));
  // The folder is moved, not copied: the old name is gone and its file is read from the new place.
  EXPECT_FALSE(QFileInfo::exists(docs.path("templates")));
  EXPECT_EQ(store.readBytes(TemplateType::plomb), wordFile("Ancien plomb"));
  // The moved folder has no dpe file, so reading falls back to the default instead of failing.
  EXPECT_EQ(store.readBytes(TemplateType::dpe), AssetRoot::defaultOf(TemplateType::dpe));

  // With both folders present, the old one is left alone.
  test_files::write(docs.path("templates/dpe.docx"), wordFile("Autre"));
  // Still the default: the file just written to the old folder is neither moved nor read, because
  // "Modeles" already exists.
  EXPECT_EQ(store.readBytes(TemplateType::dpe), AssetRoot::defaultOf(TemplateType::dpe));
  EXPECT_TRUE(QFileInfo::exists(docs.path("templates/dpe.docx")));
}

TEST(TemplateStorage, ResetFallsBackToTheDefault) {
  TempDocuments docs;
  AssetRoot assets;
  TemplateStorage store(docs.root(), assets.dir.path());
  test_files::write(store.pathFor(TemplateType::termites), wordFile("Personnel"));
  // Resetting deletes the user's file and writes no default in its place. That is why isCustomised
  // turns false while readBytes still gives the default's bytes.
  store.resetToDefault(TemplateType::termites);
  EXPECT_FALSE(store.isCustomised(TemplateType::termites));
  EXPECT_EQ(store.readBytes(TemplateType::termites), AssetRoot::defaultOf(TemplateType::termites));
  store.resetToDefault(TemplateType::termites);  // nothing left to delete

  // Unlike readBytes, this leaves a real file behind: with none in the folder, the default is
  // written there and its path returned, for callers that need a file.
  const QString path = store.materialize(TemplateType::termites);
  EXPECT_EQ(path, store.pathFor(TemplateType::termites));
  EXPECT_EQ(test_files::read(path), AssetRoot::defaultOf(TemplateType::termites));
}

TEST(TemplateStorage, ImportReplacesOnlyWithAReadableWordFile) {
  TempDocuments docs;
  AssetRoot assets;
  TemplateStorage store(docs.root(), assets.dir.path());
  store.installDefaults();
  // The picked file lies outside the Documents folder, as one chosen by the user may, and its name
  // has no bearing on the template it replaces.
  const QString picked = docs.outside() + "/mon_modele.docx";
  test_files::write(picked, wordFile("Importé"));
  store.importCustom(TemplateType::mesurage, picked);
  EXPECT_EQ(store.readBytes(TemplateType::mesurage), wordFile("Importé"));

  struct Bad {
    const char* what;
    QByteArray bytes;
  };
  QByteArray zipWithoutDocument;
  {
    // Takes a valid package apart and writes back each member except word/document.xml. The result
    // is still a proper ZIP, so only a check for that part can refuse it.
    QList<std::pair<QString, QByteArray>> members = docx_test::members(wordFile("x"));
    ZipWriter zip;
    for (const auto& [name, bytes] : members)
      if (name != "word/document.xml") zip.addBytes(name, bytes);
    zipWithoutDocument = zip.commitToBytes();
  }
  // The first case begins with the signature of a ZIP entry, so looking at the first bytes is not
  // enough. The truncated one loses its end, where a ZIP keeps its directory.
  const QList<Bad> bad{{"not a zip", "PK\x03\x04 ceci n'est pas une archive"},
                       {"empty", {}},
                       {"zip without a document part", zipWithoutDocument},
                       {"truncated", wordFile("Coupé").left(200)}};
  for (const Bad& b : bad) {
    test_files::write(picked, b.bytes);
    EXPECT_THROW(store.importCustom(TemplateType::mesurage, picked), std::runtime_error) << b.what;
    // Checked after each refusal: the import has to validate the bytes before replacing the file,
    // so the earlier import survives.
    EXPECT_EQ(store.readBytes(TemplateType::mesurage), wordFile("Importé")) << b.what;
  }
  // A picked file that does not exist fails in the same way as an unreadable one and also leaves
  // the template in place.
  EXPECT_THROW(store.importCustom(TemplateType::mesurage, docs.outside() + "/absent.docx"), std::runtime_error);
  EXPECT_EQ(store.readBytes(TemplateType::mesurage), wordFile("Importé"));
}

TEST(TemplateStorage, MissingDefaultIsSkippedByInstallAndThrownByRead) {
  TempDocuments docs;
  AssetRoot assets({TemplateType::dpe});
  TemplateStorage store(docs.root(), assets.dir.path());
  // Must not throw: one absent default may not keep the other seven from being installed.
  store.installDefaults();
  EXPECT_EQ(QDir(store.dir()).entryList(QDir::Files).size(), 7);
  EXPECT_FALSE(store.isCustomised(TemplateType::dpe));
  EXPECT_THROW(store.readBytes(TemplateType::dpe), AssetMissingError);
  EXPECT_THROW(store.materialize(TemplateType::dpe), AssetMissingError);
  // The failed materialize must not leave an empty or partial file, which would then count as the
  // user's own template.
  EXPECT_FALSE(store.isCustomised(TemplateType::dpe));
}

TEST(TemplateStorage, BundledDefaultsAreUsedWithoutAnAssetRoot) {
  TempDocuments docs;
  // With no second argument the storage reads the defaults from the application's bundle, so the
  // expected bytes are taken from there too.
  TemplateStorage store(docs.root());
  store.installDefaults();
  for (TemplateType type : kTemplateTypes)
    EXPECT_EQ(test_files::read(store.pathFor(type)), AssetBundle::bytes(TemplateStorage::assetFor(type)));
}

TEST(TemplateStorage, OpeningTheFolderCreatesItAndShowsIt) {
  TempDocuments docs;
  auto launcher = std::make_shared<RecordingUrlLauncher>();
  Platform::setUrlLauncher(launcher);
  const QString folder = docs.path("Modeles");
  // Nothing has created the folder yet, so the call has to do it before handing the path to the
  // launcher.
  EXPECT_TRUE(openTemplatesFolder(folder));
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(launcher->shownFolders, QStringList{folder});
  // The result follows the launcher: an existing folder is not enough for success when the
  // platform could not show it.
  launcher->handled = false;
  EXPECT_FALSE(openTemplatesFolder(folder));
}

namespace {

// Reads the exact bytes of a default that was installed earlier. These fixtures must not be
// rebuilt or saved again, because an earlier default is recognised by its SHA-256.
QByteArray earlierDefault(const QString& name) {
  return test_files::read(QString(TEST_FIXTURES_DIR) + "/templates_word/" + name);
}

}  // namespace

// A copy of a default an earlier version installed is brought up to date; anything the
// user changed, even by one word, stays as it is.
TEST(TemplateStorage, OnlyUntouchedEarlierDefaultsAreReplaced) {
  const QByteArray firstElec = earlierDefault("electricite_norme_first.docx");
  const QByteArray secondGaz = earlierDefault("gaz_second.docx");
  const QByteArray edited = docx_test::build({docx_test::paragraph("Points conformes : {{elec.points_conformes}}")});
  struct Case {
    const char* what;
    TemplateType type;
    QByteArray inFolder;
    bool replaced;
  };
  // Recognition depends on the whole content and on the type. The first electrical default is
  // replaced under electriciteNorme but kept under electriciteArrete, and a single added space is
  // enough for the gas file to count as the user's.
  const Case cases[] = {
      {"first default of the electrical report", TemplateType::electriciteNorme, firstElec, true},
      {"second default of the gas report", TemplateType::gaz, secondGaz, true},
      {"current default", TemplateType::amiante, AssetBundle::bytes(TemplateStorage::assetFor(TemplateType::amiante)),
       false},
      {"an earlier default of another type", TemplateType::electriciteArrete, firstElec, false},
      {"earlier default edited by the user", TemplateType::electriciteNorme, edited, false},
      {"earlier default with one byte more", TemplateType::gaz, secondGaz + ' ', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDocuments docs;
    // Uses the bundled defaults, not a test asset folder, because the recognised files are earlier
    // copies of those.
    TemplateStorage store(docs.root());
    test_files::write(store.pathFor(c.type), c.inFolder);
    const QList<TemplateType> replaced = store.installDefaults();
    const QByteArray current = AssetBundle::bytes(TemplateStorage::assetFor(c.type));
    EXPECT_EQ(test_files::read(store.pathFor(c.type)), c.replaced ? current : c.inFolder);
    // The list names only the files that were brought up to date. The other types were absent from
    // the folder and are installed by the same call, yet they do not appear in it.
    EXPECT_EQ(replaced, c.replaced ? QList<TemplateType>{c.type} : QList<TemplateType>{});
    // A second start finds nothing more to do.
    EXPECT_TRUE(store.installDefaults().isEmpty());
  }
}

// Writing a default anew without listing it would leave its copies behind at the next change.
TEST(TemplateStorage, EveryBundledDefaultIsListedAsOne) {
  // Fails as soon as a bundled default changes without its hash being added. The older hashes have
  // to stay in the list, or copies already installed would be taken for the user's own.
  for (TemplateType type : kTemplateTypes)
    EXPECT_TRUE(TemplateStorage::isBundledDefault(type, AssetBundle::bytes(TemplateStorage::assetFor(type))))
        << templateInfo(type).fileBase.toStdString() << ": add the SHA-256 of the new default to the list";
  EXPECT_TRUE(TemplateStorage::isBundledDefault(TemplateType::electriciteNorme, earlierDefault("electricite_norme_first.docx")));
  // The list is kept per type: a genuine electrical default is not recognised as a gas one.
  EXPECT_FALSE(TemplateStorage::isBundledDefault(TemplateType::gaz, earlierDefault("electricite_norme_first.docx")));
}

TEST(TemplateStorage, OutdatedLabelsOfTheUsersOwnTemplateAreNamed) {
  using docx_test::paragraph;
  struct Case {
    QString body;
    QStringList labels;
  };
  // The first label is split over two runs, so the text has to be joined before searching. The
  // search respects case: "NON CONFORME" is reported as CONFORME, while "Conformément" and the
  // placeholder elec.points_conformes are not reported at all.
  const QList<Case> cases{
      {docx_test::runs({"Points ", "conformes : {{elec.points_conformes}}"}) +
           paragraph("Type (CONFORME/ANOMALIES) : {{elec.conclusion_type}}"),
       {"Points conformes", "CONFORME"}},
      {paragraph("Installation NON CONFORME"), {"CONFORME"}},
      {paragraph("Points sans anomalie : {{elec.points_conformes}}") + paragraph("Conformément"), {}},
  };
  for (const Case& c : cases) {
    TempDocuments docs;
    TemplateStorage store(docs.root());
    // Without a file in the folder there is nothing of the user's to report, so the list is empty.
    EXPECT_TRUE(store.outdatedLabels(TemplateType::electriciteNorme).isEmpty()) << "no file";
    test_files::write(store.pathFor(TemplateType::electriciteNorme), docx_test::build({c.body}));
    // The order counts too: "Points conformes" is expected before "CONFORME".
    EXPECT_EQ(store.outdatedLabels(TemplateType::electriciteNorme), c.labels);
  }
  TempDocuments docs;
  TemplateStorage store(docs.root());
  store.installDefaults();
  // The current defaults must not contain a reported label themselves, otherwise users who changed
  // nothing would have labels named to them.
  for (TemplateType type : kTemplateTypes) EXPECT_TRUE(store.outdatedLabels(type).isEmpty());
}
