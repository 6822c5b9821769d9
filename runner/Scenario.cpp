/*
 * Turns the JSON text of an experiment into a checked TScenario, and writes a command list back as
 * JSON. The text is scanned for repeated keys, built into a document, and the command-line
 * overrides are put into that document, so that one set of checks covers both. The sections are
 * then read in a fixed order: the preset comes before the parameters set over it, and the timing
 * before the commands whose frames it bounds. Input that makes no sense ends in a TScenarioError;
 * a number the panel would limit is limited and noted in the scenario's warnings.
 */
#include "runner/Scenario.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_set>

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/SpinModel.h"
#include "runner/ScenarioCommands.h"
#include "settings/Presets.h"
#include "world/World.h"

using nlohmann::json;

namespace {

// Reads single JSON values with their type and range checked, and holds the file name for the
// messages. A failed check throws, so callers use the result without testing it.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void fail(const std::string& key, const std::string& what) const {
    throw TScenarioError(file_, key, what);
  }

  int64_t integer(const json& v, const std::string& key, int64_t min, int64_t max) const {
    // A number written with a point or an exponent, such as 60.0 or 6e1, is stored as a float and
    // is refused here.
    if (!v.is_number_integer()) fail(key, "must be a whole number");
    // An unsigned value above INT64_MAX would turn negative when read as int64_t:
    // 18446744073709551615 would become -1 and could pass the range test. Held at INT64_MAX, it
    // fails each range used in this file.
    const int64_t i = v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)
                          ? INT64_MAX
                          : v.get<int64_t>();
    if (i < min || i > max)
      fail(key, "must be from " + std::to_string(min) + " to " + std::to_string(max));
    return i;
  }
  bool boolean(const json& v, const std::string& key) const {
    if (!v.is_boolean()) fail(key, "must be true or false");
    return v.get<bool>();
  }
  std::string string(const json& v, const std::string& key) const {
    if (!v.is_string()) fail(key, "must be a text");
    return v.get<std::string>();
  }
  std::pair<int64_t, int64_t> pair(const json& v, const std::string& key, int64_t min,
                                   int64_t max) const {
    if (!v.is_array() || v.size() != 2) fail(key, "must be a list of two whole numbers");
    // Both numbers share one key and one range, so a message names the pair and not which of the
    // two was wrong.
    return {integer(v[0], key, min, max), integer(v[1], key, min, max)};
  }
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

/// Notes a value the panel would limit: the key, what was given and what is used.
void warnLimited(std::vector<std::string>* warnings, const std::string& file,
                 const std::string& key, int64_t given, int64_t used) {
  // A null `warnings` means that the caller wants no notes; a value that was already within its
  // limits adds none.
  if (warnings && given != used) {
    warnings->push_back(EscapeControls(file + ": \"" + key + "\": " + std::to_string(given) +
                                       " is limited to " + std::to_string(used)));
  }
}

/// A preset applied as choosing it in the window applies it.
TPanelValues fromPreset(const TPresetValues& v, const std::string& file, const std::string& name,
                        std::vector<std::string>& warnings) {
  // Each entry of kParams is copied, so nothing of the earlier panel is left after a preset.
  // Checks pass through Limited as well, but a change to one is not noted.
  TPanelValues p;
  for (const TParamInfo& param : kParams) {
    const int32_t given = param.Get(v);
    const int32_t used = param.Limited(given);
    param.Set(p, used);
    if (!param.IsCheck()) warnLimited(&warnings, file, "[" + name + "] " + param.key, given, used);
  }
  return p;
}

// Sets the fields named in `obj` and leaves the others as `p` came in, which is how parameters are
// laid over a preset. `at` is the path for messages, such as "commands[2].parameters".
void readParameters(const Reader& r, const json& obj, TPanelValues& p,
                    std::vector<std::string>* warnings, const std::string& at = "parameters") {
  if (!obj.is_object()) r.fail(at, "must be an object");
  for (const auto& [key, v] : obj.items()) {
    const std::string path = at + "." + key;
    const TParamInfo* param = FindParam(key);
    if (!param) r.fail(path, "is not a parameter");
    if (param->IsCheck()) {
      param->Set(p, r.boolean(v, path) ? 1 : 0);
    } else {
      // Two grades of bad number: one outside the int32_t range is refused, one inside it is
      // brought to the panel's limits with a warning.
      const int64_t given = r.integer(v, path, INT32_MIN, INT32_MAX);
      const int32_t used = param->Limited(given);
      param->Set(p, used);
      warnLimited(warnings, r.file(), path, given, used);
    }
  }
}

