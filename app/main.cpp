/*
 * Starts the program either as a window or as a video renderer without one. The arguments are
 * parsed leniently before Qt starts, to answer help and version and to pick the offscreen platform
 * for a video, then strictly once Qt has removed its own options. A given scenario is loaded once
 * as a check before either path goes on. The exit status is 2 for bad arguments or a bad scenario
 * and 1 for a video that fails.
 */
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QFont>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/FormMain.h"
#include "app/VideoRender.h"
#include "app/VideoWriter.h"
#include "platform/Numbers.h"
#include "platform/qt/Application.h"
#include "runner/Scenario.h"

namespace {

const char* const kUsage =
    "usage: trelvo [options]\n"
    "  --scenario FILE    play a scenario of trelvo-run in the box\n"
    "  --set KEY=VALUE    override a parameter, clock, frames or frame_rate of the\n"
    "                     scenario (repeatable; needs --scenario)\n"
    "  --video FILE       render the scenario to a video (.mp4: H.264, .webm: VP9)\n"
    "                     without a window or a display, then exit\n"
    "  --video-fps N      the video's frames per second (default 30)\n"
    "  --video-every N    take every N-th frame of the run (default: the scenario's\n"
    "                     frame rate over the video's, so it plays in real time)\n"
    "  --video-from S     from S seconds of the run's time on\n"
    "  --video-to S       up to S seconds\n"
    "  --video-stamp      the run's time in the lower right corner\n"
    "  --video-scale N    draw at N times the box's pixels (1 to 4)\n"
    "  --video-size WxH   the video's size: the box's picture scaled into it\n"
    "  -h, --help         print this help and exit\n"
    "  --version          print the version and exit\n"
    "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
    "Qt's own options (such as -platform NAME) are taken too.\n";

/// The window's command line. Nothing of it needs a display, so --help and --version
/// answer without one.
struct TWindowArgs {
  std::string scenario;
  TVideoOptions video;
  // Kept as text here; main splits and checks it once it knows that a video is wanted.
  std::string videoSize;
  // The KEY=VALUE texts as given; LoadScenario interprets them.
  std::vector<std::string> overrides;
  bool help = false;
  bool version = false;
};

/// Parses the arguments; an error message, or empty. With `others` allowed, arguments it
/// does not know (Qt's own, before Qt has taken them) are left alone.
std::string parseArgs(std::vector<std::string> args, bool others, TWindowArgs& out) {
  CLI::App cli{"", "trelvo"};
  // Removes CLI11's built-in help, which would end the parse with an exception. Help is then a
  // plain flag and main prints its own text.
  cli.set_help_flag();
  cli.add_flag("-h,--help", out.help);
  cli.add_flag("--version", out.version);
  cli.add_option("--scenario", out.scenario);
  // A list option would otherwise swallow the arguments after its first value; this way each --set
  // takes exactly one.
  cli.add_option("--set", out.overrides)->allow_extra_args(false);
  cli.add_option("--video", out.video.path);
  cli.add_option("--video-fps", out.video.fps)->check(CLI::Range(1, 1000));
  // The range shuts out 0, so the "work it out from the frame rates" value comes only from leaving
  // the option away.
  cli.add_option("--video-every", out.video.every)->check(CLI::Range(1, 1000000));
  cli.add_option("--video-from", out.video.fromSeconds)->check(CLI::NonNegativeNumber);
  // Likewise, the negative "to the end" value is only the default and cannot be typed.
  cli.add_option("--video-to", out.video.toSeconds)->check(CLI::NonNegativeNumber);
  cli.add_flag("--video-stamp", out.video.stamp);
  cli.add_option("--video-scale", out.video.scale)->check(CLI::Range(1, 4));
  cli.add_option("--video-size", out.videoSize);
  cli.allow_extras(others);
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    cli.parse(args);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  return {};
}

/// Renders the video with a progress bar on a terminal; the run's status.
int renderVideo(const TScenario& scenario, const TVideoOptions& options) {
  // The bar redraws its line with carriage returns, which would clutter a log, so it is drawn only
  // when stderr is a terminal.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  try {
    const TVideoResult r =
        RenderScenarioVideo(scenario, options, [terminal](int64_t done, int64_t of) {
          if (!terminal) return;
          // A run of no frames reports 0 of 0, which counts as complete instead of dividing by
          // zero.
          const int percent = of > 0 ? static_cast<int>(100 * done / of) : 100;
          // The bar is 40 places wide: 60 of 240 frames is 25 %, so 10 marks, padded with blanks.
          std::fprintf(stderr, "\rrendering [%-40s] %3d %% (%lld of %lld frames)",
                       std::string(static_cast<size_t>(percent * 40 / 100), '#').c_str(), percent,
                       static_cast<long long>(done), static_cast<long long>(of));
        });
    if (terminal) std::fputc('\n', stderr);
    std::fprintf(stderr, "trelvo: %lld frames of %lld in %s\n", static_cast<long long>(r.encoded),
                 static_cast<long long>(r.frames), options.path.c_str());
    return 0;
  } catch (const TVideoError& e) {
    // Leaves the progress line, so the message starts on a line of its own.
    if (terminal) std::fputc('\n', stderr);
    std::fprintf(stderr, "trelvo: %s\n", e.what());
    return 1;
  }
}

