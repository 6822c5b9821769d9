#include "platform/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/IntParse.h"

namespace {

struct Line {
  std::string text;  // without its line ending
  std::string ending;
};

std::vector<Line> readLines(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  std::vector<Line> lines;
  if (!in) return lines;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  size_t pos = 0;
  while (pos < all.size()) {
    const size_t nl = all.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = all.substr(pos);
      pos = all.size();
    } else {
      line.text = all.substr(pos, nl - pos);
      line.ending = "\n";
      pos = nl + 1;
    }
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.ending = "\r" + line.ending;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

/// Ends a line that has no line feed (the file's last line, or one ending in a bare
/// carriage return), so that what follows it starts a line of its own.
void endLine(Line& line, const std::string& newline) {
  if (!line.ending.empty() && line.ending.back() == '\n') return;
  line.ending = line.ending == "\r" ? "\r\n" : newline;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

/// The section a line opens, if it is a section line.
bool sectionOf(const std::string& line, std::string& name) {
  const std::string t = trim(line);
  if (t.empty() || t[0] != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = trim(t.substr(1, close - 1));
  return true;
}

/// The key and value of a key line, if it is one.
bool keyOf(const std::string& line, std::string& key, std::string& value) {
  const std::string t = trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = trim(t.substr(0, eq));
  value = trim(t.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return true;
}

}  // namespace

bool TIniFile::IsValidSectionName(const std::string& name) {
  if (name.empty() || trim(name) != name) return false;
  return name.find_first_of("]\r\n") == std::string::npos;
}

std::vector<std::string> TIniFile::ReadSections(size_t bufferChars) const {
  bool exists = false;
  std::vector<std::string> names;
  size_t used = 0;
  for (const Line& line : readLines(path_, exists)) {
    std::string name;
    if (!sectionOf(line.text, name)) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || sameName(n, name);
    if (seen) continue;
    if (used + name.size() + 1 + 1 > bufferChars) break;  // the list ends with one more NUL
    used += name.size() + 1;
    names.push_back(name);
  }
  return names;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  bool exists = false;
  const std::vector<Line> lines = readLines(path_, exists);
  bool inSection = false;
  bool sectionDone = false;
  for (const Line& line : lines) {
    std::string name;
    if (sectionOf(line.text, name)) {
      if (inSection) sectionDone = true;  // only the first matching section counts
      inSection = !sectionDone && sameName(name, section);
      continue;
    }
    if (!inSection) continue;
    std::string k, v;
    if (keyOf(line.text, k, v) && sameName(k, key)) return v;
  }
  return def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t def) const {
  const std::string text = ReadString(section, key, "").substr(0, 2047);
  int32_t v = 0;
  return TryStrToInt(text, v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  if (!IsValidSectionName(section)) {
    throw TIniNameError(
        "A preset name cannot be empty, begin or end with a blank, or hold \"]\" or a line break");
  }
  bool exists = false;
  std::vector<Line> lines = readLines(path_, exists);
  const std::string newline = !lines.empty() && lines.front().ending == "\r\n" ? "\r\n" : "\n";

  // Find the first matching section and, in it, the key or the place after its last entry.
  ptrdiff_t sectionLine = -1;
  ptrdiff_t keyLine = -1;
  ptrdiff_t lastEntry = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (sectionOf(lines[i].text, name)) {
      if (sectionLine >= 0) break;
      if (sameName(name, section)) {
        sectionLine = static_cast<ptrdiff_t>(i);
        lastEntry = sectionLine;
      }
      continue;
    }
    if (sectionLine < 0) continue;
    if (!trim(lines[i].text).empty()) lastEntry = static_cast<ptrdiff_t>(i);
    std::string k, v;
    if (keyLine < 0 && keyOf(lines[i].text, k, v) && sameName(k, key))
      keyLine = static_cast<ptrdiff_t>(i);
  }

  const std::string entry = key + "=" + value;
  if (keyLine >= 0) {
    lines[static_cast<size_t>(keyLine)].text = entry;
  } else if (sectionLine >= 0) {
    endLine(lines[static_cast<size_t>(lastEntry)], newline);
    lines.insert(lines.begin() + lastEntry + 1, Line{entry, newline});
  } else {
    if (!lines.empty()) endLine(lines.back(), newline);
    lines.push_back(Line{"[" + section + "]", newline});
    lines.push_back(Line{entry, newline});
  }

  std::string out;
  for (const Line& l : lines) out += l.text + l.ending;

  // A read-only file stays protected even though a rename could replace it.
  if (exists && access(path_.c_str(), W_OK) != 0) throw TIniWriteError(path_);
  const std::string temp = path_ + ".tmp-" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw TIniWriteError(path_);
  size_t written = 0;
  while (written < out.size()) {
    const ssize_t n = write(fd, out.data() + written, out.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == out.size() && fsync(fd) == 0;
  if (close(fd) != 0 || !ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
    std::remove(temp.c_str());
    throw TIniWriteError(path_);
  }
}
