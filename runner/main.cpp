// trelvo-run: runs a scenario file without a window and writes its records, traces
// and a summary line.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Files.h"
#include "runner/BuildInfo.h"
#include "runner/Runner.h"
#include "runner/Scenario.h"

namespace {

const char* const kUsage =
    "usage: trelvo-run SCENARIO.json [options]\n"
    "       trelvo-run --from-state WORLD.json [SCENARIO.json] [options]\n"
    "  --records FILE     the event records, one per line (default: standard output,\n"
    "                     unless --summary is given)\n"
    "  --trace FILE       the world after every frame: F, A and P lines\n"
    "  --trace-every N    trace every N frames instead\n"
    "  --summary          one CSV line of results on standard output\n"
    "  --header           a header line before the summary\n"
    "  --summary-header   print only the summary's header line and exit\n"
    "  --set KEY=VALUE    override a parameter, clock, frames or frame_rate (repeatable)\n"
    "  --ants FILE        one CSV row per ant: released, entered, ended, and how (out,\n"
    "                     removed, or inside at the end)\n"
    "  --runs FILE        one CSV row for the run: its effective parameters and counts\n"
    "  --series FILE      CSV rows of the counts every --series-every frames\n"
    "  --series-every N   the frames between two rows of the series (default 60)\n"
    "  --run-id ID        the first column of those tables (default: the scenario's name)\n"
    "  --no-header        leave the header line out of those tables\n"
    "  --literal          every ant scans the whole world (the slow reference algorithm)\n"
    "  --save-state FILE  save the world, to go on with later (--from-state)\n"
    "  --save-at N        save it once N frames have run, before their commands (default:\n"
    "                     at the end)\n"
    "  --from-state FILE  start from a saved world: without a scenario, the rest of the\n"
    "                     scenario saved with it runs; with one, its frames and commands\n"
    "                     count from the saved moment\n"
    "  --reseed N         with --from-state: random stream N (from 1) of its own from\n"
    "                     there, the saved ages and expiries kept (replicates of a fork)\n"
    "  --parameters       print the parameters a scenario takes (CSV: key, control, min,\n"
    "                     max, default, output column, the window's caption) and exit\n"
    "  -h, --help         print this help and exit\n"
    "  --version          print the version and exit\n"
    "  --build            print the version, the commit, compiler and build type it was\n"
    "                     built from, one a line, and exit\n"
    "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
    "Frames per second achieved go to standard error. Bad input exits with status 2.\n";

/// One output of a run: for "-", an unnamed temporary file that reaches standard output
/// only once every named output is complete (standard output cannot be taken back); else
/// a TFileOutput that appears only when the run succeeded and every output was written.
class TRunOutput {
 public:
  explicit TRunOutput(const std::string& path) : path_(path) {
    if (path == "-") {
      const char* dir = std::getenv("TMPDIR");
      std::string name = std::string(dir && *dir ? dir : "/tmp") + "/trelvo-run-stdout-XXXXXX";
      const int fd = mkstemp(name.data());
      if (fd < 0) throw TFileError(name, std::strerror(errno));
      close(fd);
      spool_ = std::make_unique<std::fstream>(
          name, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
      unlink(name.c_str());  // it lives on while open, and nothing can be left behind
      if (!*spool_) throw TFileError(name, "cannot be opened");
      return;
    }
    file_ = std::make_unique<TFileOutput>(path);
    buf_ = std::make_unique<TFileOutputBuf>(*file_);
    stream_ = std::make_unique<std::ostream>(buf_.get());
  }
  std::ostream& stream() { return spool_ ? *spool_ : *stream_; }
  const std::string& path() const { return path_; }
  bool isStandardOutput() const { return spool_ != nullptr; }
  /// Everything written reached the file (not yet in place) or the spool.
  void finish() {
    stream().flush();
    if (!stream())
      throw TFileError(path_, buf_ && !buf_->Error().empty() ? buf_->Error() : "write error");
  }
  /// Standard output: what was gathered, copied to it.
  void copyToStandardOutput() {
    if (!spool_) return;
    spool_->seekg(0);
    if (spool_->peek() != std::char_traits<char>::eof()) std::cout << spool_->rdbuf();
  }
  void commit() {
    if (file_) file_->Commit();
  }

 private:
  std::string path_;
  std::unique_ptr<TFileOutput> file_;
  std::unique_ptr<TFileOutputBuf> buf_;
  std::unique_ptr<std::ostream> stream_;
  std::unique_ptr<std::fstream> spool_;
};

/// Standard output flushed; false when it could not take everything (a full disk).
bool coutOk() {
  // The flush comes first because a full disk shows only when the buffered text is written out.
  std::cout.flush();
  return static_cast<bool>(std::cout);
}

int usageError(const std::string& what) {
  // The text may hold an argument as typed, so its control characters are escaped before it
  // reaches the terminal.
  std::cerr << "trelvo-run: " << EscapeControls(what) << "\n" << kUsage;
  return 2;
}

/// Input that cannot run as given: the message alone, without the usage.
int inputError(const std::string& what) {
  std::cerr << "trelvo-run: " << EscapeControls(what) << "\n";
  return 2;
}

// Declared ahead so that main can call it; the definition stands in the second unnamed namespace,
// which is the same one within this file.
int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // Interrupted, a run takes its temporary files with it.
  RemoveTemporaryFilesOnSignals();
  // Whatever no one else catches ends here with a message, never an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, its base class, and printed from a fixed text so that no
    // string has to be built while memory is short.
    std::cerr << "trelvo-run: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "trelvo-run: " << EscapeControls(e.what()) << "\n";
  }
  return 2;
}

