/*
 * Feeds JSON text, files and command-line overrides to ParseScenario and LoadScenario, and checks
 * the three things that can come back: a filled TScenario, its warnings, or a TScenarioError
 * naming the key. Parameters are built up in layers, from the defaults or a preset, through the
 * "parameters" object, to the overrides, and a later layer wins. Parameters outside the panel's
 * range are limited with a warning, whereas a bad type, an unknown key or a run setting out of
 * range stops the parse. The last tests also run the parsed scenario, to see its commands act on
 * the world.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "runner/Runner.h"
#include "runner/Scenario.h"
#include "runner/ScenarioCommands.h"
#include "support/TempDir.h"
#include "world/World.h"

namespace {

// The name "s.json" is what the expected messages begin with, and "." is the folder against which
// a relative preset file is resolved, hence "./nowhere.ini" in one of them.
TScenario parse(const std::string& json, const std::vector<std::string>& overrides = {}) {
  return ParseScenario(json, "s.json", ".", overrides);
}

/// The message of the error a bad scenario raises, or "" when it parses.
std::string errorOf(const std::string& json, const std::vector<std::string>& overrides = {}) {
  // Only TScenarioError is turned into text. An exception of another type escapes and fails the
  // calling test, so a parse error must arrive as this type.
  try {
    parse(json, overrides);
  } catch (const TScenarioError& e) {
    return e.what();
  }
  // A scenario that parses by mistake gives "", which matches none of the expected messages, so
  // the case fails.
  return "";
}

}  // namespace

TEST(Scenario, EmptyMeansTheDefaults) {
  const TScenario s = parse("{}");
  EXPECT_EQ(s.width, 1200);
  EXPECT_EQ(s.height, 800);
  EXPECT_EQ(s.clock, kDefaultClock);
  EXPECT_EQ(kDefaultClock % 2, 1u);
  EXPECT_TRUE(s.warnings.empty());
  EXPECT_EQ(s.frameRate, 60);
  EXPECT_EQ(s.frames, 0);
  EXPECT_FALSE(s.in.has_value());
  EXPECT_EQ(s.params.speed, 50);
  EXPECT_EQ(s.params.antDirection, 80);
  // Without a preset this is false, but a preset that leaves the key out turns it on; the test of
  // choosing a preset checks that side.
  EXPECT_FALSE(s.params.dropFollow);
}

// None of these values is an error: each ends at the nearest end of its range. That differs from
// keys such as "width" or "frame_rate", where a number out of range is refused.
TEST(Scenario, ParametersAreLimitedAsThePanelLimitsThem) {
  const TScenario s =
      parse(R"({"parameters": {"speed": 1000, "ant_direction": 400, "sensorial_radius": 70000,
                                                "pheromone_spacing": -3, "drop_follow": true}})");
  EXPECT_EQ(s.params.speed, 500);
  EXPECT_EQ(s.params.antDirection, 360);
  EXPECT_EQ(s.params.sensorialRadius, 150);  // the low 16 bits, 4464, then the range
  EXPECT_EQ(s.params.pheromoneSpacing, 1);
  EXPECT_TRUE(s.params.dropFollow);
}

// Overrides use bare key names for both kinds of setting: clock, frames and frame_rate belong to
// the scenario itself, speed and stochastic to its parameters. The clock takes the largest 32-bit
// value, 4294967295.
TEST(Scenario, OverridesTakePrecedence) {
  const TScenario s =
      parse(R"({"clock": 5, "frames": 10, "parameters": {"speed": 100}})",
            {"clock=4294967295", "frames=20", "frame_rate=30", "speed=200", "stochastic=false"});
  EXPECT_EQ(s.clock, 4294967295u);
  EXPECT_EQ(s.frames, 20);
  EXPECT_EQ(s.frameRate, 30);
  EXPECT_EQ(s.params.speed, 200);
  EXPECT_FALSE(s.params.stochastic);
}

// The sort by frame must be stable. Frame 0 holds release_regular and then move_in, as listed,
// although a frame 5 command stands before and between them. A command at frame 10 of 10 is still
// accepted.
TEST(Scenario, CommandsRunInFrameOrderKeepingListOrderWithinAFrame) {
  const TScenario s = parse(R"({"frames": 10, "commands": [
      {"frame": 5, "do": "stop_timer"}, {"frame": 0, "do": "release_regular", "count": "3"},
      {"frame": 5, "do": "resize", "size": [10, 20]}, {"frame": 0, "do": "move_in", "to": [-4, 9]},
      {"frame": 10, "do": "release_searching", "count": 7}, {"frame": 1, "do": "speed", "value": 5}]})");
  ASSERT_EQ(s.commands.size(), 6u);
  EXPECT_EQ(s.commands[0].name, "release_regular");
  EXPECT_EQ(s.commands[0].count, "3");
  EXPECT_EQ(s.commands[1].name, "move_in");
  EXPECT_EQ(s.commands[1].x, -4);
  EXPECT_EQ(s.commands[2].value, 20);  // the slider's lowest position
  EXPECT_EQ(s.commands[3].name, "stop_timer");
  EXPECT_EQ(s.commands[4].width, 10);
  // The count was given as the number 7 and is kept as text, the same form as a count given as a
  // string.
  EXPECT_EQ(s.commands[5].count, "7");
}

TEST(Scenario, BadInputNamesTheKeyAndWhatIsWrong) {
  TTempDir dir;
  WriteText(dir.File("p.ini"), "[slow]\nspeed=20\n");
  std::filesystem::create_directory(dir.File("folder.ini"));
  // The link's target is its own relative name, so it points to itself and opening it fails with
  // too many levels of links.
  std::filesystem::create_symlink("loop.ini", dir.File("loop.ini"));
  const std::string presets = "\"preset_file\": \"" + dir.File("p.ini") + "\"";
  // Each case holds the scenario text, the overrides passed with it, and the beginning of the
  // message it must raise. Limits are probed one step outside: 4294967296 is 2^32, and frame 6
  // lies just past a run of 5.
  struct Case {
    std::string json;
    std::vector<std::string> set;
    std::string message;
  } cases[] = {
      {"{", {}, "s.json: is not valid JSON"},
      {"[]", {}, "s.json: must hold a JSON object"},
      {R"({"widht": 3})", {}, "s.json: \"widht\": is not a key of a scenario"},
      {R"({"width": "wide"})", {}, "s.json: \"width\": must be a whole number"},
      {R"({"width": -1})", {}, "s.json: \"width\": must be from 0 to 100000"},
      {R"({"frame_rate": 0})", {}, "s.json: \"frame_rate\": must be from 1 to 1000"},
      {R"({"clock": 4294967296})", {}, "s.json: \"clock\": must be from 0 to 4294967295"},
      {R"({"in": [1]})", {}, "s.json: \"in\": must be a list of two whole numbers"},
      {R"({"parameters": {"speed": 1.5}})",
       {},
       "s.json: \"parameters.speed\": must be a whole number"},
      {R"({"parameters": {"stochastic": 1}})",
       {},
       "s.json: \"parameters.stochastic\": must be true or false"},
      {R"({"parameters": {"fast": 1}})", {}, "s.json: \"parameters.fast\": is not a parameter"},
      {R"({"frames": 5, "commands": [{"frame": 6, "do": "clear_all"}]})",
       {},
       "s.json: \"commands[0].frame\": must be from 0 to 5"},
      {R"({"commands": [{"frame": 0, "do": "jump"}]})",
       {},
       "s.json: \"commands[0].do\": is not a command: \"jump\""},
      {R"({"commands": [{"frame": 0, "do": "clear_all", "count": "1"}]})",
       {},
       "s.json: \"commands[0].count\": is not a key of \"clear_all\""},
      {R"({"commands": [{"frame": 0, "do": "speed"}]})",
       {},
       "s.json: \"commands[0].value\": is missing"},
      {R"({"commands": [{"do": "speed"}]})", {}, "s.json: \"commands[0].frame\": is missing"},
      {R"({"commands": [{"frame": 0, "do": "release_regular", "count": "1000001"}]})",
       {},
       "s.json: \"commands[0].count\": releases 1000001 ants; a command may release at most "
       "1000000"},
      {R"({"preset": "fast"})", {}, "s.json: \"preset\": needs \"preset_file\""},
      {R"({"preset_file": "nowhere.ini", "preset": "fast"})",
       {},
       "s.json: \"preset_file\": no such file: ./nowhere.ini"},
      {"{" + presets + R"(, "preset": "fast"})",
       {},
       "s.json: \"preset\": \"fast\" is not a preset of " + dir.File("p.ini")},
      {R"({"preset_file": ")" + dir.File("folder.ini") + R"(", "preset": "slow"})",
       {},
       "s.json: \"preset_file\": Unable to read " + dir.File("folder.ini") + ": is a directory"},
      {R"({"preset_file": ")" + dir.File("loop.ini") + R"(", "preset": "slow"})",
       {},
       "s.json: \"preset_file\": Unable to read " + dir.File("loop.ini") +
           ": Too many levels of symbolic links"},
      {R"({"preset_file": ")" + std::string(5000, 'p') + R"(", "preset": "slow"})",
       {},
       "s.json: \"preset_file\": Unable to read ./ppp"},
      // Numbers beyond a double, keys given twice, objects where a value belongs.
      {R"({"frames": 10, "clock": 1e400})", {}, "s.json: \"clock\": is not valid JSON"},
      {R"({"frames": 1, "frames": 2})", {}, "s.json: \"frames\": is given twice in one object"},
      {R"({"parameters": {"speed": 1, "speed": 2}})", {}, "s.json: \"speed\": is given twice"},
      {"{}", {"speed"}, "s.json: \"speed\": an override must read KEY=VALUE"},
      {"{}", {"width=5"}, "s.json: \"width\": cannot be set from the command line"},
      {"{}",
       {"speed=fast"},
       "s.json: \"speed\": the override's value is not a number within range"},
      {"{}",
       {"clock=1e400"},
       "s.json: \"clock\": the override's value is not a number within range"},
      {R"({"parameters": 5})", {"speed=60"}, "s.json: \"parameters\": must be an object"},
      // What a message echoes cannot drive the terminal.
      {R"({"\u001b[2Jx": 1})", {}, "s.json: \"\\x1b[2Jx\": is not a key of a scenario"},
  };
  for (const auto& c : cases) {
    const std::string msg = errorOf(c.json, c.set);
    // Only the beginning is compared, so a case may leave out a tail that is long or likely to
    // change, such as the list of commands after an unknown one or the 5000-character file name.
    EXPECT_EQ(msg.substr(0, c.message.size()), c.message)
        << c.json.substr(0, 200) << "\n  got: " << msg.substr(0, 300);
  }
}

// A limited value is used and reported, whichever way it came in: preset, override, parameter or
// command. The direction of 90 lies within its range and so adds no warning.
TEST(Scenario, ValuesThePanelWouldLimitAreUsedLimitedAndWarnedOf) {
  TTempDir dir;
  WriteText(dir.File("p.ini"), "[wide]\nsearching_radius=900\n");
  const TScenario s =
      parse(R"({"preset_file": ")" + dir.File("p.ini") +
                R"(", "preset": "wide", "parameters": {"speed": 1000, "ant_direction": 90},
                                "commands": [{"frame": 0, "do": "speed", "value": 5}]})",
            {"sensorial_radius=0"});
  EXPECT_EQ(s.params.speed, 500);
  EXPECT_EQ(s.params.searchingRadius, 150);
  EXPECT_EQ(s.params.sensorialRadius, 1);
  EXPECT_EQ(s.commands[0].value, 20);
  // The order is part of the check: the preset's warning, then the parameters', then the
  // commands'. The override appears as "parameters.sensorial_radius", just like a value from the
  // JSON, while the preset's names its section.
  EXPECT_EQ(s.warnings,
            (std::vector<std::string>{"s.json: \"[wide] searching_radius\": 900 is limited to 150",
                                      "s.json: \"parameters.sensorial_radius\": 0 is limited to 1",
                                      "s.json: \"parameters.speed\": 1000 is limited to 500",
                                      "s.json: \"commands[0].value\": 5 is limited to 20"}));
}

// The preset file is given by its bare name and found in the scenario's own folder, not the
// working directory. "FAST" finds the section [fast], so letter case does not matter.
TEST(Scenario, APresetIsReadAsChoosingItInTheWindow) {
  TTempDir dir;
  WriteText(dir.File("trelvo.ini"), "[fast]\nspeed=1000\nstochastic=0\n");
  WriteText(dir.File("s.json"),
            R"({"preset_file": "trelvo.ini", "preset": "FAST", "parameters": {"speed": 300}})");
  const TScenario s = LoadScenario(dir.File("s.json"));
  // The preset asks for 1000 and the parameters for 300; the later layer decides.
  EXPECT_EQ(s.params.speed, 300);     // the parameters come last
  EXPECT_FALSE(s.params.stochastic);  // from the preset
  EXPECT_TRUE(s.params.dropFollow);   // missing keys read as the file's reading defaults
  // The file has no [default] section, yet the name is accepted, and dropFollow is false here
  // although it was true for [fast].
  WriteText(dir.File("d.json"), R"({"preset_file": "trelvo.ini", "preset": "default"})");
  EXPECT_FALSE(
      LoadScenario(dir.File("d.json")).params.dropFollow);  // "Default" is the built-in preset
  EXPECT_THROW(LoadScenario(dir.File("missing.json")), TScenarioError);
}

TEST(Scenario, ReleasesAtClockReadingZeroAreWarnedOf) {
  // The release at frame 0 reads 4294967280, and frame 2, at 33 ms, reads 17 but releases nothing.
  // So only the second command is warned of.
  const TScenario s = parse(R"({"clock": 4294967280, "frames": 60, "commands": [
      {"frame": 0, "do": "release_regular", "count": "3"},
      {"frame": 1, "do": "release_regular", "count": "3"},
      {"frame": 2, "do": "eliminate_ants"}]})");
  // 4294967280 + floor(1 x 1000 / 60) = 2^32: the release at frame 1 reads 0.
  EXPECT_EQ(s.warnings, std::vector<std::string>{
                            "s.json: \"commands[1]\": releases ants at clock reading 0, where they "
                            "all share one seed"});
}

TEST(Scenario, EveryCommandOfTheTableIsReadRunAndDocumentedAndAnUnknownOneNamesThem) {
  std::ifstream readme(std::string(TRELVO_SOURCE_DIR) + "/README.md");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string manual((std::istreambuf_iterator<char>(readme)),
                           std::istreambuf_iterator<char>());
  ASSERT_FALSE(manual.empty());
  // Bound by reference because the test below compares addresses: each parsed command must point
  // to its entry in this table, and a copy would never match.
  for (const TCommandInfo& c : kScenarioCommands) {
    SCOPED_TRACE(c.name);
    // Gives each kind of argument a valid piece of JSON to append after the command's name; for
    // caValue the command ends as "value": 60. A new kind needs an entry here, or at() throws.
    const std::map<TCommandArgs, std::string> args = {
        {TCommandArgs::caNone, ""},
        {TCommandArgs::caCount, R"(, "count": "3")"},
        {TCommandArgs::caValue, R"(, "value": 60)"},
        {TCommandArgs::caPoint, R"(, "to": [10, 20])"},
        {TCommandArgs::caSize, R"(, "size": [300, 200])"},
        {TCommandArgs::caParameters, R"(, "parameters": {"sensorial_radius": 70})"}};
    const TScenario s = ParseScenario(R"({"frames": 2, "commands": [{"frame": 1, "do": ")" +
                                          std::string(c.name) + "\"" + args.at(c.args) + "}]}",
                                      "c.json", ".");
    ASSERT_EQ(s.commands.size(), 1u);
    EXPECT_EQ(s.commands[0].info, &c);
    RunScenario(s);  // runs without a window
    // The README has to show the name in backquotes, so a command added to the table without being
    // documented fails here.
    EXPECT_NE(manual.find("`" + std::string(c.name) + "`"), std::string::npos)
        << "the README names it";
  }
  try {
    ParseScenario(R"({"frames": 1, "commands": [{"frame": 0, "do": "release"}]})", "c.json", ".");
    // Reached only when nothing was thrown; without it, an unknown command that is quietly
    // accepted would pass.
    ADD_FAILURE() << "an unknown command was read";
  } catch (const TScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a command: \"release\" (one of release_regular, "),
              std::string::npos)
        << e.what();
  }
}

TEST(Scenario, SetParametersChangesWhatLaterReleasesCopyAndNothingElse) {
  const TScenario s = ParseScenario(R"({"frames": 3, "commands": [
      {"frame": 0, "do": "release_regular", "count": "2"},
      {"frame": 1, "do": "set_parameters",
       "parameters": {"sensorial_radius": 70, "speed": 900, "display": false}},
      {"frame": 1, "do": "release_regular", "count": "2"}]})",
                                    "c.json", ".");
  ASSERT_EQ(s.warnings.size(), 1u);  // the speed, limited to 500
  EXPECT_NE(s.warnings[0].find("\"commands[1].parameters.speed\": 900 is limited to 500"),
            std::string::npos)
      << s.warnings[0];
  std::vector<int32_t> radii, speeds;
  // Starts as true, the opposite of what is expected, so the test fails if the callback never gets
  // to the last frame.
  bool display = true;
  TRunOptions o;
  o.onFrame = [&](int64_t frame, uint32_t, const TWorld& w) {
    // Looks at the world once, after the last of the 3 frames, when both releases and the change
    // between them have taken effect.
    if (frame != 3) return;
    for (size_t i = 0; i < w.Objects().Count(); ++i)
      if (const auto* a = dynamic_cast<const TAnt*>(w.Objects()[i])) {
        radii.push_back(a->FSensorialRadius);
        speeds.push_back(a->FSpeed);
      }
    display = w.Context().ShowIndicators;
  };
  RunScenario(s, o);
  // The first pair keeps the default radius of 45 and speed of 50, although the parameters changed
  // while those ants were in the world. The second pair, released later in the same frame as the
  // change, has 70 and the limited 500. The lists also rely on the ants standing in order of
  // release.
  EXPECT_EQ(radii, (std::vector<int32_t>{45, 45, 70, 70}));
  EXPECT_EQ(speeds, (std::vector<int32_t>{50, 50, 500, 500}));
  EXPECT_FALSE(display);
  // An unknown key inside a command's parameters is refused while parsing, before anything runs.
  EXPECT_THROW(ParseScenario(R"({"frames": 1, "commands": [{"frame": 0, "do": "set_parameters",
      "parameters": {"radius": 3}}]})",
                             "c.json", "."),
               TScenarioError);
}
