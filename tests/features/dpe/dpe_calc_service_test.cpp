#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "data/dossier/dossier_db.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_repository.h"
#include "services/node_script_engine.h"
#include "shared/state_error.h"
#include "support/process_alive.h"
#include "support/temp_documents.h"
#include "support/test_files.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;

// Small engine scripts in place of the 3CL bundle, in a node process unless a test says otherwise.
class EngineScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(NodeScriptEngine::findNode().isEmpty()) << "node is a dependency of the application";
    DpeCalcService::setNodeProgram(NodeScriptEngine::findNode());
  }
  void TearDown() override {
    DpeCalcService::setTimeLimit(savedLimit);
    DpeCalcService::setLoadTimeLimit(savedLoadLimit);
    DpeCalcService::setStartTimeLimit(savedStartLimit);
    DpeCalcService::setScriptSource({});
    DpeCalcService::setNodeProgram(NodeScriptEngine::findNode());
  }
  void useScript(const QString& script) {
    DpeCalcService::setScriptSource([this, script] {
      ++loads;
      return script;
    });
  }
  // The message of the StateError that fn throws.
  template <class F>
  QString stateError(F fn) {
    try {
      fn();
    } catch (const StateError& e) {
      return e.message();
    }
    return QStringLiteral("(aucune erreur)");
  }

  int loads = 0;
  std::chrono::milliseconds savedLimit = DpeCalcService::timeLimit();
  std::chrono::milliseconds savedLoadLimit = DpeCalcService::loadTimeLimit();
  std::chrono::milliseconds savedStartLimit = DpeCalcService::startTimeLimit();
};

// The same behaviours in a node process and in the embedded runtime.
class DpeCalcServiceTest : public EngineScriptTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    EngineScriptTest::SetUp();
    if (std::string(GetParam()) == "embedded") DpeCalcService::setNodeProgram(QString());
  }
};

// Hands the received text back, with what the engine sees of a few values.
const char* const kEcho = R"js(
  function dpeCalculer(texte) {
    var d = JSON.parse(texte);
    var mur = (d.murs || [])[0] || {};
    return JSON.stringify({
      recu: texte,
      nom: mur.nom,
      doublage: typeof mur.doublage + ':' + mur.doublage,
      orientations: Array.isArray(mur.orientations) ? mur.orientations.length : -1,
      ventilation: d.ventilation === null ? 'null' : typeof d.ventilation,
      classe_energie: 'C', cep_m2_an: 150.5
    });
  })js";

TEST_P(DpeCalcServiceTest, InputArrivesIntact) {
  useScript(kEcho);
  const QString nom = QStringLiteral("Mur \"sud\" \\ l'été\n\tsous\u2028toit 🏠 ) + alert(1) //");
  Json params{{"murs", Json::array({Json{{"nom", nom.toStdString()}, {"doublage", true}}})}};
  const Json result = DpeCalcService::instance()->calculer(params);
  EXPECT_EQ(result["recu"], json::dump(params).toStdString());
  EXPECT_EQ(result["nom"], nom.toStdString());
  EXPECT_EQ(result["doublage"], "boolean:true");
}

TEST_P(DpeCalcServiceTest, EngineSeesTheDossierWithFlagsAndArrays) {
  TempDocuments docs;
  DpeRepository repo(DossierDb::open(docs.root(), "dossiers/2024/E"));
  repo.insert("dpe_murs", {{"nom", "Mur"}, {"orientations", "pas du json"}, {"doublage", 2}});
  useScript(kEcho);
  const Json result = DpeCalcService::instance()->calculer(repo.buildEngineParams());
  EXPECT_EQ(result["doublage"], "boolean:false");
  EXPECT_EQ(result["orientations"], 0);
  EXPECT_EQ(result["ventilation"], "null");

  // No classe_dpe and no losses in this result: the stored label and losses fall back.
  repo.saveEngineResult(result);
  const Json diag = repo.diag();
  EXPECT_EQ(diag["classe_dpe"], "C");
  EXPECT_EQ(diag["cep_m2_an"], 150.5);
  EXPECT_EQ(diag["deperditions_json"], "{}");
  EXPECT_TRUE(diag["eges_m2_an"].is_null());
}