namespace {

/// What the command line asked for.
struct TCommandLine {
  std::string scenarioPath, recordsPath, tracePath, antsPath, runsPath, seriesPath, runId;
  std::string saveStatePath, fromStatePath;
  int64_t saveAt = -1;
  uint64_t reseed = 0;
  std::vector<std::string> overrides;
  int64_t traceEvery = 1, seriesEvery = 60;
  bool summary = false, header = false, literal = false, noHeader = false;
  bool help = false, version = false, build = false, parameters = false, summaryHeader = false;
  /// The named outputs, with their options, in the order they are written.
  std::vector<std::pair<std::string, std::string>> Outputs() const {
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const auto& [option, path] : {std::pair{"--records", &recordsPath},
                                       {"--trace", &tracePath},
                                       {"--ants", &antsPath},
                                       {"--runs", &runsPath},
                                       {"--series", &seriesPath},
                                       {"--save-state", &saveStatePath}}) {
      if (!path->empty()) outputs.emplace_back(option, *path);
    }
    return outputs;
  }
};

/// Reads the options; returns the status to end with when they cannot run, else -1.
int parseCommandLine(int argc, char** argv, TCommandLine& c) {
  std::string traceEveryText, seriesEveryText, saveAtText, reseedText;
  // The usage text above is the help; the options are written as in the manual page.
  CLI::App cli{"", "trelvo-run"};
  cli.set_help_flag();
  cli.add_flag("-h,--help", c.help);
  cli.add_flag("--version", c.version);
  cli.add_flag("--build", c.build);
  cli.add_flag("--parameters", c.parameters);
  cli.add_flag("--summary-header", c.summaryHeader);
  cli.add_option("--records", c.recordsPath);
  cli.add_option("--trace", c.tracePath);
  cli.add_option("--trace-every", traceEveryText);
  cli.add_option("--ants", c.antsPath);
  cli.add_option("--runs", c.runsPath);
  cli.add_option("--series", c.seriesPath);
  cli.add_option("--series-every", seriesEveryText);
  cli.add_option("--run-id", c.runId);
  cli.add_option("--save-state", c.saveStatePath);
  cli.add_option("--save-at", saveAtText);
  cli.add_option("--from-state", c.fromStatePath);
  cli.add_option("--reseed", reseedText);
  cli.add_option("--set", c.overrides)->allow_extra_args(false);
  cli.add_flag("--no-header", c.noHeader);
  cli.add_flag("--literal", c.literal);
  cli.add_flag("--summary", c.summary);
  cli.add_flag("--header", c.header);
  cli.add_option("scenario", c.scenarioPath);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }
  for (auto [text, option, n] : {std::tuple{&traceEveryText, "--trace-every", &c.traceEvery},
                                 {&seriesEveryText, "--series-every", &c.seriesEvery}}) {
    if (text->empty() && cli.count(option) == 0) continue;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || v < 1 || errno == ERANGE)
      return usageError(std::string(option) + " needs a whole number from 1 to " +
                        std::to_string(LLONG_MAX));
    *n = v;
  }
  if (!saveAtText.empty() || cli.count("--save-at") > 0) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(saveAtText.c_str(), &end, 10);
    if (saveAtText.empty() || *end != '\0' || v < 0 || errno == ERANGE)
      return usageError("--save-at needs a whole number of frames from 0");
    if (c.saveStatePath.empty()) return usageError("--save-at needs --save-state FILE");
    c.saveAt = v;
  }
  if (!reseedText.empty() || cli.count("--reseed") > 0) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(reseedText.c_str(), &end, 10);
    if (reseedText.empty() || reseedText[0] == '-' || *end != '\0' || v < 1 || errno == ERANGE)
      return usageError("--reseed needs a whole number from 1");
    if (c.fromStatePath.empty()) return usageError("--reseed needs --from-state FILE");
    c.reseed = v;
  }
  return -1;
}