// Reads one command, led by its entry in kScenarioCommands: the entry's kind says how the argument
// is read, and its key where. `index` is the place in the file's list, used in messages.
TScenarioCommand readCommand(const Reader& r, const json& c, size_t index, int64_t frames,
                             std::vector<std::string>& warnings) {
  const std::string at = "commands[" + std::to_string(index) + "]";
  if (!c.is_object()) r.fail(at, "must be an object");
  TScenarioCommand cmd;
  if (!c.contains("frame")) r.fail(at + ".frame", "is missing");
  if (!c.contains("do")) r.fail(at + ".do", "is missing");
  // The upper bound is included: in a scenario of 600 frames a command at frame 600 is accepted
  // and one at 601 is refused.
  cmd.frame = r.integer(c["frame"], at + ".frame", 0, frames);
  cmd.name = r.string(c["do"], at + ".do");
  const std::string& n = cmd.name;
  cmd.info = ScenarioCommandNamed(n);
  if (!cmd.info)
    r.fail(at + ".do", "is not a command: \"" + n + "\" (one of " + ScenarioCommandNames() + ")");
  std::vector<std::string> allowed = {"frame", "do"};
  const std::string key = cmd.info->key;
  if (!key.empty()) allowed.push_back(key);
  const std::string where = at + "." + key;
  // An argument is required except for the kind that has none and for a count. A release without
  // "count" keeps an empty text, which still goes through AntsToRelease below.
  if (cmd.info->args != TCommandArgs::caNone && cmd.info->args != TCommandArgs::caCount &&
      !c.contains(key))
    r.fail(where, "is missing");
  switch (cmd.info->args) {
    case TCommandArgs::caNone:
      break;
    case TCommandArgs::caCount: {
      if (c.contains(key)) {
        const json& v = c[key];
        if (v.is_number_integer()) {
          // A number is turned into text so that 5 and "5" take the same path: the release gets
          // the text of an edit field either way.
          cmd.count = std::to_string(r.integer(v, where, INT32_MIN, INT32_MAX));
        } else {
          cmd.count = r.string(v, where);
        }
      }
      // The world's own reading of the text gives the number, so the limit is tested on what would
      // be released, and while loading, before a frame has run.
      const int64_t ants = TWorld::AntsToRelease(cmd.count);
      if (ants > TWorld::kMaxReleaseCount) {
        r.fail(where, "releases " + std::to_string(ants) + " ants; a command may release at most " +
                          std::to_string(TWorld::kMaxReleaseCount));
      }
      break;
    }
    case TCommandArgs::caValue: {
      const int64_t given = r.integer(c[key], where, INT32_MIN, INT32_MAX);
      // The value obeys the limits of the "speed" parameter, so this command and the panel field
      // cannot drift apart.
      cmd.value = Param("speed").Limited(given);
      warnLimited(&warnings, r.file(), where, given, cmd.value);
      break;
    }
    case TCommandArgs::caPoint: {
      const auto [x, y] = r.pair(c[key], where, INT32_MIN, INT32_MAX);
      cmd.x = static_cast<int32_t>(x);
      cmd.y = static_cast<int32_t>(y);
      break;
    }
    case TCommandArgs::caParameters: {
      const json& v = c[key];
      // The defaults are scratch space for readParameters. The loop below copies out just the
      // fields the command names; a field left out must not be reset to its default when the
      // command runs.
      TPanelValues values = TPanelValues::BuiltInDefaults();
      readParameters(r, v, values, &warnings, where);
      for (const auto& [name, given] : v.items()) {
        // Not null: readParameters has already refused a name that FindParam does not know.
        const TParamInfo* param = FindParam(name);
        cmd.parameters.emplace_back(param, param->Get(values));
      }
      break;
    }
    case TCommandArgs::caSize: {
      // The same range as "width" and "height" of the scenario itself.
      const auto [w, h] = r.pair(c[key], where, 0, 100000);
      cmd.width = static_cast<int32_t>(w);
      cmd.height = static_cast<int32_t>(h);
      break;
    }
  }
  // Refuses a misspelt key or one that belongs to another command, such as "value" on a release,
  // which would otherwise be ignored without a word.
  for (const auto& [key, v] : c.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      r.fail(at + "." + key, "is not a key of \"" + n + "\"");
    }
  }
  return cmd;
}

