/*
 * INI text is kept in memory as it was read, and is searched line by line on each request instead
 * of being parsed into a table. An edit therefore touches only the line it replaces or inserts,
 * and comments, order and line endings elsewhere survive. Load fills the document and sets a byte
 * order mark aside; Save puts the mark back and writes the whole file. Changes made by the Write
 * methods of TIniDocument stay in memory until Save.
 */
#include "platform/IniFile.h"

#include <string_view>

#include "platform/Files.h"
#include "platform/IntParse.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

/// One line of the text: [begin, end) is its text, [end, next) its line ending.
struct TLine {
  size_t begin = 0, end = 0, next = 0;
  bool HasEnding() const { return next > end; }
};

/// The line starting at `pos`, if there is one.
bool lineAt(const std::string& t, size_t pos, TLine& line) {
  // Text that ends in a line break has no further empty line after it. For "a=1\r\nb" the lines
  // are {0, 3, 5} and {5, 6, 6}, the second without an ending.
  if (pos >= t.size()) return false;
  const size_t e = t.find_first_of("\r\n", pos);
  if (e == std::string::npos) {
    line = {pos, t.size(), t.size()};
    return true;
  }
  size_t next = e + 1;
  // "\r\n" counts as one ending, while a lone "\r" or "\n" also ends a line.
  if (t[e] == '\r' && next < t.size() && t[next] == '\n') ++next;
  line = {pos, e, next};
  return true;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only the letters a to z are folded; other bytes, such as those of accented letters in UTF-8,
    // must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

/// The section a line opens, if it is a section line.
bool sectionOf(std::string_view line, std::string_view& name) {
  const std::string_view t = trim(line);
  if (t.empty() || t[0] != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  // What follows the first "]" is ignored, so "[ Ants ] x" opens the section "Ants".
  name = trim(t.substr(1, close - 1));
  return true;
}

/// The key and value of a key line, if it is one.
bool keyOf(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  // The first "=" divides the line, so a value may hold more of them: "a=b=c" gives "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = trim(t.substr(0, eq));
  value = trim(t.substr(eq + 1));
  // One pair of matching quotes is dropped after trimming, which lets a value keep blanks at its
  // ends. A single quote character alone stays.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return true;
}

std::string_view textOf(const std::string& t, const TLine& line) {
  // The view points into `t` and must not be used once that string has changed.
  return std::string_view(t).substr(line.begin, line.end - line.begin);
}

}  // namespace

TIniDocument TIniDocument::Load(const std::string& path) {
  TIniDocument doc(path);
  try {
    // A missing file is no error here and only leaves exists_ false; other failures are rethrown
    // as TIniReadError.
    doc.exists_ = ReadWholeFile(path, kMaxIniBytes, doc.text_);
  } catch (const TFileError& e) {
    throw TIniReadError(path, e.Reason());
  }
  if (std::string_view(doc.text_).substr(0, kBom.size()) == kBom) {
    doc.bom_ = true;
    // Left in place, the mark would stand before a "[" on the first line, and sectionOf would not
    // recognise it.
    doc.text_.erase(0, kBom.size());
  }
  return doc;
}

bool TIniDocument::IsValidSectionName(const std::string& name) {
  // sectionOf trims names and stops at the first "]", so a name breaking these rules could not be
  // found again: "a]b" would read back as "a".
  if (name.empty() || trim(name) != name) return false;
  return name.find_first_of("]\r\n") == std::string::npos;
}

std::vector<std::string> TIniDocument::ReadSections(size_t bufferChars) const {
  std::vector<std::string> names;
  size_t used = 0;
  TLine line;
  for (size_t pos = 0; lineAt(text_, pos, line); pos = line.next) {
    std::string_view name;
    if (!sectionOf(textOf(text_, line), name)) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || sameName(n, name);
    if (seen) continue;
    // Each name costs its length plus a NUL. "Ants" and "Bees" together need 11 characters; with
    // 10 only "Ants" is returned, and the search ends there even if a shorter name follows.
    if (used + name.size() + 1 + 1 > bufferChars) break;  // the list ends with one more NUL
    used += name.size() + 1;
    names.emplace_back(name);
  }
  return names;
}

std::string TIniDocument::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
  bool inSection = false;
  TLine line;
  for (size_t pos = 0; lineAt(text_, pos, line); pos = line.next) {
    const std::string_view text = textOf(text_, line);
    std::string_view name;
    if (sectionOf(text, name)) {
      if (inSection) break;  // only the first matching section counts
      inSection = sameName(name, section);
      continue;
    }
    if (!inSection) continue;
    std::string_view k, v;
    // The first matching key wins, and one present with an empty value gives that empty value, not
    // `def`.
    if (keyOf(text, k, v) && sameName(k, key)) return std::string(v);
  }
  return def;
}