TEST_P(DpeCalcServiceTest, LoadErrorsCacheNothing) {
  bool broken = true;
  DpeCalcService::setScriptSource([&] {
    ++loads;
    return broken ? QStringLiteral("function dpeCalculer( {") : QString(kEcho);
  });
  const QString first = stateError([] { DpeCalcService::instance(); });
  EXPECT_TRUE(first.startsWith("Chargement moteur DPE : SyntaxError")) << first.toStdString();
  EXPECT_TRUE(stateError([] { DpeCalcService::instance(); }).startsWith("Chargement moteur DPE : "));
  EXPECT_EQ(loads, 2);

  broken = false;
  const auto service = DpeCalcService::instance();
  EXPECT_EQ(DpeCalcService::instance(), service);
  EXPECT_EQ(loads, 3);

  useScript("throw new Error('moteur absent');");
  EXPECT_EQ(stateError([] { DpeCalcService::instance(); }), "Chargement moteur DPE : Error: moteur absent");
}

TEST_P(DpeCalcServiceTest, CalculationErrorsCarryTheRuntimeText) {
  useScript(R"js(
    function dpeCalculer(texte) {
      var d = JSON.parse(texte);
      if (d.cas === 'erreur') throw new Error('surface manquante');
      if (d.cas === 'texte') throw 'pas de mur';
      if (d.cas === 'liste') return '[1, 2]';
      if (d.cas === 'tronque') return '{"cep_m2_an": 1';
      return '{"ok": true}';
    })js");
  const auto service = DpeCalcService::instance();
  try {
    service->calculer({{"cas", "erreur"}});
    FAIL();
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "Calcul DPE : Error: surface manquante");
    EXPECT_EQ(e.displayText(), "Bad state: Calcul DPE : Error: surface manquante");
  }
  EXPECT_EQ(stateError([&] { service->calculer({{"cas", "texte"}}); }), "Calcul DPE : pas de mur");
  EXPECT_EQ(stateError([&] { service->calculer({{"cas", "liste"}}); }), "Calcul DPE : résultat du moteur illisible");
  EXPECT_EQ(stateError([&] { service->calculer({{"cas", "tronque"}}); }), "Calcul DPE : résultat du moteur illisible");
  EXPECT_EQ(service->calculer({{"cas", "ok"}}), Json({{"ok", true}}));
}

TEST_P(DpeCalcServiceTest, WatchdogStopsARunawayCalculationAndTheEngineStaysUsable) {
  // Long enough for a loaded machine to reload the engine after the interruption.
  DpeCalcService::setTimeLimit(1500ms);
  useScript(R"js(
    function dpeCalculer(texte) {
      if (JSON.parse(texte).boucle) { for (;;) {} }
      return '{"ok": true}';
    })js");
  const auto service = DpeCalcService::instance();
  EXPECT_EQ(stateError([&] { service->calculer({{"boucle", true}}); }), "Calcul DPE : délai dépassé");
  EXPECT_EQ(service->calculer({{"boucle", false}}), Json({{"ok", true}}));

  DpeCalcService::setLoadTimeLimit(1500ms);
  useScript("for (;;) {}");
  EXPECT_EQ(stateError([] { DpeCalcService::instance(); }), "Chargement moteur DPE : délai dépassé");
}