/// Reads through JSON once, as events, to refuse a key given twice in one object (the
/// last would silently win) and to name the key at which the text stops making sense. It
/// builds nothing and keeps the keys of each open object, so a file of any shape is read
/// in time proportional to its length.
class TStrictKeys : public nlohmann::json_sax<json> {
 public:
  explicit TStrictKeys(const Reader& r) : r_(r) {}
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // Each open object has its own set, so {"a":{"x":1},"b":{"x":2}} passes, while a second "x"
    // inside "a" is refused.
    open_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    // Kept for parse_error, which is told a position but no key. If the text breaks before the
    // first key, this is empty and the message names the file alone.
    lastKey_ = k;
    if (!open_.back().insert(k).second) r_.fail(k, "is given twice in one object");
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // fail throws out of sax_parse, so this handler needs no return value.
    r_.fail(lastKey_, std::string("is not valid JSON: ") + e.what());
  }

 private:
  // Borrowed: the Reader must outlive this object, as it does in parseStrict.
  const Reader& r_;
  std::vector<std::unordered_set<std::string>> open_;  // the keys seen, per open object
  std::string lastKey_;
};

// Reads the text twice. The check must come first, since the document built by the second pass no
// longer shows that a key was repeated.
json parseStrict(const Reader& r, const std::string& text) {
  TStrictKeys check(r);
  json::sax_parse(text, &check);
  return json::parse(text);
}

}  // namespace

std::string EscapeControls(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    // Where char is signed, a byte of 0x80 or more would be negative and count as below 0x20. As
    // unsigned, the bytes of UTF-8 letters pass unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static const char* const kHex = "0123456789abcdef";
      out += "\\x";
      // The high four bits, then the low four: a line break, 0x0A, gives 0 and 10 and is written
      // \x0a.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

/// Puts each "KEY=VALUE" override into the document, so that it is checked like the file.
void applyOverrides(const Reader& r, json& doc, const std::vector<std::string>& overrides) {
  for (const std::string& o : overrides) {
    // The first '=' splits the text, and the key before it may not be empty: "=5" is refused.
    const size_t eq = o.find('=');
    if (eq == std::string::npos || eq == 0) r.fail(o, "an override must read KEY=VALUE");
    const std::string key = o.substr(0, eq);
    const std::string text = o.substr(eq + 1);
    json value;
    // A value is one number or true or false: a list or an object is refused before it
    // is parsed, so that no nesting (which copying would follow down the stack) is built.
    const size_t first = text.find_first_not_of(" \t\r\n");
    const bool structured =
        first != std::string::npos && (text[first] == '[' || text[first] == '{');
    // A text that does not parse leaves `value` null, and the test below then refuses it with a
    // message that names the key.
    try {
      if (!structured) value = json::parse(text);
    } catch (const json::exception&) {
    }
    if (!value.is_number() && !value.is_boolean())
      r.fail(key, "the override's value is not a number within range, or true or false");
    if (key == "clock" || key == "frames" || key == "frame_rate") {
      // Replaces the file's value or adds one. Type and range are left to readTiming, so
      // "clock=true" gets through here and is refused there.
      doc[key] = value;
    } else if (FindParam(key)) {
      // Indexing a list or a text by key would throw the JSON library's own exception instead of a
      // TScenarioError. When "parameters" is absent, the assignment below creates the object.
      if (doc.contains("parameters") && !doc["parameters"].is_object())
        r.fail("parameters", "must be an object");
      doc["parameters"][key] = value;
    } else {
      r.fail(key, "cannot be set from the command line");
    }
  }
}

void refuseUnknownKeys(const Reader& r, const json& doc) {
  // A new top-level key must be added here as well as to its reader, or scenarios that use it are
  // refused.
  const std::vector<std::string> known = {"width",       "height", "in",         "out",
                                          "preset_file", "preset", "parameters", "clock",
                                          "frame_rate",  "frames", "commands"};
  for (const auto& [key, v] : doc.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end())
      r.fail(key, "is not a key of a scenario");
  }
}