int usageError(const std::string& what) {
  std::fprintf(stderr, "trelvo: %s\n%s", what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  {
    // Before Qt, which needs a display: --help and --version print and end here.
    TWindowArgs early;
    // Skips the program's name; the min keeps the range valid even when argc is 0. The returned
    // error is dropped on purpose: the strict parse further down reports it.
    parseArgs(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), true, early);
    if (early.help || early.version) {
      if (early.help) {
        std::fputs(kUsage, stdout);
      } else {
        std::printf("trelvo %s\n", TRELVO_VERSION);
      }
      // Output is buffered, so a full disk or a closed pipe may show only at the flush; the status
      // then says 1.
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }
  // A video is drawn offscreen: it needs no display.
  TWindowArgs early;
  parseArgs(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), true, early);
  // Qt reads this variable when the application object is built, so it must be set before that. A
  // platform the user has chosen in the environment is kept.
  if (!early.video.path.empty() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TRELVO_VERSION));
  // The window's fonts: "MS Sans Serif" 8 pt at 96 dpi, drawn by a metric twin.
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont uiFont(QStringLiteral("MS Sans Serif"));
  // 8 pt at 96 dpi is 8 * 96 / 72 = 10.67, rounded to 11 pixels. A size in pixels does not change
  // with the screen's dpi.
  uiFont.setPixelSize(11);
  QApplication::setFont(uiFont);
  // Takes the locale's decimal sign, such as the comma in German. The setting holds a single plain
  // character, so a longer or non-ASCII sign leaves it as it was.
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 128)
    FormatSettings.DecimalSeparator = point[0].toLatin1();

  // Qt has taken its own options by now: whatever is left must be ours.
  std::vector<std::string> rest;
  const QStringList args = QCoreApplication::arguments();
  // Index 0 is the program's name.
  for (int i = 1; i < args.size(); ++i) rest.push_back(args[i].toStdString());
  TWindowArgs parsed;
  // Extras are no longer allowed, so a mistyped option is now an error and not passed over.
  if (const std::string error = parseArgs(rest, false, parsed); !error.empty())
    return usageError(error);
  const QString scenario = QString::fromStdString(parsed.scenario);
  const std::vector<std::string>& overrides = parsed.overrides;
  if (!overrides.empty() && scenario.isEmpty()) {
    std::fprintf(stderr, "trelvo: --set needs --scenario\n");
    return 2;
  }
  if (!scenario.isEmpty()) {
    try {
      // The result is dropped, as the call serves only as a check; the video path loads the
      // scenario again.
      LoadScenario(scenario.toStdString(), overrides);  // bad input ends here, before a window
    } catch (const TScenarioError& e) {
      std::fprintf(stderr, "trelvo: %s\n", e.what());
      return 2;
    }
  }

  if (!parsed.video.path.empty()) {
    if (scenario.isEmpty()) return usageError("--video needs --scenario");
    if (!parsed.videoSize.empty()) {
      int w = 0, h = 0;
      char end = 0;
      // The trailing %c catches leftovers: "640x480" converts two items and passes, "640x480p"
      // converts three and "640x" only one, so both are refused.
      if (std::sscanf(parsed.videoSize.c_str(), "%dx%d%c", &w, &h, &end) != 2 || w < 16 || h < 16 ||
          w > 7680 || h > 4320)
        return usageError("--video-size needs WIDTHxHEIGHT, from 16x16 to 7680x4320");
      parsed.video.width = w;
      parsed.video.height = h;
    }
    // Returns before the main window is created, so a video run never shows one.
    return renderVideo(LoadScenario(scenario.toStdString(), overrides), parsed.video);
  }

  TfrmMain frmMain;
  frmMain.ShowMaximizedAsDesigned();
  if (!scenario.isEmpty()) {
    // Once shown: showing places the markers for the window, the scenario then its own.
    QTimer::singleShot(0, &frmMain, [&] {
      TApplication::Guard([&] { frmMain.OpenScenario(scenario, overrides); });
    });
  }
  return app.exec();
}
