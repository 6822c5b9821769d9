// trelvo-run: runs a scenario file without a window and writes its records, traces
// and a summary line.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "runner/Runner.h"
#include "runner/Scenario.h"

namespace {

const char* const kUsage =
    "usage: trelvo-run SCENARIO.json [options]\n"
    "  --records FILE     the event records, one per line (default: standard output,\n"
    "                     unless --summary is given)\n"
    "  --trace FILE       the world after every frame: F, A and P lines\n"
    "  --trace-every N    trace every N frames instead\n"
    "  --summary          one CSV line of results on standard output\n"
    "  --header           a header line before the summary\n"
    "  --summary-header   print only the summary's header line and exit\n"
    "  --set KEY=VALUE    override a parameter, clock, frames or frame_rate (repeatable)\n"
    "  --literal          every ant scans the whole world (the slow reference algorithm)\n"
    "Frames per second achieved go to standard error. Bad input exits with status 2.\n";

/// A file written beside its final name and renamed into place only on success.
class TPendingFile {
 public:
  explicit TPendingFile(std::string path)
      : path_(std::move(path)), temp_(path_ + ".tmp-" + std::to_string(getpid())) {
    out_.open(temp_, std::ios::binary | std::ios::trunc);
  }
  ~TPendingFile() {
    if (!committed_) {
      out_.close();
      std::remove(temp_.c_str());
    }
  }
  bool ok() const { return static_cast<bool>(out_); }
  std::ostream& stream() { return out_; }
  const std::string& path() const { return path_; }
  bool commit() {
    out_.flush();
    const bool good = static_cast<bool>(out_);
    out_.close();
    if (!good || std::rename(temp_.c_str(), path_.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  std::string path_;
  std::string temp_;
  std::ofstream out_;
  bool committed_ = false;
};

int usageError(const std::string& what) {
  std::cerr << "trelvo-run: " << what << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenarioPath, recordsPath, tracePath;
  std::vector<std::string> overrides;
  int64_t traceEvery = 1;
  bool summary = false, header = false, literal = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--records" || a == "--trace" || a == "--trace-every" || a == "--set") {
      const char* v = value();
      if (!v) return usageError(a + " needs a value");
      if (a == "--records") recordsPath = v;
      if (a == "--trace") tracePath = v;
      if (a == "--set") overrides.emplace_back(v);
      if (a == "--trace-every") {
        char* end = nullptr;
        const long long n = std::strtoll(v, &end, 10);
        if (*v == '\0' || *end != '\0' || n < 1)
          return usageError("--trace-every needs a whole number of at least 1");
        traceEvery = n;
      }
    } else if (a == "--summary-header") {
      std::cout << SummaryHeader() << '\n';
      return 0;
    } else if (a == "--literal") {
      literal = true;
    } else if (a == "--summary") {
      summary = true;
    } else if (a == "--header") {
      header = true;
    } else if (!a.empty() && a[0] == '-') {
      return usageError("unknown option " + a);
    } else if (scenarioPath.empty()) {
      scenarioPath = a;
    } else {
      return usageError("only one scenario file at a time");
    }
  }
  if (scenarioPath.empty()) return usageError("no scenario file");

  TScenario scenario;
  try {
    scenario = LoadScenario(scenarioPath, overrides);
  } catch (const TScenarioError& e) {
    std::cerr << "trelvo-run: " << e.what() << "\n";
    return 2;
  }

  std::unique_ptr<TPendingFile> records, trace;
  if (!recordsPath.empty()) records = std::make_unique<TPendingFile>(recordsPath);
  if (!tracePath.empty()) trace = std::make_unique<TPendingFile>(tracePath);
  for (TPendingFile* f : {records.get(), trace.get()}) {
    if (f && !f->ok()) {
      std::cerr << "trelvo-run: cannot write " << f->path() << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }

  TRunOptions options;
  options.trace = trace ? &trace->stream() : nullptr;
  options.traceEvery = traceEvery;
  options.literal = literal;
  const TRunResult result = RunScenario(scenario, options);

  if (records) {
    for (const auto& line : result.records) records->stream() << line << '\n';
  } else if (!summary) {
    for (const auto& line : result.records) std::cout << line << '\n';
  }
  for (TPendingFile* f : {records.get(), trace.get()}) {
    if (f && !f->commit()) {
      std::cerr << "trelvo-run: cannot write " << f->path() << "\n";
      return 1;
    }
  }
  if (summary) {
    if (header) std::cout << SummaryHeader() << '\n';
    std::cout << SummaryLine(scenario, result) << '\n';
  }
  std::cout.flush();
  const double fps =
      result.seconds > 0 ? static_cast<double>(scenario.frames) / result.seconds : 0.0;
  std::fprintf(stderr, "%lld frames in %.2f s: %.0f frames per second\n",
               static_cast<long long>(scenario.frames), result.seconds, fps);
  return std::cout ? 0 : 1;
}
