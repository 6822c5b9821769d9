/*
 * Turns an ant world, with its clock and an optional panel and scenario position, into JSON text,
 * and rebuilds a world from such text. Saving writes the small values first, then the event
 * records, then one row per object. Loading checks each value as it takes it and throws
 * TWorldStateError with the place that failed. Object rows hold bare values without keys, so
 * writer and reader both rely on the column lists for position. Loaded objects are built apart and
 * handed to the caller's world in the last step, once the references between them are checked, so
 * refused text leaves that world as it was.
 */
#include "runner/WorldState.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"
#include "runner/Runner.h"
#include "runner/ScenarioCommands.h"
#include "settings/Params.h"
#include "sim/model/objPheromone.h"
#include "world/World.h"

using nlohmann::json;

namespace {

// Written as the "format" value and compared before the version, so JSON of some other kind is
// reported as not a saved world rather than as a wrong version.
const char* const kFormat = "trelvo-world";

// The columns of an object's row, in order. A reader of this version refuses other ones.
/// What a release copies into an ant besides its speed (which is the mobile object's own,
/// and its own column): one column each, after the ant's own.
std::vector<const TParamInfo*> antParameterColumns() {
  // The result keeps the order of kParams, so reordering that table, or adding an ant parameter to
  // it, changes the row layout, and readColumns then refuses files saved before the change.
  std::vector<const TParamInfo*> out;
  for (const TParamInfo& info : kParams)
    if ((info.antNumber && info.antNumber != &TAntParams::FSpeed) || info.antFlag)
      out.push_back(&info);
  return out;
}
// Has to stand above kAntColumns: globals in one source file are initialised from top to bottom,
// and the column list is built from this one. The pointers refer to entries of kParams itself.
const std::vector<const TParamInfo*> kAntParameters = antParameterColumns();
// Counts the fixed names that open kAntColumns, "kind" at index 0 to "trail" at index 23. readAnt
// adds it to a parameter's index, so a fixed column added below must raise it too.
constexpr size_t kAntOwnColumns = 24;
const std::vector<std::string> kAntColumns = [] {
  std::vector<std::string> c = {"kind",
                                "id",
                                "name",
                                "size",
                                "x",
                                "y",
                                "speed",
                                "direction",
                                "pause_left",
                                "pause_tick",
                                "paused",
                                "released",
                                "active",
                                "dx",
                                "dy",
                                "state",
                                "pher_distance",
                                "walk_distance",
                                "next_turn_distance",
                                "in_range_count",
                                "target_direction",
                                "followed",
                                "followed_owner",
                                "trail"};
  // Parameter columns come after the fixed ones, so the first of them is at index 24.
  for (const TParamInfo* info : kAntParameters) c.emplace_back(info->key);
  return c;
}();
// pheromoneRow fills these positions and readPheromone reads them by number, for example duration
// at 8 and reinforcement at 9. A change to the order has to be made in all three places.
const std::vector<std::string> kPheromoneColumns = {
    "kind", "id", "size", "x", "y", "created", "owner", "expires", "duration", "reinforcement"};

// The state flags joined together, used by readAnt as the upper limit of the state column. A new
// flag has to be added here, or ants saved in that state can be refused on loading.
constexpr TAntState kAllStates =
    asRegular | asSearching | asFollowing | asDestroying | asReinforcing;

// Serves both directions: saving writes this text, and readLog finds a cause by comparing the
// saved text with what this returns for each known cause. A new cause needs a case here and an
// entry in that loop.
const char* causeName(TEventCause c) {
  switch (c) {
    case TEventCause::ecEntered:
      return "entered";
    case TEventCause::ecLeftThroughOut:
      return "left_through_out";
    case TEventCause::ecRemovedByCommand:
      return "removed_by_command";
  }
  return "entered";
}

// --- Writing ------------------------------------------------------------------------------

class TWriter {
 public:
  explicit TWriter(std::string file) : file_(std::move(file)) {}
  /// A double that reads back exactly; a world with one that is not finite is not saved.
  json number(double v, const char* what) const {
    // JSON has no way to write infinity or NaN, and the library would put null in their place,
    // which the reader refuses as not a number. Stopping here keeps such a file from being written
    // at all.
    if (!std::isfinite(v))
      throw TWorldStateError(file_, std::string("cannot be saved: ") + what + " is not finite");
    return v;
  }
  // The form is [x, y], which TReader::point expects back; `what` only names the point in the
  // error message.
  json point(const TDoublePoint& p, const char* what) const {
    return json::array({number(p.X, what), number(p.Y, what)});
  }