/// Refuses outputs that would clash before anything runs: two on one file would
/// interleave, an output on an input would destroy it, and standard output takes one at
/// most. Returns the status to end with, or -1.
int checkOutputs(const TCommandLine& c, const TScenario& scenario) {
  const auto outputs = c.Outputs();
  // Standard output takes the records when none is named and there is no summary, the
  // summary, or one output named "-".
  std::vector<std::string> onStdout;
  if (c.recordsPath.empty() && !c.summary) onStdout.emplace_back("the records");
  if (c.summary) onStdout.emplace_back("--summary");
  for (const auto& [option, path] : outputs)
    if (path == "-") onStdout.push_back(option);
  if (onStdout.size() > 1)
    return inputError(onStdout[0] + " and " + onStdout[1] + " would both go to standard output");
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (SameFile(outputs[i].second, outputs[j].second))
        return inputError(outputs[i].first + " and " + outputs[j].first + " name the same file");
    }
    for (const std::string& input : {c.scenarioPath, scenario.presetFile, c.fromStatePath}) {
      if (!input.empty() && SameFile(outputs[i].second, input))
        return inputError(outputs[i].first + " " + outputs[i].second + " is an input of the run");
    }
  }
  return -1;
}

/// The outputs a run writes, each through its temporary file.
struct TOutputs {
  std::unique_ptr<TRunOutput> records, trace, ants, runs, series, state;
  std::vector<TRunOutput*> All() const {
    return {records.get(), trace.get(), ants.get(), runs.get(), series.get(), state.get()};
  }
};

/// Writes the run's tables, then standard output, then puts the files in place: every
/// output is complete before standard output is written, and standard output has taken
/// everything before the first file is put in place, so a failure anywhere leaves every
/// named file as it was. Throws TFileError.
void writeOutputs(const TCommandLine& c, const TScenario& scenario, const std::string& runId,
                  const TRunResult& result, const std::string& savedState, TOutputs& out) {
  const bool tableHeaders = !c.noHeader;
  if (out.ants) {
    if (tableHeaders) out.ants->stream() << AntsHeader() << '\n';
    WriteAnts(out.ants->stream(), runId, result);
  }
  if (out.runs) {
    if (tableHeaders) out.runs->stream() << RunsHeader() << '\n';
    out.runs->stream() << RunsRow(runId, scenario, result) << '\n';
  }
  if (out.records) {
    for (const auto& line : result.records) out.records->stream() << line << '\n';
  }
  if (out.state) out.state->stream() << savedState;
  for (TRunOutput* f : out.All())
    if (f) f->finish();
  for (TRunOutput* f : out.All())
    if (f) f->copyToStandardOutput();
  if (!out.records && !c.summary) {
    for (const auto& line : result.records) std::cout << line << '\n';
  }
  if (c.summary) {
    if (c.header) std::cout << SummaryHeader() << '\n';
    std::cout << SummaryLine(scenario, result) << '\n';
  }
  if (!coutOk()) throw TFileError("standard output", std::strerror(errno ? errno : EIO));
  for (TRunOutput* f : out.All())
    if (f) f->commit();
}