INSTANTIATE_TEST_SUITE_P(Engines, DpeCalcServiceTest, ::testing::Values("node", "embedded"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The node process's own faults: each ends that process with a French message, and the next
// calculation gets a new process with the engine loaded again.
using DpeNodeWorkerTest = EngineScriptTest;

TEST_F(DpeNodeWorkerTest, ACrashOrAnUnreadableAnswerEndsTheProcessAndTheNextCallStartsAnother) {
  useScript(R"js(
    var calls = 0;
    function dpeCalculer(texte) {
      var cas = JSON.parse(texte).cas;
      calls += 1;
      if (cas === 'plante') process.exit(3);
      if (cas === 'signal') process.kill(process.pid, 'SIGSEGV');
      if (cas === 'bavard') process.stdout.write('pas du json\n');
      if (cas === 'incomplet') process.stdout.write('{"error": false}\n');
      return JSON.stringify({ pid: process.pid, calls: calls });
    })js");
  const auto service = DpeCalcService::instance();
  const Json first = service->calculer({{"cas", "ok"}});
  EXPECT_EQ(first["calls"], 1);
  EXPECT_EQ(loads, 1);

  const QString relance = QStringLiteral(" ; il sera relancé au prochain calcul");
  const std::vector<std::pair<const char*, QString>> faults{
      {"plante", "Calcul DPE : le moteur de calcul s'est arrêté" + relance},
      {"signal", "Calcul DPE : le moteur de calcul s'est arrêté" + relance},
      {"bavard", "Calcul DPE : réponse illisible du moteur de calcul" + relance},
      {"incomplet", "Calcul DPE : réponse illisible du moteur de calcul" + relance},
  };
  int pid = first["pid"].get<int>();
  for (const auto& fault : faults) {
    const char* cas = fault.first;
    EXPECT_EQ(stateError([&] { service->calculer({{"cas", cas}}); }), fault.second) << cas;
    const Json next = service->calculer({{"cas", "ok"}});
    EXPECT_EQ(next["calls"], 1) << cas << ": a fresh process evaluated the engine again";
    EXPECT_NE(next["pid"].get<int>(), pid) << cas;
    pid = next["pid"].get<int>();
  }
  EXPECT_EQ(loads, 1) << "the script is kept, not read again";
}

TEST_F(DpeNodeWorkerTest, AHangingProcessIsEndedAtTheTimeLimit) {
  // The next call loads the engine again under the same limit, on a machine that may be loaded.
  DpeCalcService::setTimeLimit(1500ms);
  useScript(R"js(
    function dpeCalculer(texte) {
      if (JSON.parse(texte).boucle) { for (;;) {} }
      return JSON.stringify({ pid: process.pid });
    })js");
  const auto service = DpeCalcService::instance();
  const int pid = service->calculer({{"boucle", false}})["pid"].get<int>();
  EXPECT_EQ(stateError([&] { service->calculer({{"boucle", true}}); }), "Calcul DPE : délai dépassé");
  EXPECT_NE(service->calculer({{"boucle", false}})["pid"].get<int>(), pid);
}

TEST_F(DpeNodeWorkerTest, FakeWorkersThatMisbehave) {
  DpeCalcService::setTimeLimit(2s);
  useScript(kEcho);
  const QString ready = QStringLiteral("process.stdout.write(JSON.stringify({ ready: true }) + '\\n');");
  // Ready, then answers every request with something that is no answer.
  DpeCalcService::setNodeProgram(NodeScriptEngine::findNode(),
                                 ready + "process.stdin.on('data', () => process.stdout.write('[1, 2]\\n'));");
  EXPECT_EQ(stateError([] { DpeCalcService::instance(); }),
            "Chargement moteur DPE : réponse illisible du moteur de calcul ; il sera relancé au prochain calcul");
  // Ready, then ends at the first request.
  DpeCalcService::setNodeProgram(NodeScriptEngine::findNode(), ready + "process.stdin.on('data', () => process.exit(0));");
  EXPECT_EQ(stateError([] { DpeCalcService::instance(); }),
            "Chargement moteur DPE : le moteur de calcul s'est arrêté ; il sera relancé au prochain calcul");
  // Ready, then silent: the time limit ends it (node's own start is not counted).
  DpeCalcService::setLoadTimeLimit(300ms);
  DpeCalcService::setNodeProgram(NodeScriptEngine::findNode(), ready + "process.stdin.on('data', () => {});");
  EXPECT_EQ(stateError([] { DpeCalcService::instance(); }), "Chargement moteur DPE : délai dépassé");
  // Ended or talking nonsense before it is ready, or no node at all: the embedded runtime does
  // the work.
  const std::vector<std::pair<QString, QString>> unusable{
      {NodeScriptEngine::findNode(), "process.exit(0);"},
      {NodeScriptEngine::findNode(), "process.stdout.write('bonjour\\n'); setInterval(() => {}, 1000);"},
      {QStringLiteral("/nonexistent/node"), QString()}};
  for (const auto& [program, worker] : unusable) {
    DpeCalcService::setNodeProgram(program, worker);
    const Json result = DpeCalcService::instance()->calculer({{"murs", Json::array()}});
    EXPECT_EQ(result["classe_energie"], "C") << worker.toStdString();
  }
}

// A JSON document goes to node as it stands, inside the request line, and the function gets its
// very text; one written over several lines goes the escaped way and arrives as well. A text that
// merely looks like such a request is still an ordinary argument.
TEST(NodeScriptEngine, AJsonDocumentArrivesAsItsOwnText) {
  const auto engine = NodeScriptEngine::start(NodeScriptEngine::findNode(), QString(), std::chrono::seconds(60));
  ASSERT_NE(engine, nullptr);
  ASSERT_FALSE(engine->evaluate("globalThis.echo = (t) => typeof t + ':' + t; 0").error);
  const std::vector<std::string> documents{R"({"a":"x\"y\\z }","b":[1,2.5,null],"c":"\u2028é🏠"})", "{\n  \"a\": 1\n}", "[]"};
  for (const std::string& document : documents) {
    const ScriptEngine::Result result = engine->callWithJson("echo", document);
    EXPECT_FALSE(result.error) << document;
    EXPECT_EQ(result.text, "string:" + QString::fromStdString(document)) << document;
  }
  const QString lookalike = QStringLiteral(R"({"call":"echo","document":{"a":1}})");
  EXPECT_EQ(engine->call("echo", lookalike).text, "string:" + lookalike);
}

// A calculation may take 10 s; loading the engine is given more, and node 10 s to start.
TEST_F(DpeNodeWorkerTest, LimitsByDefault) {
  EXPECT_EQ(savedLimit, 10s);
  EXPECT_EQ(savedStartLimit, 10s);
  EXPECT_GE(savedLoadLimit, 60s);
}

// A worker that ended while waiting (killed, out of memory) is seen before the user's
// calculation is written to it: a new one serves that very calculation.
TEST_F(DpeNodeWorkerTest, AWorkerThatDiedWhileIdleIsReplacedForTheNextCalculation) {
  useScript("function dpeCalculer() { return JSON.stringify({ pid: process.pid }); }");
  const auto service = DpeCalcService::instance();
  for (int round = 0; round < 2; ++round) {
    const int pid = service->calculer(Json::object())["pid"].get<int>();
    ASSERT_EQ(::kill(pid, round == 0 ? SIGKILL : SIGTERM), 0);
    ASSERT_TRUE(waitFor([pid] { return !processAlive(pid); }, 60000));
    EXPECT_EQ(stateError([&] { service->calculer(Json::object()); }), "(aucune erreur)") << round;
    EXPECT_NE(service->calculer(Json::object())["pid"].get<int>(), pid) << round;
  }
  EXPECT_EQ(loads, 1);
}

// A node that is not ready within the start limit (hung at start, or dribbling bytes that are no
// answer) is given up: the embedded runtime loads the engine and answers the calculation.
TEST_F(DpeNodeWorkerTest, ANodeNotReadyInTimeGivesWayToTheEmbeddedRuntime) {
  DpeCalcService::setStartTimeLimit(200ms);
  useScript("function dpeCalculer() { return JSON.stringify({ runtime: typeof process === 'undefined' ? "
            "'embarqué' : 'node' }); }");
  for (const QString worker : {QStringLiteral("setInterval(() => {}, 1000);"),
                               QStringLiteral("setInterval(() => process.stdout.write('.'), 20);")}) {
    DpeCalcService::setNodeProgram(NodeScriptEngine::findNode(), worker);
    EXPECT_EQ(DpeCalcService::instance()->calculer(Json::object())["runtime"], "embarqué") << worker.toStdString();
  }
  DpeCalcService::setStartTimeLimit(savedStartLimit);
  DpeCalcService::setNodeProgram(NodeScriptEngine::findNode());
  EXPECT_EQ(DpeCalcService::instance()->calculer(Json::object())["runtime"], "node");
}

// "Annuler" stops a calculation under way, long before any limit, and one still waiting for
// the engine; the next one runs.
TEST_F(DpeNodeWorkerTest, ACalculationCanBeCancelled) {
  DpeCalcService::setTimeLimit(std::chrono::minutes(30));
  QTemporaryDir dir;
  const QString marker = dir.filePath("boucle");
  useScript(QString(R"js(
    function dpeCalculer(texte) {
      if (JSON.parse(texte).boucle) { require('fs').writeFileSync(%1, ''); for (;;) {} }
      return JSON.stringify({ pid: process.pid });
    })js").arg(QString::fromStdString(Json(marker.toStdString()).dump())));
  const int pid = DpeCalcService::instance()->calculer({{"boucle", false}})["pid"].get<int>();
  QObject context;
  std::vector<QString> errors;
  auto run = [&](bool boucle) {
    DpeCalcService::runAsync([boucle](DpeCalcService& e) { return e.calculer({{"boucle", boucle}}); }, &context,
                             [&](std::optional<Json> result, QString error) {
                               EXPECT_FALSE(result);
                               errors.push_back(error);
                             });
  };
  run(true);
  run(false);  // waits behind the first
  ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }, 60000));
  DpeCalcService::cancel();
  ASSERT_TRUE(waitFor([&] { return errors.size() == 2; }, 60000));
  EXPECT_EQ(errors, (std::vector<QString>{"Bad state: Calcul DPE : calcul annulé", "Bad state: Calcul DPE : calcul annulé"}));
  EXPECT_NE(DpeCalcService::instance()->calculer({{"boucle", false}})["pid"].get<int>(), pid);
  EXPECT_EQ(loads, 1);
}

