#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

/// A profile (INI) file: "[section]" lines, each followed by "key=value" lines.
///
/// Reading: section and key names match without regard to ASCII letter case and with
/// surrounding blanks ignored; the first matching section and, in it, the first
/// matching key win; values lose surrounding blanks and one pair of enclosing quotes.
/// Lines starting with ";" are comments. A missing file reads as empty.
///
/// Writing changes one key and keeps every other line of the file byte for byte
/// (comments, blank lines, other sections, unknown keys, line endings). The file is
/// replaced atomically; a write that cannot be done throws TIniWriteError and leaves
/// the file as it was.
///
/// Section names that the format cannot hold faithfully (empty, with leading or
/// trailing blanks, a "]", or a line break) are refused by the writer with
/// TIniNameError, so a name can never create or read a section other than the one typed.
class TIniFile {
 public:
  explicit TIniFile(std::string path) : path_(std::move(path)) {}

  const std::string& FileName() const { return path_; }

  /// Section names in file order, each once; names are dropped, whole, once their
  /// total length (each plus one) passes `bufferChars` - 2, as a fixed buffer would.
  std::vector<std::string> ReadSections(size_t bufferChars = 16384) const;
  /// The value of a key, or `def` when the section or key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  /// At most the first 2047 characters of the value, as an integer in the program's
  /// syntax; `def` for anything else.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  /// An integer read with the default 1 or 0; any integer but 0 is true.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  /// Whether a section name can be written and read back as itself.
  static bool IsValidSectionName(const std::string& name);

 private:
  std::string path_;
};

/// "Unable to write to <full path>".
class TIniWriteError : public std::runtime_error {
 public:
  explicit TIniWriteError(const std::string& path)
      : std::runtime_error("Unable to write to " + path) {}
};

class TIniNameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