bool TIniDocument::HasSection(const std::string& section) const {
  TLine line;
  for (size_t pos = 0; lineAt(text_, pos, line); pos = line.next) {
    std::string_view name;
    if (sectionOf(textOf(text_, line), name) && sameName(name, section)) return true;
  }
  return false;
}

int32_t TIniDocument::ReadInteger(const std::string& section, const std::string& key,
                                  int32_t def) const {
  // At most 2047 characters are parsed, and text that TryStrToInt rejects gives `def`.
  const std::string text = ReadString(section, key, "").substr(0, 2047);
  int32_t v = 0;
  return TryStrToInt(text, v) ? v : def;
}

bool TIniDocument::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniDocument::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniDocument::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniDocument::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
  // Checked before text_ is touched, so a refused name leaves the document unchanged.
  if (!IsValidSectionName(section)) {
    throw TIniNameError(
        "A preset name cannot be empty, begin or end with a blank, or hold \"]\" or a line break");
  }
  // New lines end as the file's first line does.
  TLine first;
  std::string newline = "\n";
  if (lineAt(text_, 0, first) && first.HasEnding())
    newline = text_.substr(first.end, first.next - first.end);

  // The first matching section and, in it, the key or the line after its last entry.
  bool inSection = false;
  TLine keyLine, lastEntry, line;
  bool haveKey = false;
  for (size_t pos = 0; lineAt(text_, pos, line); pos = line.next) {
    const std::string_view text = textOf(text_, line);
    std::string_view name;
    if (sectionOf(text, name)) {
      if (inSection) break;
      if (sameName(name, section)) {
        inSection = true;
        // Starting from the header line gives a section without entries its first key directly
        // below the header.
        lastEntry = line;
      }
      continue;
    }
    if (!inSection) continue;
    // Comments count as well, but blank lines do not, so a new key lands above the blank lines
    // that separate this section from the next.
    if (!trim(text).empty()) lastEntry = line;
    std::string_view k, v;
    if (keyOf(text, k, v) && sameName(k, key)) {
      keyLine = line;
      haveKey = true;
      break;
    }
  }

  const std::string entry = key + "=" + value;
  if (haveKey) {
    // The line's ending lies outside the replaced range and stays; its old indentation and quotes
    // go.
    text_.replace(keyLine.begin, keyLine.end - keyLine.begin, entry);
  } else if (inSection) {
    // The entry goes after the section's last one; a last line without an ending gets one.
    std::string insert = entry + newline;
    // For "[A]\nx=1" and y=2, the insertion at 7 is "\ny=2\n", so the new key does not run into
    // x=1.
    if (!lastEntry.HasEnding()) insert = newline + insert;
    text_.insert(lastEntry.next, insert);
  } else {
    TLine last;
    for (size_t pos = 0; lineAt(text_, pos, line); pos = line.next) last = line;
    // Without this, the new section's header would be joined to an unfinished last line.
    if (!text_.empty() && !last.HasEnding()) text_ += newline;
    text_ += "[" + section + "]" + newline + entry + newline;
  }
}

void TIniDocument::Save() const {
  // This is the limit Load reads with, tested before the output is opened, so an oversized
  // document leaves the file alone.
  if ((bom_ ? kBom.size() : 0) + text_.size() > kMaxIniBytes)
    throw TIniWriteError(
        path_, "it would grow larger than " + std::to_string(kMaxIniBytes >> 20) + " MiB");
  try {
    TFileOutput out(path_);
    if (bom_) out.Write(std::string(kBom));
    out.Write(text_);
    // If a write throws before this, the output's destructor removes its temporary file and a
    // regular target keeps its old contents.
    out.Commit();
  } catch (const TFileError& e) {
    throw TIniWriteError(path_, e.Reason());
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  // Each call loads, edits and saves a whole document, so changing several keys is cheaper on one
  // TIniDocument with a single Save.
  TIniDocument doc = Load();
  doc.WriteString(section, key, value);
  doc.Save();
}