// "Annuler" also stops a calculation whose node is still starting (here one that would take ten
// minutes to say it is ready): no result comes, and no other runtime is started for it.
TEST_F(DpeNodeWorkerTest, ACalculationCanBeCancelledWhileNodeStarts) {
  DpeCalcService::setStartTimeLimit(std::chrono::minutes(10));
  QTemporaryDir dir;
  const QString marker = dir.filePath("demarre");
  useScript("function dpeCalculer() { return JSON.stringify({ ok: true }); }");
  DpeCalcService::setNodeProgram(
      NodeScriptEngine::findNode(),
      QString("require('fs').writeFileSync(%1, ''); setInterval(() => {}, 1000);")
          .arg(QString::fromStdString(Json(marker.toStdString()).dump())));
  QObject context;
  std::vector<std::pair<bool, QString>> answers;
  DpeCalcService::runAsync([](DpeCalcService& e) { return e.calculer(Json::object()); }, &context,
                           [&](std::optional<Json> result, QString error) { answers.emplace_back(bool(result), error); });
  ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }, 60000));
  DpeCalcService::cancel();
  ASSERT_TRUE(waitFor([&] { return !answers.empty(); }, 60000)) << "still waiting for node";
  EXPECT_EQ(answers, (std::vector<std::pair<bool, QString>>{{false, "Bad state: Calcul DPE : calcul annulé"}}));
}

