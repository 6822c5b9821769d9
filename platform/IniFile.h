#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

/// The largest preset file read or written: far beyond any real one, small enough that
/// a stray huge file cannot stall the program or exhaust its memory.
constexpr size_t kMaxIniBytes = size_t{16} << 20;

/// A profile (INI) file, read once into memory: "[section]" lines, each followed by
/// "key=value" lines. Lines end in a line feed, a carriage return and a line feed, or a
/// carriage return alone; a UTF-8 byte-order mark at the start is kept but not read.
///
/// Reading: section and key names match without regard to ASCII letter case and with
/// surrounding blanks ignored; the first matching section and, in it, the first
/// matching key win; values lose surrounding blanks and one pair of enclosing quotes.
/// Lines starting with ";" are comments. A missing file reads as empty.
///
/// Writing changes keys in memory and keeps every other line byte for byte (comments,
/// blank lines, other sections, unknown keys, line endings); Save replaces the file in
/// one step (see TFileOutput: a symlink's target is updated, the permissions are kept,
/// a hard-linked file is updated in place) and throws TIniWriteError when it cannot,
/// leaving the file as it was.
///
/// Section names that the format cannot hold faithfully (empty, with leading or
/// trailing blanks, a "]", or a line break) are refused by the writer with
/// TIniNameError, so a name can never create or read a section other than the one typed.
class TIniDocument {
 public:
  /// An empty document for the file (nothing read).
  explicit TIniDocument(std::string path) : path_(std::move(path)) {}
  /// Reads the file once. A missing file is empty; one that cannot be read or is larger
  /// than kMaxIniBytes throws TIniReadError.
  static TIniDocument Load(const std::string& path);

  const std::string& FileName() const { return path_; }
  /// Whether the file was there when it was loaded.
  bool Exists() const { return exists_; }

  /// Section names in file order, each once; names are dropped, whole, once their
  /// total length (each plus one) passes `bufferChars` - 2, as a fixed buffer would.
  std::vector<std::string> ReadSections(size_t bufferChars = 16384) const;
  /// The value of a key, or `def` when the section or key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  /// Whether a section of that name (in any letter case) is in the file.
  bool HasSection(const std::string& section) const;
  /// At most the first 2047 characters of the value, as an integer in the program's
  /// syntax; `def` for anything else.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  /// An integer read with the default 1 or 0; any integer but 0 is true.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  /// Replaces the file with the document.
  void Save() const;

  /// Whether a section name can be written and read back as itself.
  static bool IsValidSectionName(const std::string& name);

 private:
  std::string path_;
  std::string text_;  // without the byte-order mark
  bool bom_ = false;
  bool exists_ = false;
};

/// The file one operation at a time: each call reads the file (and a write saves it).
/// To read or write several keys as one operation, use a TIniDocument.
class TIniFile {
 public:
  explicit TIniFile(std::string path) : path_(std::move(path)) {}

  const std::string& FileName() const { return path_; }
  TIniDocument Load() const { return TIniDocument::Load(path_); }

  std::vector<std::string> ReadSections(size_t bufferChars = 16384) const {
    return Load().ReadSections(bufferChars);
  }
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const {
    return Load().ReadString(section, key, def);
  }
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
    return Load().ReadInteger(section, key, def);
  }
  bool ReadBool(const std::string& section, const std::string& key, bool def) const {
    return Load().ReadBool(section, key, def);
  }
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
  }
  void WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
  }

  static bool IsValidSectionName(const std::string& name) {
    return TIniDocument::IsValidSectionName(name);
  }

 private:
  std::string path_;
};

/// "Unable to read <path>: <reason>".
class TIniReadError : public std::runtime_error {
 public:
  TIniReadError(const std::string& path, const std::string& reason)
      : std::runtime_error("Unable to read " + path + ": " + reason) {}
};

/// "Unable to write to <full path>: <the system's reason>".
class TIniWriteError : public std::runtime_error {
 public:
  TIniWriteError(const std::string& path, const std::string& reason)
      : std::runtime_error("Unable to write to " + path + ": " + reason) {}
};

class TIniNameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
