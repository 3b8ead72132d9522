// Moving a converted 50,000-person genealogy document through the storage
// client: GET and PUT of the tree's document against the fake storage server
// on loopback. The fake server runs on a thread of its own and hashes the
// text instead of parsing it, so the figure is the client's transport.
// Cold: one transfer in a fresh process, e.g.
//   veldra_app_bench --benchmark_filter=BM_PutDocument --benchmark_min_time=0
// (the document is generated and stored before the first transfer); warm:
// the default run, many transfers in one process. The CPU column is the
// whole process's: client, Qt's network thread and the server together, a
// figure the machine's load disturbs less than the elapsed time.
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/server/dovrine_client.h"
#include "app/server/collection.h"
#include "app/fake_storage_server.h"
#include "app/platform/preferences.h"
#include "app/account/secure_token_storage.h"
#include "support/generated_documents.h"

namespace {

// Keeps tokens in memory.
class MemorySecrets : public SecretStore {
 public:
  QCoro::Task<std::optional<std::string>> readSecret(std::string) override { co_return std::nullopt; }
  QCoro::Task<bool> writeSecret(std::string, std::string) override { co_return true; }
  QCoro::Task<bool> deleteSecret(std::string) override { co_return true; }
};

struct Transfer {
  QTemporaryDir tmp;
  JsonFilePreferences prefs{tmp.filePath("prefs.json")};
  MemorySecrets secrets;
  fake_server::FakeStorageServerThread server;
  std::shared_ptr<DovrineClient> client;
  std::string tree;
  const std::string& text;

  explicit Transfer(int persons) : text(bench_support::convertedText(persons)) {
    server.run([&](fake_server::FakeStorageServer& s) {
      s.keepBodies = false;
      s.parseDocuments = false;
      const std::string user = s.addUser("bench@example.org", "pw");
      tree = s.addRecord("trees", {{"name", "Bench"}}, user);
      s.setDocument(tree, text);
    });
    const auto address = *DovrineAddress::parse(server.address().toStdString());
    client = std::make_shared<DovrineClient>(address,
                                             secure_token_storage::createTokenStorage(address.toString(), secrets, prefs));
    QCoro::waitFor(client->signIn("bench@example.org", "pw"));
  }
};

// One server and client for the whole run: the document is generated and
// stored once.
Transfer& transfer(int persons) {
  static Transfer* t = new Transfer(persons);
  return *t;
}

void BM_GetDocument(benchmark::State& state) {
  Transfer& t = transfer(static_cast<int>(state.range(0)));
  auto trees = t.client->collection("trees");
  for (auto _ : state) {
    DovrineDocument document = QCoro::waitFor(trees.getDocument(t.tree));
    if (document.text.size() != t.text.size()) state.SkipWithError("short document");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(t.text.size()));
  state.counters["bytes"] = static_cast<double>(t.text.size());
}

void BM_PutDocument(benchmark::State& state) {
  Transfer& t = transfer(static_cast<int>(state.range(0)));
  auto trees = t.client->collection("trees");
  for (auto _ : state) {
    // The caller hands over its text, as the tree's save does; the copy made
    // here for each round is not timed.
    state.PauseTiming();
    std::string text = t.text;
    state.ResumeTiming();
    DovrineDocumentWrite written = QCoro::waitFor(trees.putDocument(t.tree, std::move(text)));
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(t.text.size()));
  state.counters["bytes"] = static_cast<double>(t.text.size());
}

}  // namespace

BENCHMARK(BM_GetDocument)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PutDocument)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