// A node that ends while it starts (killed, out of memory) is started once more before the
// embedded runtime takes over for the run.
TEST_F(DpeNodeWorkerTest, ANodeThatEndsWhileStartingIsStartedOnceMore) {
  useScript("function dpeCalculer() { return JSON.stringify({ runtime: typeof process === 'undefined' ? "
            "'embarqué' : 'node' }); }");
  QTemporaryDir dir;
  const QString program = dir.filePath("node-une-fois");
  const QString marker = dir.filePath("premier");
  {
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\nif [ ! -e '%1' ]; then : > '%1'; exit 1; fi\nexec '%2' \"$@\"\n")
                     .arg(marker, NodeScriptEngine::findNode())
                     .toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }
  DpeCalcService::setNodeProgram(program);
  EXPECT_EQ(DpeCalcService::instance()->calculer(Json::object())["runtime"], "node");
  EXPECT_TRUE(QFile::exists(marker)) << "the first start ended";
}

// The start and the DPE screens warm the engine up in the background: loaded, then a typical house
// calculated. A calculation asked meanwhile waits for that load instead of starting a second node.
TEST_F(DpeNodeWorkerTest, ACalculationAskedDuringTheWarmUpWaitsForItsLoad) {
  useScript("var calls = [];"
            "function dpeCalculer(texte) {"
            "  calls.push((JSON.parse(texte).diag || {}).type_bien || '');"
            "  return JSON.stringify({ pid: process.pid, calls: calls });"
            "}");
  DpeCalcService::warmUp();
  DpeCalcService::warmUp();
  std::vector<Json> results;
  QEventLoop loop;
  QObject context;
  for (int i = 0; i < 2; ++i)
    DpeCalcService::runAsync([](DpeCalcService& engine) { return engine.calculer(Json::object()); }, &context,
                             [&](std::optional<Json> result, QString error) {
                               EXPECT_TRUE(result) << error.toStdString();
                               results.push_back(result.value_or(Json()));
                               if (results.size() == 2) loop.quit();
                             });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(results[0]["pid"], results[1]["pid"]);
  EXPECT_EQ(results[0]["calls"], Json({"maison", ""})) << "the warm-up's house came first, once";
  EXPECT_EQ(results[1]["calls"], Json({"maison", "", ""}));
  DpeCalcService::warmUp();  // loaded: nothing to do
  EXPECT_EQ(DpeCalcService::instance()->calculer(Json::object())["calls"].size(), 4u);
  EXPECT_EQ(loads, 1);
}