 private:
  std::string file_;
};

// Entries of kParams that have neither member pointer concern the panel alone and are left out.
// readParams expects exactly the keys written here and counts them.
json paramsJson(const TAntParams& p) {
  json out = json::object();
  for (const TParamInfo& info : kParams) {
    if (info.antNumber) out[info.key] = p.*(info.antNumber);
    if (info.antFlag) out[info.key] = p.*(info.antFlag);
  }
  return out;
}

// The table's member pointers point into TAntParams, while an ant keeps these values in fields of
// its own, so they are gathered here first. A parameter not copied here would be saved with its
// default value instead of the ant's.
TAntParams paramsOfAnt(const TAnt& a) {
  TAntParams p;
  p.FSpeed = a.FSpeed;
  p.FDirectionVariance = a.FDirectionVariance;
  p.FWalkBeforePause = a.FWalkBeforePause;
  p.FPheromoneSpacing = a.FPheromoneSpacing;
  p.FPherDuration = a.FPherDuration;
  p.FPherReinforcement = a.FPherReinforcement;
  p.FSensorialRadius = a.FSensorialRadius;
  p.FSearchingRadius = a.FSearchingRadius;
  p.FFollowsPher = a.FFollowsPher;
  p.FFollowsRPher = a.FFollowsRPher;
  p.FSearcherFollows = a.FSearcherFollows;
  p.FDropFollow = a.FDropFollow;
  p.FStochastic = a.FStochastic;
  p.FOnlyStopped = a.FOnlyStopped;
  return p;
}

// The order of the values is that of kAntColumns, and readAnt picks them out by index, so the
// three change together. Positions, displacements and distances go through the writer's finite
// check; the whole numbers and flags need none.
json antRow(const TWriter& w, const TAnt& a) {
  json row = json::array({"ant",
                          a.FId,
                          a.FName,
                          a.FSize,
                          w.number(a.FX, "an ant's position"),
                          w.number(a.FY, "an ant's position"),
                          a.FSpeed,
                          a.FDirection,
                          a.FPauseLeft,
                          a.FPauseTick,
                          a.FPaused,
                          a.FReleased,
                          a.FActive,
                          w.number(a.FDX, "an ant's displacement"),
                          w.number(a.FDY, "an ant's displacement"),
                          a.FState,
                          w.number(a.FPherDistance, "an ant's distance"),
                          w.number(a.FWalkDistance, "an ant's distance"),
                          w.number(a.FNextTurnDistance, "an ant's distance"),
                          a.FInRangeCount,
                          a.FTargetDirection,
                          a.FFollowed,
                          a.FFollowedOwner,
                          a.FTrail});
  const TAntParams p = paramsOfAnt(a);
  // Goes through the same list that named the extra columns, so value k lands under name k. Speed
  // is not among them, having been written above at index 6.
  for (const TParamInfo* info : kAntParameters) {
    if (info->antFlag) {
      row.push_back(p.*(info->antFlag));
    } else {
      row.push_back(p.*(info->antNumber));
    }
  }
  return row;
}

// Follows the order of kPheromoneColumns. Only the position is floating point, so only it is
// checked for being finite.
json pheromoneRow(const TWriter& w, const TPheromone& p) {
  return json::array({"pheromone", p.FId, p.FSize, w.number(p.FX, "a mark's position"),
                      w.number(p.FY, "a mark's position"), p.FCreated, p.FOwner, p.FExpires,
                      p.FDuration, p.FReinforcement});
}

// Unlike paramsJson, this writes a value for each entry of kParams, whether or not an ant carries
// it, and readers require that full count.
json panelJson(const TPanelValues& v) {
  json out = json::object();
  for (const TParamInfo& info : kParams) out[info.key] = info.Get(v);
  return out;
}

// Pads with zeros to 16 lowercase digits, so 255 becomes 00000000000000ff; readPosition accepts no
// other length. The buffer has one byte more for the end mark, and the cast matches the type that
// %llx expects on platforms where uint64_t is another one.
std::string hashText(uint64_t h) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// --- Reading ------------------------------------------------------------------------------

/// Whether `s` from `at` on is 1 to 10 digits, with a minus first where `sign` allows it,
/// up to `end`.
bool isNumber(const std::string& s, size_t at, size_t end, bool sign) {
  // The minus is stepped over before counting, so it does not use up one of the ten digits. In
  // "-12" the digits run from index 1 to 3.
  if (sign && at < end && s[at] == '-') ++at;
  // Refuses an empty stretch and a lone minus. The first test has to come before the subtraction,
  // which would wrap to a huge unsigned value if `at` were past `end`.
  if (end <= at || end - at > 10) return false;
  for (size_t i = at; i < end; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

/// An ant's name as the world gives it: ant_ and its serial.
bool isAntName(const std::string& s) {
  // Digits start at index 4, just after "ant_". The serial may be negative, so ant_-3 passes, in
  // line with the ant counter, which is read as a signed number.
  return s.rfind("ant_", 0) == 0 && isNumber(s, 4, s.size(), true);
}

/// A record line as LogEvent writes it: timestamp,name,I or O,ants_in,area,distance (one
/// decimal).
bool isRecordLine(const std::string& s) {
  // Splits at the commas and keeps empty fields, so a line with two commas side by side still
  // counts a field between them and then fails the number test.
  std::vector<std::string> f;
  size_t from = 0;
  for (size_t comma; (comma = s.find(',', from)) != std::string::npos; from = comma + 1)
    f.push_back(s.substr(from, comma - from));
  // The last field has no comma after it, so the loop leaves it to be added here.
  f.push_back(s.substr(from));
  if (f.size() != 6) return false;
  // For "12.5" the point is at 2 and the size is 4, so point + 2 equals the size and exactly one
  // decimal follows. The first character that is not a digit must be that point, which rules out a
  // minus and a second point in the whole part. At least one and at most 20 digits may stand
  // before it.
  const size_t point = f[5].find('.');
  return isNumber(f[0], 0, f[0].size(), false) && (isAntName(f[1]) || f[1] == "Pheromone") &&
         (f[2] == "I" || f[2] == "O") && isNumber(f[3], 0, f[3].size(), true) &&
         isNumber(f[4], 0, f[4].size(), true) && point != std::string::npos && point > 0 &&
         point + 2 == f[5].size() && point <= 20 &&
         f[5].find_first_not_of("0123456789", 0) == point &&
         isNumber(f[5], point + 1, f[5].size(), false);
}

/// Reads values of the saved world, each checked against what the program can hold; a
/// failure names the file and where in it.
class TReader {
 public:
  explicit TReader(std::string file) : file_(std::move(file)) {}
  // Callers use a value straight after its check without an else branch, which works because this
  // does not return. An empty `at` means the file as a whole, and the message then has no quoted
  // place.
  [[noreturn]] void fail(const std::string& at, const std::string& what) const {
    throw TWorldStateError(file_, (at.empty() ? "" : "\"" + at + "\": ") + what);
  }
  // Returns a reference into the parsed document, so the document must outlive its use. Testing
  // for an object first lets callers pass a nested part without checking its type themselves.
  const json& member(const json& obj, const char* key, const std::string& at) const {
    if (!obj.is_object()) fail(at, "must be an object");
    const auto it = obj.find(key);
    if (it == obj.end()) fail(join(at, key), "is missing");
    return *it;
  }
  // Both limits are included. A number written with a fraction, even 1.0, is held as floating
  // point by the library and refused.
  int64_t integer(const json& v, const std::string& at, int64_t min, int64_t max) const {
    if (!v.is_number_integer()) fail(at, "must be a whole number");
    // The library keeps numbers that are not negative as unsigned. Converted to int64_t, one above
    // INT64_MAX would wrap: 18446744073709551615 would turn into -1 and pass wherever -1 is
    // allowed. It is refused before the conversion.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      fail(at, "must be from " + std::to_string(min) + " to " + std::to_string(max));
    const int64_t i = v.get<int64_t>();
    if (i < min || i > max)
      fail(at, "must be from " + std::to_string(min) + " to " + std::to_string(max));
    return i;
  }
  // Covers the full 64 bits, which integer() cannot since it stops at INT64_MAX. A negative number
  // is parsed as signed, so the type test alone refuses it.
  uint64_t unsigned64(const json& v, const std::string& at) const {
    if (!v.is_number_unsigned()) fail(at, "must be a whole number from 0");
    return v.get<uint64_t>();
  }
  int32_t int32(const json& v, const std::string& at) const {
    return static_cast<int32_t>(integer(v, at, INT32_MIN, INT32_MAX));
  }
  uint32_t uint32(const json& v, const std::string& at) const {
    return static_cast<uint32_t>(integer(v, at, 0, UINT32_MAX));
  }
  bool boolean(const json& v, const std::string& at) const {
    if (!v.is_boolean()) fail(at, "must be true or false");
    return v.get<bool>();
  }
  // A whole number such as 3 is accepted as well. Being finite is not tested here; callers that
  // store the value do that themselves.
  double number(const json& v, const std::string& at) const {
    if (!v.is_number()) fail(at, "must be a number");
    return v.get<double>();
  }
  std::string text(const json& v, const std::string& at) const {
    if (!v.is_string()) fail(at, "must be a text");
    return v.get<std::string>();
  }
  // Hands back the same reference it was given, so the check can be wrapped around a member
  // lookup.
  const json& list(const json& v, const std::string& at) const {
    if (!v.is_array()) fail(at, "must be a list");
    return v;
  }
  TDoublePoint point(const json& v, const std::string& at) const {
    if (!v.is_array() || v.size() != 2) fail(at, "must be a list of two numbers");
    const TDoublePoint p{number(v[0], at), number(v[1], at)};
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) fail(at, "must be finite");
    return p;
  }
  /// An identity the world has issued (0 only where `none` allows it).
  TObjId id(const json& v, const std::string& at, TObjId lastId, bool none = false) const {
    // With lastId 50, 51 is refused and 50 accepted. Zero stands for no object and passes only
    // when the caller sets `none`.
    const uint64_t i = unsigned64(v, at);
    if ((i == 0 && !none) || i > lastId)
      fail(at, "is not an identity of this world (1 to " + std::to_string(lastId) + ")");
    return i;
  }
  std::vector<TObjId> ids(const json& v, const std::string& at, TObjId lastId) const {
    std::vector<TObjId> out;
    // The list check happens inside this call, before the loop indexes `v`. Order and repeated
    // entries are kept as they stand in the file.
    out.reserve(list(v, at).size());
    for (size_t i = 0; i < v.size(); ++i)
      out.push_back(id(v[i], at + "[" + std::to_string(i) + "]", lastId));
    return out;
  }
  // Builds the dotted place used in messages: "box" and "width" give box.width, while a key at the
  // top level stands alone.
  static std::string join(const std::string& at, const std::string& key) {
    return at.empty() ? key : at + "." + key;
  }

 private:
  std::string file_;
};

// Starts from a default TAntParams and sets each member that the table links to an ant, within the
// limits the table gives for it.
TAntParams readParams(const TReader& r, const json& v, const std::string& at) {
  if (!v.is_object()) r.fail(at, "must be an object");
  TAntParams p;
  size_t known = 0;
  for (const TParamInfo& info : kParams) {
    if (!info.antNumber && !info.antFlag) continue;
    const std::string key = TReader::join(at, info.key);
    const json& value = r.member(v, info.key, at);
    ++known;
    if (info.antFlag) {
      p.*(info.antFlag) = r.boolean(value, key);
    } else {
      p.*(info.antNumber) = static_cast<int32_t>(r.integer(value, key, info.min, info.max));
    }
  }
  // A missing key has already failed in the loop, so at this point all `known` keys are present. A
  // larger size therefore means at least one key that does not belong.
  if (v.size() != known) r.fail(at, "has keys that are not parameters a release copies");
  return p;
}

void readColumns(const TReader& r, const json& doc, const char* key,
                 const std::vector<std::string>& want) {
  // Names and order must both match exactly, because the row readers go by index and would
  // otherwise put a value into the wrong field without noticing.
  const json& got = r.member(doc, key, "");
  if (got != json(want))
    r.fail(key, "are not the columns this version reads (" + json(want).dump() + ")");
}

// Builds one ant from its row. The identities it refers to are only checked against lastId here,
// since the objects they name may come later in the file. The ant and its place are added to
// `checks` so that ReadWorldState can test them once all objects exist.
std::unique_ptr<TAnt> readAnt(const TReader& r, const json& row, const std::string& at,
                              TObjId lastId, TWorldList& list,
                              std::vector<std::pair<TAnt*, std::string>>& checks) {
  const auto& c = kAntColumns;
  // Names a column for messages, for example objects[3].x for index 4 of the fourth row.
  auto col = [&](size_t i) { return at + "." + c[i]; };
  // Must come before the fixed indexes below, since reading past the end of a constant JSON array
  // is undefined. Only the "kind" column has been looked at by now.
  if (row.size() != c.size()) r.fail(at, "must have " + std::to_string(c.size()) + " columns");
  auto a = std::make_unique<TAnt>(list);  // its construction's draws are overwritten below
  a->FId = r.id(row[1], col(1), lastId);
  a->FName = r.text(row[2], col(2));
  if (!isAntName(a->FName)) r.fail(col(2), "must be ant_ and a whole number");
  a->FSize = r.int32(row[3], col(3));
  a->FX = r.number(row[4], col(4));
  a->FY = r.number(row[5], col(5));
  a->FSpeed =
      static_cast<int32_t>(r.integer(row[6], col(6), Param("speed").min, Param("speed").max));
  a->FDirection = r.int32(row[7], col(7));
  a->FPauseLeft = r.int32(row[8], col(8));
  a->FPauseTick = r.uint32(row[9], col(9));
  a->FPaused = r.boolean(row[10], col(10));
  a->FReleased = r.boolean(row[11], col(11));
  a->FActive = r.boolean(row[12], col(12));
  a->FDX = r.number(row[13], col(13));
  a->FDY = r.number(row[14], col(14));
  // The limit lets through combinations of flags as well as single ones.
  a->FState = static_cast<TAntState>(r.integer(row[15], col(15), 0, kAllStates));
  a->FPherDistance = r.number(row[16], col(16));
  a->FWalkDistance = r.number(row[17], col(17));
  a->FNextTurnDistance = r.number(row[18], col(18));
  // The seven floating point values share one check, so its message names the row and not the
  // column.
  for (const double v :
       {a->FX, a->FY, a->FDX, a->FDY, a->FPherDistance, a->FWalkDistance, a->FNextTurnDistance})
    if (!std::isfinite(v)) r.fail(at, "holds a number that is not finite");
  a->FInRangeCount = static_cast<int32_t>(r.integer(row[19], col(19), 0, INT32_MAX));
  a->FTargetDirection = r.int32(row[20], col(20));
  // Zero is allowed in this column and the next, for an ant that is following nothing. A trail
  // entry, by contrast, must be a real identity.
  a->FFollowed = r.id(row[21], col(21), lastId, true);
  a->FFollowedOwner = r.id(row[22], col(22), lastId, true);
  a->FTrail = r.ids(row[23], col(23), lastId);
  TAntParams p;
  for (size_t k = 0; k < kAntParameters.size(); ++k) {
    const TParamInfo& info = *kAntParameters[k];
    // The first parameter is at 24 + 0, the third at 24 + 2, matching the order in which antRow
    // appended them.
    const size_t i = kAntOwnColumns + k;
    if (info.antFlag) {
      p.*(info.antFlag) = r.boolean(row[i], col(i));
    } else {
      p.*(info.antNumber) = static_cast<int32_t>(r.integer(row[i], col(i), info.min, info.max));
    }
  }
  // Speed is not among the parameter columns, so `p` still holds the default one. Keeping the
  // ant's saved speed aside and putting it back after SetParams makes sure that default does not
  // end up in the ant.
  const int32_t speed = a->FSpeed;
  a->SetParams(p);
  a->FSpeed = speed;
  // The plain pointer stays good when the owning pointer is moved into the object list, because
  // the ant itself does not move.
  checks.emplace_back(a.get(), at);
  return a;
}

std::unique_ptr<TPheromone> readPheromone(const TReader& r, const json& row, const std::string& at,
                                          TObjId lastId, TWorldList& list) {
  const auto& c = kPheromoneColumns;
  auto col = [&](size_t i) { return at + "." + c[i]; };
  if (row.size() != c.size()) r.fail(at, "must have " + std::to_string(c.size()) + " columns");
  // Read ahead of the other columns because the constructor takes it. The position passed there is
  // replaced below by the saved one.
  const auto duration = static_cast<int32_t>(
      r.integer(row[8], col(8), Param("pheromone_duration").min, Param("pheromone_duration").max));
  auto p = std::make_unique<TPheromone>(0, 0, &list, duration);
  p->FId = r.id(row[1], col(1), lastId);
  p->FSize = r.int32(row[2], col(2));
  p->FX = r.number(row[3], col(3));
  p->FY = r.number(row[4], col(4));
  if (!std::isfinite(p->FX) || !std::isfinite(p->FY))
    r.fail(at, "holds a position that is not finite");
  p->FCreated = r.uint32(row[5], col(5));
  // Zero is accepted for a mark without an owner; such a mark cannot pass later as part of an
  // ant's trail, since ant identities start at 1.
  p->FOwner = r.id(row[6], col(6), lastId, true);
  p->FExpires = r.uint32(row[7], col(7));
  p->FReinforcement = static_cast<int32_t>(r.integer(
      row[9], col(9), Param("pheromone_reinforcement").min, Param("pheromone_reinforcement").max));
  return p;
}

// Rebuilds the log with its two lists in step: entry i of FEventLog is the text line and entry i
// of FEvents holds its details. WorldStateText relies on that pairing when it saves.
TExperimentLog readLog(const TReader& r, const json& doc) {
  const json& t = r.member(doc, "timer", "");
  TExperimentLog log;
  log.FTimerRunning = r.boolean(r.member(t, "running", "timer"), "timer.running");
  log.FTimerStart = r.uint32(r.member(t, "start", "timer"), "timer.start");
  log.SetExperimentMark(
      r.unsigned64(r.member(t, "experiment_ms", "timer"), "timer.experiment_ms"),
      r.uint32(r.member(t, "experiment_clock", "timer"), "timer.experiment_clock"));
  const json& records = r.list(r.member(doc, "records", ""), "records");
  // timestamp,name,event,ants_in,area,distance as LogEvent writes them.
  log.FEventLog.reserve(records.size());
  log.FEvents.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string at = "records[" + std::to_string(i) + "]";
    const json& rec = records[i];
    TEventEntry e;
    const std::string text = r.text(r.member(rec, "line", at), at + ".line");
    if (!isRecordLine(text)) r.fail(at + ".line", "is not an event record");
    e.experimentMs = r.unsigned64(r.member(rec, "experiment_ms", at), at + ".experiment_ms");
    const std::string name = r.text(r.member(rec, "name", at), at + ".name");
    // The name is stored both in the line and on its own, so the two must agree. Whether the event
    // belongs to an ant is then worked out from the name and not stored.
    if (name != RecordName(text)) r.fail(at + ".name", "is not the name in its line");
    e.ant = IsAntName(name);
    const std::string cause = r.text(r.member(rec, "cause", at), at + ".cause");
    bool known = false;
    // Compares with the text causeName writes, so reading and writing cannot drift apart in
    // spelling. Text that matches no cause leaves `known` false and is refused.
    for (const TEventCause c :
         {TEventCause::ecEntered, TEventCause::ecLeftThroughOut, TEventCause::ecRemovedByCommand})
      if (cause == causeName(c)) {
        e.cause = c;
        known = true;
      }
    if (!known) r.fail(at + ".cause", "must be entered, left_through_out or removed_by_command");
    e.antsAfter = static_cast<int32_t>(
        r.integer(r.member(rec, "ants_after", at), at + ".ants_after", 0, INT32_MAX));
    e.searching = r.boolean(r.member(rec, "searching", at), at + ".searching");
    // Both lists grow together, after the checks of this record have passed.
    log.FEventLog.push_back(text);
    log.FEvents.push_back(e);
  }
  return log;
}

TPanelValues readPanel(const TReader& r, const json& panel, const std::string& at) {
  // With the size equal to that of kParams and each key of the table looked up below, no key can
  // be missing or extra.
  if (!panel.is_object() || panel.size() != kParams.size())
    r.fail(at, "must give each of the panel's " + std::to_string(kParams.size()) + " values");
  TPanelValues v;
  for (const TParamInfo& info : kParams) {
    const std::string key = at + "." + info.key;
    info.Set(
        v, static_cast<int32_t>(r.integer(r.member(panel, info.key, at), key, info.min, info.max)));
  }
  return v;
}

// Restores where a scenario stood when it was saved. `file` is passed besides the reader because
// errors from ParseScenario are turned into TWorldStateError here and need the file's name.
TScenarioPosition readPosition(const TReader& r, const json& s, const std::string& file) {
  TScenarioPosition p;
  p.clockStart = r.uint32(r.member(s, "clock", "scenario"), "scenario.clock");
  p.frameRate = static_cast<int32_t>(
      r.integer(r.member(s, "frame_rate", "scenario"), "scenario.frame_rate", 1, 1000));
  // Has to be read before `frame`, whose upper limit it is. A frame equal to it is allowed, as for
  // a scenario that has run to its end.
  p.frames =
      r.integer(r.member(s, "frames", "scenario"), "scenario.frames", 0, INT64_C(1000000000));
  p.frame = r.integer(r.member(s, "frame", "scenario"), "scenario.frame", 0, p.frames);
  p.params =
      readParams(r, r.member(s, "release_parameters", "scenario"), "scenario.release_parameters");
  p.file = r.text(r.member(s, "file", "scenario"), "scenario.file");
  if (p.file.size() > 4096) r.fail("scenario.file", "is longer than a path");
  const std::string hash = r.text(r.member(s, "content_hash", "scenario"), "scenario.content_hash");
  // Sixteen hexadecimal digits are exactly 64 bits, so after this test the conversion below can
  // neither fail nor overflow. Capital letters are refused, as hashText does not write them.
  if (hash.size() != 16 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
    r.fail("scenario.content_hash", "must be 16 hexadecimal digits");
  p.contentHash = std::stoull(hash, nullptr, 16);
  const json& panel = r.member(s, "panel", "scenario");
  if (!panel.is_object() || panel.size() != kParams.size())
    r.fail("scenario.panel",
           "must give each of the panel's " + std::to_string(kParams.size()) + " values");
  for (const TParamInfo& info : kParams) {
    const std::string at = std::string("scenario.panel.") + info.key;
    info.Set(p.panel, static_cast<int32_t>(r.integer(r.member(panel, info.key, "scenario.panel"),
                                                     at, info.min, info.max)));
  }
  // The commands are read as a scenario reads its own, and each must still be to come.
  const json& commands = r.list(r.member(s, "commands", "scenario"), "scenario.commands");
  // ParseScenario takes a whole scenario as text, so one is put together around the remaining
  // commands. It gets the saved length, rate and clock, which lets the commands be judged against
  // the run they belong to.
  const json doc = {{"frames", p.frames},
                    {"frame_rate", p.frameRate},
                    {"clock", p.clockStart},
                    {"commands", commands}};
  try {
    // Callers need to handle one kind of error only, so a scenario's own error is passed on as a
    // TWorldStateError.
    p.commands = ParseScenario(doc.dump(), "\"scenario\"", "").commands;
  } catch (const TScenarioError& e) {
    throw TWorldStateError(file, e.what());
  }
  // A position at frame 100 means that frame is still to be run: a command for 100 is accepted,
  // one for 99 is refused, since it would not get its turn again.
  for (size_t i = 0; i < p.commands.size(); ++i)
    if (p.commands[i].frame < p.frame)
      r.fail("scenario.commands", "holds a command of a frame already run");
  return p;
}

}  // namespace

// Builds the full text in memory and leaves the world unchanged. `file` is used for error messages
// only; nothing is written to disk here.
std::string WorldStateText(const TWorld& world, const TSavedMoment& moment,
                           const std::string& file) {
  const uint32_t clock = moment.clock;
  const TScenarioPosition* position = moment.position ? &*moment.position : nullptr;
  const TWriter w(file);
  const TSimContext& shared = world.Context();
  const TWorld::TDriverState driver = world.DriverState();
  const TExperimentLog& log = world.Log();
  json::array_t records;
  records.reserve(log.FEvents.size());
  // One index serves both lists of the log, the line coming from one and its details from the
  // other.
  for (size_t i = 0; i < log.FEvents.size(); ++i) {
    const TEventEntry& e = log.FEvents[i];
    records.push_back({{"line", log.FEventLog[i]},
                       {"experiment_ms", e.experimentMs},
                       {"name", RecordName(log.FEventLog[i])},
                       {"cause", causeName(e.cause)},
                       {"ants_after", e.antsAfter},
                       {"searching", e.searching}});
  }
  // The small parts, one key a line, then the objects, one a line in list order.
  std::vector<std::pair<const char*, json>> head = {
      {"format", kFormat},
      {"version", kWorldStateVersion},
      {"program", kProgramVersion},
      {"clock", clock},
      {"box",
       {{"width", driver.areaWidth},
        {"height", driver.areaHeight},
        {"last_width", driver.lastWidth},
        {"last_height", driver.lastHeight}}},
      {"in", w.point(shared.InPoint, "IN")},
      {"out", w.point(shared.OutPoint, "OUT")},
      {"show_indicators", shared.ShowIndicators},
      {"rand_seed", shared.RandSeed},
      {"ant_counter", shared.AntCounter},
      {"last_id", world.Objects().LastIssuedId()},
      {"pending_removal", shared.PendingRemoval},
      {"arrived_ants", shared.ArrivedAnts},
      {"removed_by_command", driver.removedByCommand},
      {"counters",
       {{"ants_in", driver.antsIn},
        {"ants_out", driver.antsOut},
        {"pheromones", driver.pheromoneCount}}},
      {"timer",
       {{"running", log.FTimerRunning},
        {"start", log.FTimerStart},
        {"experiment_ms", log.ExperimentMsAtMark()},
        {"experiment_clock", log.ExperimentClockAtMark()}}},
      {"ant_columns", kAntColumns},
      {"pheromone_columns", kPheromoneColumns},
  };
  // The panel and the scenario are written only when the moment has them, and the reader takes a
  // missing key to mean there was none.
  if (moment.panel) head.emplace_back("panel", panelJson(*moment.panel));
  if (position) {
    // ScenarioCommandsJson gives text, so it is parsed again to nest as a real list; added as it
    // is, it would become one long quoted string.
    const json commands = json::parse(ScenarioCommandsJson(position->commands));
    head.emplace_back("scenario", json{{"clock", position->clockStart},
                                       {"frame_rate", position->frameRate},
                                       {"frame", position->frame},
                                       {"frames", position->frames},
                                       {"release_parameters", paramsJson(position->params)},
                                       {"file", position->file},
                                       {"content_hash", hashText(position->contentHash)},
                                       {"panel", panelJson(position->panel)},
                                       {"commands", commands}});
  }
  // The outer object is put together by hand to control the line breaks, while the values inside
  // are written by the library, which does the quoting and escaping.
  std::string out = "{\n";
  // Each entry can end with a comma because "records" and "objects" follow it in any case, even
  // when they are empty.
  for (const auto& [key, value] : head) out += " " + json(key).dump() + ": " + value.dump() + ",\n";
  out += " \"records\": [";
  for (size_t i = 0; i < records.size(); ++i)
    out += (i ? ",\n  " : "\n  ") + json(records[i]).dump();
  // An empty list closes on the line it was opened on, as []. The comma is needed because the
  // objects come next.
  out += records.empty() ? "],\n" : "\n ],\n";
  out += " \"objects\": [";
  const TWorldList& list = world.Objects();
  for (size_t i = 0; i < list.Count(); ++i) {
    const TSimObject* o = list[i];
    json row;
    // The mark test comes first and the cast to an ant is checked. An object of some third kind
    // stops the save, since leaving it out would lose it without a word.
    if (o->IsPheromone()) {
      row = pheromoneRow(w, *static_cast<const TPheromone*>(o));
    } else if (const auto* a = dynamic_cast<const TAnt*>(o)) {
      row = antRow(w, *a);
    } else {
      throw TWorldStateError(file, "cannot be saved: an object that is neither ant nor mark");
    }
    out += (i ? ",\n  " : "\n  ") + row.dump();
  }
  out += list.Count() ? "\n ]\n}\n" : "]\n}\n";
  // The same limit applies on loading, so text too large to be read back is not handed out. The
  // shift by 20 gives whole megabytes rounded down: 3500000 bytes count as 3.
  if (out.size() > kMaxWorldStateBytes)
    throw TWorldStateError(file, "cannot be saved: the world takes " +
                                     std::to_string(out.size() >> 20) + " MB, more than the " +
                                     std::to_string(kMaxWorldStateBytes >> 20) +
                                     " MB a saved world may");
  return out;
}

// Goes from outer to inner checks: size, syntax, format, version, columns, single values, objects,
// and last the references between objects. `world` is changed only by the Restore call near the
// end.
TSavedMoment ReadWorldState(const std::string& text, const std::string& file, TWorld& world) {
  const TReader r(file);
  // Text that does not come through LoadWorldState has not been measured yet, so the limit is
  // tested here too, before the cost of parsing.
  if (text.size() > kMaxWorldStateBytes)
    r.fail("", "is larger than the " + std::to_string(kMaxWorldStateBytes >> 20) +
                   " MB a saved world may be");
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {  // a syntax error, or a number too large to hold
    r.fail("", std::string("is not valid JSON: ") + e.what());
  }
  if (!doc.is_object()) r.fail("", "must hold a JSON object");
  if (r.member(doc, "format", "") != kFormat)
    r.fail("format", "is not \"" + std::string(kFormat) + "\": not a saved world");
  const int64_t version = r.integer(r.member(doc, "version", ""), "version", 1, INT32_MAX);
  // Only newer versions are refused by number. An older one goes on and must still have the
  // columns and keys that are read below.
  if (version > kWorldStateVersion)
    r.fail("version", "is " + std::to_string(version) + ", newer than this program reads (" +
                          std::to_string(kWorldStateVersion) + "): open it with a newer Trelvo");
  readColumns(r, doc, "ant_columns", kAntColumns);
  readColumns(r, doc, "pheromone_columns", kPheromoneColumns);

  TSavedMoment loaded;
  loaded.clock = r.uint32(r.member(doc, "clock", ""), "clock");
  const json& box = r.member(doc, "box", "");
  TWorld::TDriverState driver;
  driver.areaWidth =
      static_cast<int32_t>(r.integer(r.member(box, "width", "box"), "box.width", 0, 100000));
  driver.areaHeight =
      static_cast<int32_t>(r.integer(r.member(box, "height", "box"), "box.height", 0, 100000));
  driver.lastWidth = static_cast<int32_t>(
      r.integer(r.member(box, "last_width", "box"), "box.last_width", 0, 100000));
  driver.lastHeight = static_cast<int32_t>(
      r.integer(r.member(box, "last_height", "box"), "box.last_height", 0, 100000));
  // Read before the lists of identities, because each of them is checked against it, as are the
  // identities in the object rows.
  const TObjId lastId = r.unsigned64(r.member(doc, "last_id", ""), "last_id");
  TSimContext shared;
  shared.InPoint = r.point(r.member(doc, "in", ""), "in");
  shared.OutPoint = r.point(r.member(doc, "out", ""), "out");
  shared.ShowIndicators = r.boolean(r.member(doc, "show_indicators", ""), "show_indicators");
  shared.RandSeed = r.uint32(r.member(doc, "rand_seed", ""), "rand_seed");
  shared.AntCounter = r.int32(r.member(doc, "ant_counter", ""), "ant_counter");
  shared.PendingRemoval = r.ids(r.member(doc, "pending_removal", ""), "pending_removal", lastId);
  shared.ArrivedAnts = r.ids(r.member(doc, "arrived_ants", ""), "arrived_ants", lastId);
  driver.removedByCommand =
      r.ids(r.member(doc, "removed_by_command", ""), "removed_by_command", lastId);
  // Each entry must be larger than the one before, which also excludes repeats: 4, 7, 7 fails at
  // the second 7.
  for (size_t i = 1; i < driver.removedByCommand.size(); ++i)
    if (driver.removedByCommand[i - 1] >= driver.removedByCommand[i])
      r.fail("removed_by_command", "must be in rising order, each once");
  const json& counters = r.member(doc, "counters", "");
  driver.antsIn = static_cast<int32_t>(
      r.integer(r.member(counters, "ants_in", "counters"), "counters.ants_in", 0, INT32_MAX));
  driver.antsOut = r.int32(r.member(counters, "ants_out", "counters"), "counters.ants_out");
  driver.pheromoneCount = static_cast<int32_t>(
      r.integer(r.member(counters, "pheromones", "counters"), "counters.pheromones", 0, INT32_MAX));
  const TExperimentLog log = readLog(r, doc);
  // A key that is absent leaves the position unset, and the same holds for the panel below.
  if (doc.contains("scenario")) loaded.position = readPosition(r, doc["scenario"], file);
  if (doc.contains("panel")) loaded.panel = readPanel(r, doc["panel"], "panel");

  // The objects are built into a list of their own first: the world stays as it was
  // until the whole file has been read.
  const json& rows = r.list(r.member(doc, "objects", ""), "objects");
  // Built into a scratch world, whose shared state their construction touches; they
  // join `world` once all is read.
  TWorld scratch;
  // The objects are created against this list and point to it until the end of the load, when they
  // are turned to the list of `world`.
  TWorldList& list = scratch.Objects();
  // Declared after the scratch world, so if a check throws, these objects are destroyed before the
  // list they point to.
  std::vector<std::unique_ptr<TSimObject>> objects;
  objects.reserve(rows.size());
  std::vector<std::pair<TAnt*, std::string>> ants;
  // Finds objects by identity for the reference checks after the loop. It owns nothing; the
  // objects belong to the list above.
  std::unordered_map<TObjId, const TSimObject*> byId;
  byId.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string at = "objects[" + std::to_string(i) + "]";
    const json& row = rows[i];
    // The empty test guards the look at row[0] just below.
    if (!row.is_array() || row.empty()) r.fail(at, "must be a list that starts with its kind");
    const std::string kind = r.text(row[0], at + ".kind");
    std::unique_ptr<TSimObject> obj;
    if (kind == "ant") {
      obj = readAnt(r, row, at, lastId, list, ants);
    } else if (kind == "pheromone") {
      obj = readPheromone(r, row, at, lastId, list);
    } else {
      r.fail(at + ".kind", "must be ant or pheromone");
    }
    // Strictly rising identities are also unique ones, so the map below takes in each object.
    // After 3 and 8, another 8 or a 5 is refused; the first row has nothing to be compared with.
    if (!objects.empty() && obj->FId <= objects.back()->FId)
      r.fail(at + ".id",
             "must be larger than the identity before it (the list is in identity order)");
    // The pointer is taken before the object is moved into the list, which would leave `obj`
    // empty.
    byId.emplace(obj->FId, obj.get());
    objects.push_back(std::move(obj));
  }
  // References may name an object that has left the world, never one of another kind
  // or another owner's mark.
  auto markOrGone = [&](TObjId id) {
    // Gives null for an object that has left, and otherwise whatever has that identity, ant or
    // mark; telling the kinds apart is up to the caller.
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  };
  for (const auto& [a, at] : ants) {
    // Zero means the ant follows nothing, so there is nothing to look up.
    if (a->FFollowed != 0) {
      const TSimObject* f = markOrGone(a->FFollowed);
      if (f && !f->IsPheromone()) r.fail(at + ".followed", "names an object that is not a mark");
    }
    for (size_t k = 0; k < a->FTrail.size(); ++k) {
      const TSimObject* m = markOrGone(a->FTrail[k]);
      // The kind is tested before the cast to TPheromone, which is unchecked and valid only for a
      // mark. A mark that has gone is accepted in a trail, one laid by another ant is not.
      if (m && (!m->IsPheromone() || static_cast<const TPheromone*>(m)->FOwner != a->FId))
        r.fail(at + ".trail[" + std::to_string(k) + "]",
               "names an object that is not a mark this ant laid");
    }
  }
  // Turned to the real list only now that the checks are done; left as they are, the objects would
  // point into the scratch world, which ends with this function.
  for (auto& obj : objects) obj->FWorld = &world.Objects();
  // Hands over the objects together with the counters, last identity, shared state and log, so
  // that the world changes in one step.
  world.Restore(driver, std::move(objects), lastId, shared, log);
  return loaded;
}

// Reads the file under the size limit and passes its text on. Trouble with the file itself comes
// out as the same kind of error as trouble with its contents, so callers catch one type.
TSavedMoment LoadWorldState(const std::string& path, TWorld& world) {
  std::string text;
  try {
    if (!ReadWholeFile(path, kMaxWorldStateBytes, text))
      throw TWorldStateError(path, "is larger than the " +
                                       std::to_string(kMaxWorldStateBytes >> 20) +
                                       " MB a saved world may be");
  } catch (const TFileError& e) {
    throw TWorldStateError(path, e.Reason());
  }
  return ReadWorldState(text, path, world);
}

void SaveWorldState(const std::string& path, const TWorld& world, const TSavedMoment& moment) {
  // The text is made before the file is opened, so a world that cannot be saved, for example for a
  // position that is not finite, fails without touching the path.
  const std::string text = WorldStateText(world, moment, path);
  try {
    TFileOutput out(path);
    out.Write(text);
    // Comes last, after the whole text has been written, and inside the try block so that a
    // failure here is reported like one in opening or writing.
    out.Commit();
  } catch (const TFileError& e) {
    throw TWorldStateError(path, e.Reason());
  }
}