int run(int argc, char** argv) {
  TCommandLine c;
  if (const int status = parseCommandLine(argc, argv, c); status >= 0) return status;
  // What these print is the whole answer; a full standard output is a failure.
  const auto print = [](const std::string& text) {
    std::cout << text;
    return coutOk() ? 0 : 1;
  };
  if (c.help) return print(kUsage);
  if (c.version) return print(std::string("trelvo-run ") + TRELVO_VERSION + "\n");
  if (c.build)
    return print(std::string("version ") + TRELVO_VERSION + "\ncommit " + kBuildCommit +
                 "\ncompiler " + kBuildCompiler + "\nbuild type " + kBuildType + "\n");
  if (c.parameters) return print(ParametersTable());
  if (c.summaryHeader) return print(SummaryHeader() + "\n");
  if (c.scenarioPath.empty() && c.fromStatePath.empty()) return usageError("no scenario file");

  // From a saved world without a scenario, the run is the rest of the one saved with it.
  TScenario scenario;
  if (!c.scenarioPath.empty()) {
    try {
      scenario = LoadScenario(c.scenarioPath, c.overrides);
    } catch (const TScenarioError& e) {
      std::cerr << "trelvo-run: " << e.what() << "\n";
      return 2;
    }
  } else if (!c.overrides.empty()) {
    return usageError("--set needs a scenario to set it in");
  }
  for (const std::string& w : scenario.warnings) std::cerr << "trelvo-run: warning: " << w << "\n";
  if (const int status = checkOutputs(c, scenario); status >= 0) return status;

  TOutputs out;
  try {
    for (auto [path, output] : {std::pair{&c.recordsPath, &out.records},
                                {&c.tracePath, &out.trace},
                                {&c.antsPath, &out.ants},
                                {&c.runsPath, &out.runs},
                                {&c.seriesPath, &out.series},
                                {&c.saveStatePath, &out.state}}) {
      if (!path->empty()) *output = std::make_unique<TRunOutput>(*path);
    }
  } catch (const TFileError& e) {
    std::cerr << "trelvo-run: cannot write " << EscapeControls(e.what()) << "\n";
    return 1;
  }

  const std::string runId = !c.runId.empty()          ? c.runId
                            : !c.scenarioPath.empty() ? c.scenarioPath
                                                      : c.fromStatePath;
  TRunOptions options;
  options.trace = out.trace ? &out.trace->stream() : nullptr;
  options.traceEvery = c.traceEvery;
  options.series = out.series ? &out.series->stream() : nullptr;
  options.seriesEvery = c.seriesEvery;
  options.runId = runId;
  options.literal = c.literal;
  options.fromState = c.fromStatePath;
  options.continueSaved = c.scenarioPath.empty();
  options.reseed = c.reseed;
  std::string savedState;
  if (out.state) {
    options.savedState = &savedState;
    options.saveAt = c.saveAt;
  }
  if (out.series && !c.noHeader) out.series->stream() << SeriesHeader() << '\n';
  TRunResult result;
  try {
    result = RunScenario(scenario, options);
  } catch (const TWorldStateError& e) {
    return inputError(e.what());
  }
  if (out.state && !result.saved)
    return inputError("--save-at " + std::to_string(c.saveAt) + ": the run ends after " +
                      std::to_string(result.played.frames) + " frames");
  try {
    writeOutputs(c, result.played, runId, result, savedState, out);
  } catch (const TFileError& e) {
    std::cerr << "trelvo-run: cannot write " << EscapeControls(e.what()) << "\n";
    return 1;
  }
  const int64_t frames = result.played.frames - result.firstFrame;
  const double fps = result.seconds > 0 ? static_cast<double>(frames) / result.seconds : 0.0;
  std::fprintf(stderr, "%lld frames in %.2f s: %.0f frames per second\n",
               static_cast<long long>(frames), result.seconds, fps);
  return 0;
}

}  // namespace