// Without node, the start leaves the embedded runtime unloaded, and a DPE screen's warm-up loads it
// and calculates the typical house, so that the first calculation asked finds it ready.
TEST_F(EngineScriptTest, WithoutNodeADpeScreenWarmsTheEmbeddedRuntimeUp) {
  DpeCalcService::setNodeProgram(QString());
  useScript("var calls = 0;"
            "function dpeCalculer(texte) { calls++; return JSON.stringify({ calls: calls }); }");
  DpeCalcService::warmUp(false);
  DpeCalcService::warmUp(false);
  EXPECT_FALSE(DpeCalcService::nodeAvailable());  // asked on the engine's thread, after the warm-ups
  EXPECT_EQ(loads, 0);

  DpeCalcService::warmUp();
  EXPECT_EQ(DpeCalcService::instance()->calculer(Json::object())["calls"], 2) << "the warm-up's house came first";
  EXPECT_EQ(loads, 1);
}

// The engine compiled by node is kept in a cache folder for the next start, and used only for the
// very script and node it was made from.
class NodeCodeCacheTest : public ::testing::Test {
 protected:
  struct Load {
    bool cacheUsed = false;
    QString answer;
  };
  // A new node process loading script with the cache folder, then one call of dpeCalculer; the
  // process is ended on return.
  Load loadAndCall(const QString& script) {
    auto engine = NodeScriptEngine::start(NodeScriptEngine::findNode(), QString(), 20s);
    if (!engine) return {};
    engine->setCodeCacheFolder(folder());
    // A load stuck on its cache file fails the test instead of hanging it.
    std::promise<void> loadedPromise;
    std::future<void> loadedFuture = loadedPromise.get_future();
    std::thread guard([&] {
      if (loadedFuture.wait_for(std::chrono::minutes(2)) == std::future_status::timeout) engine->setInterrupted(true);
    });
    const auto loaded = engine->load(script);
    loadedPromise.set_value();
    guard.join();
    EXPECT_FALSE(loaded.error) << loaded.text.toStdString();
    const bool used = engine->codeCacheUsed();
    // Ending the process lets it write the cache it owes after its first answer.
    return {used, engine->call("dpeCalculer", "{}").text};
  }
  QString folder() const { return dir.filePath("cache/moteur"); }
  QStringList cacheFiles() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir;
};

TEST_F(NodeCodeCacheTest, UsedOnlyForTheScriptItWasMadeFromAndWhenIntact) {
  const QString un = "function dpeCalculer() { return 'un'; }";
  const QString deux = "function dpeCalculer() { return 'de'; }";  // the same length
  ASSERT_EQ(un.size(), deux.size());

  Load first = loadAndCall(un);
  EXPECT_FALSE(first.cacheUsed);
  EXPECT_EQ(first.answer, "un");
  ASSERT_EQ(cacheFiles().size(), 1) << cacheFiles().join(' ').toStdString();
  const QString unCache = QDir(folder()).filePath(cacheFiles().first());
  // The group's and the others' permission bits: none, on the file and on its folder.
  EXPECT_EQ(QFile::permissions(unCache) & 0x00FF, 0);
  EXPECT_EQ(QFile::permissions(folder()) & 0x00FF, 0);

  Load second = loadAndCall(un);
  EXPECT_TRUE(second.cacheUsed);
  EXPECT_EQ(second.answer, "un");

  // Another script never runs from the first one's cache, even under the name of its own.
  QFile stored(unCache);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QByteArray unBytes = stored.readAll();
  stored.close();
  Load other = loadAndCall(deux);
  EXPECT_FALSE(other.cacheUsed);
  EXPECT_EQ(other.answer, "de");
  ASSERT_EQ(cacheFiles().size(), 1) << "the earlier script's cache is gone";
  const QString deuxCache = QDir(folder()).filePath(cacheFiles().first());
  EXPECT_NE(deuxCache, unCache);
  const auto overwrite = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  overwrite(deuxCache, unBytes);
  Load stale = loadAndCall(deux);
  EXPECT_FALSE(stale.cacheUsed);
  EXPECT_EQ(stale.answer, "de");

  // A damaged cache is made again.
  QFile again(deuxCache);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  QByteArray damaged = again.readAll();
  again.close();
  damaged[damaged.size() - 10] = char(damaged[damaged.size() - 10] ^ 0x5A);
  overwrite(deuxCache, damaged);
  EXPECT_FALSE(loadAndCall(deux).cacheUsed);
  const Load repaired = loadAndCall(deux);
  EXPECT_TRUE(repaired.cacheUsed);
  EXPECT_EQ(repaired.answer, "de");
}