/// The box and the markers.
void readBox(const Reader& r, const json& doc, TScenario& s) {
  // A key that is absent leaves the default of TScenario: a box of 1200 by 800, and markers that
  // are unset rather than at 0, 0.
  if (doc.contains("width"))
    s.width = static_cast<int32_t>(r.integer(doc["width"], "width", 0, 100000));
  if (doc.contains("height"))
    s.height = static_cast<int32_t>(r.integer(doc["height"], "height", 0, 100000));
  if (doc.contains("in")) {
    const auto [x, y] = r.pair(doc["in"], "in", INT32_MIN, INT32_MAX);
    s.in = TDoublePoint{static_cast<double>(x), static_cast<double>(y)};
  }
  if (doc.contains("out")) {
    const auto [x, y] = r.pair(doc["out"], "out", INT32_MIN, INT32_MAX);
    s.out = TDoublePoint{static_cast<double>(x), static_cast<double>(y)};
  }
}

/// The preset the panel starts from, if the scenario names one; a relative file is
/// read from `baseDir`.
void readPreset(const Reader& r, const json& doc, const std::string& baseDir, TScenario& s) {
  // "preset" and "preset_file" are needed together; either one without the other is refused.
  if (doc.contains("preset") && !doc.contains("preset_file"))
    r.fail("preset", "needs \"preset_file\"");
  if (!doc.contains("preset_file")) return;
  std::string presetPath = r.string(doc["preset_file"], "preset_file");
  // A path that does not start with '/' is taken from `baseDir`: "ants.ini" in a scenario under
  // "runs" becomes "runs/ants.ini".
  if (presetPath.empty() || presetPath[0] != '/') presetPath = baseDir + "/" + presetPath;
  if (!doc.contains("preset")) r.fail("preset", "is missing: which preset of the file?");
  const std::string preset = r.string(doc["preset"], "preset");
  TIniDocument ini(presetPath);
  try {
    ini = TIniDocument::Load(presetPath);
  } catch (const TIniReadError& e) {
    r.fail("preset_file", e.what());
  }
  // Loading does not settle whether the file is there, so that is asked separately. The default
  // preset needs the file too, though no values are then read from it.
  if (!ini.Exists()) r.fail("preset_file", "no such file: " + presetPath);
  s.presetFile = presetPath;
  // The window lists only the presets the file holds; a scenario that names another
  // would run with the reading defaults, a different experiment than the one written.
  if (!IsDefaultPresetName(preset)) {
    if (!ini.HasSection(preset))
      r.fail("preset", "\"" + preset + "\" is not a preset of " + presetPath);
    // Replaces the whole panel, so it has to run before the scenario's own parameters are read.
    s.params = fromPreset(ReadPreset(ini, preset), s.file, preset, s.warnings);
  }
}

/// The clock, the frame rate and the number of frames.
void readTiming(const Reader& r, const json& doc, TScenario& s) {
  if (doc.contains("clock"))
    s.clock = static_cast<uint32_t>(r.integer(doc["clock"], "clock", 0, UINT32_MAX));
  // At least 1, because ClockAfter divides by the frame rate.
  if (doc.contains("frame_rate"))
    s.frameRate = static_cast<int32_t>(r.integer(doc["frame_rate"], "frame_rate", 1, 1000));
  // The limit keeps k x 1000 in ClockAfter at 10^12 or less, far inside 64 bits.
  if (doc.contains("frames")) s.frames = r.integer(doc["frames"], "frames", 0, INT64_C(1000000000));
}