// In place of the cache file, a FIFO (whose reading would wait for a writer) or a link (to
// /dev/zero, or to a cache of this very script) is not read: ignored, then replaced by a file.
TEST_F(NodeCodeCacheTest, OnlyARegularFileIsRead) {
  const QString script = "function dpeCalculer() { return 'un'; }";
  ASSERT_EQ(loadAndCall(script).answer, "un");
  ASSERT_EQ(cacheFiles().size(), 1);
  const QString cache = QDir(folder()).filePath(cacheFiles().first());
  const QString good = dir.filePath("bon.v8cache");
  ASSERT_TRUE(QFile::copy(cache, good));
  const std::vector<std::pair<const char*, std::function<bool()>>> impostors{
      {"fifo", [&] { return ::mkfifo(QFile::encodeName(cache).constData(), 0600) == 0; }},
      {"link to /dev/zero", [&] { return QFile::link("/dev/zero", cache); }},
      {"link to a good cache", [&] { return QFile::link(good, cache); }},
      {"folder", [&] { return QDir().mkpath(cache + "/dedans"); }},
  };
  for (const auto& [what, make] : impostors) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(QFile::remove(cache));
    ASSERT_TRUE(make());
    const Load load = loadAndCall(script);
    EXPECT_FALSE(load.cacheUsed);
    EXPECT_EQ(load.answer, "un");
    const QFileInfo replaced(cache);
    EXPECT_TRUE(replaced.isFile() && !replaced.isSymLink());
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{QFileInfo(cache).fileName()})
        << "nothing left beside the cache";
    EXPECT_TRUE(loadAndCall(script).cacheUsed);
  }
}

// A cache folder that is a link is not used, and what is beside the cache under names the
// engine does not give is left alone.
TEST_F(NodeCodeCacheTest, ALinkedFolderIsRefusedAndOnlyItsOwnFilesGo) {
  const QString script = "function dpeCalculer() { return 'un'; }";
  const QString elsewhere = dir.filePath("ailleurs");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  const QStringList others{"notes.tmp", "rapport.v8cache", "0123.v8cache.12.tmp"};
  for (const QString& name : others) test_files::write(elsewhere + "/" + name, "à garder");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("cache")));
  ASSERT_TRUE(QFile::link(elsewhere, folder()));
  for (int run = 0; run < 2; ++run) {
    const Load load = loadAndCall(script);
    EXPECT_EQ(load.answer, "un");
    EXPECT_FALSE(load.cacheUsed);
  }
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"0123.v8cache.12.tmp", "notes.tmp", "rapport.v8cache"}));

  // The folder itself: the cache works, the other files stay.
  ASSERT_TRUE(QFile::remove(folder()));
  ASSERT_TRUE(QDir().mkpath(folder()));
  for (const QString& name : others) test_files::write(folder() + "/" + name, "à garder");
  loadAndCall(script);
  EXPECT_TRUE(loadAndCall(script).cacheUsed);
  for (const QString& name : others) EXPECT_EQ(test_files::read(folder() + "/" + name), "à garder") << name.toStdString();
  EXPECT_EQ(cacheFiles().size(), others.size() + 1);
}

TEST_F(NodeCodeCacheTest, AScriptBeyondAsciiKeepsItsText) {
  const QString script = QStringLiteral("function dpeCalculer() { return 'Très élevée — 🏠'; }");
  EXPECT_EQ(loadAndCall(script).answer, QStringLiteral("Très élevée — 🏠"));
  const Load cached = loadAndCall(script);
  EXPECT_TRUE(cached.cacheUsed);
  EXPECT_EQ(cached.answer, QStringLiteral("Très élevée — 🏠"));
}

}  // namespace