/// The commands, in the order they run; after the timing, which their frames are within.
void readCommands(const Reader& r, const json& doc, TScenario& s) {
  if (doc.contains("commands")) {
    const json& list = doc["commands"];
    if (!list.is_array()) r.fail("commands", "must be a list");
    for (size_t i = 0; i < list.size(); ++i)
      s.commands.push_back(readCommand(r, list[i], i, s.frames, s.warnings));
  }
  // Each ant reseeds from clock x serial: all ants released at clock reading 0 share one
  // seed, and so every random draw.
  for (size_t i = 0; i < s.commands.size(); ++i) {
    const TScenarioCommand& c = s.commands[i];
    if (!c.info->releases) continue;
    // The start is not the only such moment: the clock is 32 bits and wraps. From 4294967295 at
    // 1000 frames a second, it reads 0 after one frame. The warning gives the place in the file's
    // list, so this loop must come before the sort.
    if (s.ClockAfter(c.frame) == 0) {
      s.warnings.push_back(EscapeControls(s.file + ": \"commands[" + std::to_string(i) +
                                          "]\": releases ants at clock reading 0, where they all "
                                          "share one seed"));
    }
  }
  // Each runs when its frame comes; commands of the same frame keep their list order.
  std::stable_sort(
      s.commands.begin(), s.commands.end(),
      [](const TScenarioCommand& a, const TScenarioCommand& b) { return a.frame < b.frame; });
}

}  // namespace

TScenario ParseScenario(const std::string& text, const std::string& name,
                        const std::string& baseDir, const std::vector<std::string>& overrides) {
  const Reader r(name);
  json doc = parseStrict(r, text);
  // The steps below index the document by key, which needs an object; a bare list or number stops
  // here.
  if (!doc.is_object()) r.fail("", "must hold a JSON object");
  applyOverrides(r, doc, overrides);
  refuseUnknownKeys(r, doc);

  TScenario s;
  s.file = name;
  // Taken over `text`, so overrides do not change the hash: runs that differ only in their
  // overrides report the same one.
  s.contentHash = 0xcbf29ce484222325u;  // FNV-1a of the text as written
  for (const char c : text)
    s.contentHash = (s.contentHash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  readBox(r, doc, s);
  // The preset first: the scenario's own parameters are set over it.
  readPreset(r, doc, baseDir, s);
  if (doc.contains("parameters")) readParameters(r, doc["parameters"], s.params, &s.warnings);
  readTiming(r, doc, s);
  readCommands(r, doc, s);
  return s;
}

TScenario LoadScenario(const std::string& path, const std::vector<std::string>& overrides) {
  std::string text;
  try {
    // Only TFileError is caught below, so the TScenarioError thrown for an absent file passes
    // through unchanged.
    if (!ReadWholeFile(path, kMaxScenarioBytes, text))
      throw TScenarioError(path, "", "no such file");
  } catch (const TFileError& e) {
    throw TScenarioError(path, "", e.Reason());
  }
  const std::string dir = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent directory. With an empty base, "/" plus the preset's name would
  // point at the root of the file system, hence ".".
  return ParseScenario(text, path, dir.empty() ? "." : dir, overrides);
}

namespace {

// Writes the form readCommand accepts: the argument keys here must stay equal to those in
// kScenarioCommands.
json commandJson(const TScenarioCommand& c) {
  json out = {{"frame", c.frame}, {"do", c.name}};
  switch (c.info->args) {
    case TCommandArgs::caNone:
      break;
    case TCommandArgs::caCount:
      // Written as text even if the file gave a number; the reader takes both.
      out["count"] = c.count;
      break;
    case TCommandArgs::caValue:
      out["value"] = c.value;
      break;
    case TCommandArgs::caPoint:
      out["to"] = json::array({c.x, c.y});
      break;
    case TCommandArgs::caSize:
      out["size"] = json::array({c.width, c.height});
      break;
    case TCommandArgs::caParameters: {
      json values = json::object();
      for (const auto& [info, value] : c.parameters) {
        if (info->IsCheck()) {
          // A check goes out as true or false, since readParameters refuses a number for it.
          values[info->key] = value != 0;
        } else {
          values[info->key] = value;
        }
      }
      out["parameters"] = values;
      break;
    }
  }
  return out;
}

}  // namespace

std::string ScenarioCommandsJson(const std::vector<TScenarioCommand>& commands) {
  // An array from the start, so that no commands give "[]"; a default json value would be written
  // as "null".
  json::array_t out;
  for (const TScenarioCommand& c : commands) out.push_back(commandJson(c));
  return json(out).dump();
}
