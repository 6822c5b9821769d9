/*
 * Checks reading and writing of ini files as bytes on disk, not just as values. A test writes a
 * text, reads it through TIniFile or changes one key, and compares the whole file afterwards, so
 * that a write which disturbs comments, blanks, line endings or a byte order mark shows up. A
 * write through TIniFile reaches the file at once, without a separate save. The remaining tests
 * cover failing writes: missing permissions, a file over the size limit and a disk without room,
 * where the old contents must survive.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/IniFile.h"
#include "support/TempDir.h"

TEST(IniFile, ReadsSectionsKeysAndValuesIgnoringCaseAndBlanks) {
  TTempDir dir;
  const std::string path = dir.File("t.ini");
  WriteText(path,
            "; a comment\r\n"
            "[Fast]\r\n"
            "Speed = 200\r\n"
            "name=\"quoted\"\r\n"
            "\r\n"
            "[slow]\r\n"
            "speed=$1F\r\n"
            "[FAST]\r\n"
            "speed=999\r\n"
            "other=7\r\n");
  const TIniFile ini(path);
  // The list keeps the spelling of the first header, "Fast", although "[FAST]" appears later.
  EXPECT_EQ(ini.ReadSections(),
            (std::vector<std::string>{"Fast", "slow"}));  // a repeated section once
  // The value is 200 and not the 999 of the repeated section: the first match wins, whatever the
  // case of the letters.
  EXPECT_EQ(ini.ReadInteger("fast", "SPEED", 0), 200);
  // A leading $ marks a hexadecimal number: $1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(ini.ReadInteger("Slow", "speed", 0), 31);
  EXPECT_EQ(ini.ReadString("fast", "name", ""), "quoted");
  EXPECT_EQ(ini.ReadInteger("fast", "other", -1), -1);  // only the first [fast] counts
  EXPECT_EQ(ini.ReadInteger("missing", "speed", 50), 50);
  // A file that does not exist reads as one without sections and is no error.
  EXPECT_EQ(TIniFile(dir.File("none.ini")).ReadSections(), std::vector<std::string>{});
}

TEST(IniFile, IntegersAndBooleansFallBackToTheirDefault) {
  TTempDir dir;
  const std::string path = dir.File("t.ini");
  WriteText(path,
            "[p]\na=yes\nb=0\nc=-1\nd=2\ne=\nf=12 \ng=0x10\nh=" + std::string(3000, '0') + "7\n");
  const TIniFile ini(path);
  // In the rows where a number is parsed (b, c, d), def and want differ, so falling back would
  // fail them. In the others (a, e, x), want equals def. A nonzero number such as -1 or 2 counts
  // as true.
  struct Case {
    const char* key;
    bool def;
    bool want;
  } cases[] = {{"a", true, true},  {"a", false, false}, {"b", true, false}, {"c", false, true},
               {"d", false, true}, {"e", true, true},   {"x", false, false}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadBool("p", c.key, c.def), c.want) << c.key;
  EXPECT_EQ(ini.ReadInteger("p", "f", 5), 12);  // the reader trims the value
  EXPECT_EQ(ini.ReadInteger("p", "g", 5), 16);
  // The value is 3000 zeros and then a 7. The cut leaves zeros alone, giving 0; the whole value
  // would give 7, and a fallback would give 5.
  EXPECT_EQ(ini.ReadInteger("p", "h", 5), 0);  // only the first 2047 characters are read
}

TEST(IniFile, WritingKeepsEveryOtherLineByteForByte) {
  TTempDir dir;
  const std::string path = dir.File("t.ini");
  const std::string before =
      "; presets\r\n[a]\r\nspeed=1\r\nunknown = keep me \r\n\r\n[b]\r\nspeed=2\r\n; tail "
      "comment\r\n";
  WriteText(path, before);
  TIniFile ini(path);
  // "A" finds [a], and the header keeps its own spelling.
  ini.WriteInteger("A", "speed", 77);
  EXPECT_EQ(ReadText(path),
            "; presets\r\n[a]\r\nspeed=77\r\nunknown = keep me \r\n\r\n[b]\r\nspeed=2\r\n; tail "
            "comment\r\n");
  // The new line goes before the blank line that separates [a] from [b], and it takes the file's
  // CRLF ending.
  ini.WriteBool("a", "display", true);  // a new key goes after the section's last entry
  EXPECT_EQ(ReadText(path),
            "; presets\r\n[a]\r\nspeed=77\r\nunknown = keep me "
            "\r\ndisplay=1\r\n\r\n[b]\r\nspeed=2\r\n; tail "
            "comment\r\n");
  ini.WriteInteger("c", "speed", -3);  // a new section at the end
  const std::string after = ReadText(path);
  const std::string tail = "tail comment\r\n[c]\r\nspeed=-3\r\n";
  EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
}

TEST(IniFile, WritingCreatesTheFile) {
  TTempDir dir;
  TIniFile ini(dir.File("new.ini"));
  ini.WriteInteger("fast", "speed", 300);
  // With no existing line to take an ending from, a new file gets a plain newline.
  EXPECT_EQ(ReadText(dir.File("new.ini")), "[fast]\nspeed=300\n");
}

TEST(IniFile, NamesTheFormatCannotHoldAreRefused) {
  // Each of these would not survive being read back: outer blanks are trimmed, a ] closes the
  // header early and a line break splits it.
  for (const char* bad : {"", " lead", "trail ", "a]b", "two\nlines", "cr\rx"}) {
    EXPECT_FALSE(TIniFile::IsValidSectionName(bad)) << bad;
  }
  for (const char* good : {"fast", "a b", "[x", ";x", "a=b", "DEFAULT"})
    EXPECT_TRUE(TIniFile::IsValidSectionName(good));
  TTempDir dir;
  TIniFile ini(dir.File("t.ini"));
  EXPECT_THROW(ini.WriteInteger("a]b", "speed", 1), TIniNameError);
  // The name is checked before anything is written, so a refused write does not even create the
  // file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.ini")));
  ini.WriteInteger("[x", "speed", 4);
  // The header on disk is "[[x]"; just the first bracket opens it, and the second belongs to the
  // name.
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"[x"});
  EXPECT_EQ(ini.ReadInteger("[x", "speed", 0), 4);
}

namespace fs = std::filesystem;
constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
// A folder needs its execute bits for the files in it to be reached by name; without them, reading
// would fail too.
constexpr fs::perms kReadOnlyDir =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

TEST(IniFile, AFailedWriteReportsThePathAndLeavesTheFile) {
  TTempDir dir;
  const std::string path = dir.File("t.ini");
  WriteText(path, "[a]\nspeed=1\n");
  fs::permissions(path, kReadOnly | fs::perms::owner_write);
  // Without the write bit on the folder, no second file can be created in it and nothing can be
  // renamed there.
  fs::permissions(dir.Path(), kReadOnlyDir);
  TIniFile ini(path);
  {
    // Permission bits do not hold root back, so the write runs within the scope of a
    // TUnprivileged, which ends before the file is read back.
    TUnprivileged asUser;
    try {
      ini.WriteInteger("a", "speed", 2);
      ADD_FAILURE() << "no error";
    } catch (const TIniWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path + ": Permission denied");
    }
  }
  EXPECT_EQ(ReadText(path), "[a]\nspeed=1\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(IniFile, AReadOnlyFileIsNotReplaced) {
  TTempDir dir;
  const std::string path = dir.File("t.ini");
  WriteText(path, "[a]\nspeed=1\n");
  fs::permissions(path, kReadOnly);
  // Renaming over a file needs write permission on its folder, not on the file. The owner of this
  // folder could therefore replace the file despite its mode, so the refusal has to come from
  // looking at the file itself.
  fs::permissions(dir.Path(), kReadOnlyDir | fs::perms::owner_write);
  TIniFile ini(path);
  {
    TUnprivileged asUser;
    EXPECT_THROW(ini.WriteInteger("a", "speed", 2), TIniWriteError);
  }
  EXPECT_EQ(ReadText(path), "[a]\nspeed=1\n");
}

TEST(IniFile, TheSectionListStopsWhereAFixedBufferWouldEnd) {
  TTempDir dir;
  WriteText(dir.File("t.ini"), "[abc]\n[defg]\n[h]\n");
  const TIniFile ini(dir.File("t.ini"));
  EXPECT_EQ(ini.ReadSections(10), (std::vector<std::string>{"abc", "defg"}));  // 4 + 5 + final NUL
  // Each name takes its length plus a NUL, and the list one NUL more: 4 + 5 + 1 = 10 does not fit
  // in 9, so "defg" is left out whole and not cut short.
  EXPECT_EQ(ini.ReadSections(9), (std::vector<std::string>{"abc"}));
}

TEST(IniFile, LineEndingsAndAByteOrderMarkAreReadAndKept) {
  struct Case {
    const char* text;
    const char* key;  // of [b], written 9
    const char* after;
  } cases[] = {
      {"[a]\nx=1\n[b]\nspeed=2\n", "speed", "[a]\nx=1\n[b]\nspeed=9\n"},
      {"[a]\r\nx=1\r\n[b]\r\nspeed=2\r\n", "speed", "[a]\r\nx=1\r\n[b]\r\nspeed=9\r\n"},
      {"[a]\rx=1\r[b]\rspeed=2\r", "speed", "[a]\rx=1\r[b]\rspeed=9\r"},  // bare carriage returns
      {"\xEF\xBB\xBF[a]\nx=1\n[b]\nspeed=2", "speed", "\xEF\xBB\xBF[a]\nx=1\n[b]\nspeed=9"},
      {"\xEF\xBB\xBF[a]\nx=1\n", "speed", "\xEF\xBB\xBF[a]\nx=1\n[b]\nspeed=9\n"},
      {";re[ws;ws; pr\r", "speed", ";re[ws;ws; pr\r[b]\rspeed=9\r"},  // found by fuzzing
      {"[a]\nx=1", "speed", "[a]\nx=1\n[b]\nspeed=9\n"},
      // A new key after a last line without an ending goes on a line of its own.
      {"[a]\nx=1\n[b]\nspeed=2", "walk", "[a]\nx=1\n[b]\nspeed=2\nwalk=9\n"},
      {"[b]\r\nspeed=2", "walk", "[b]\r\nspeed=2\r\nwalk=9\r\n"},
      {"[b]\nspeed=2\n[c]\ny=3", "walk", "[b]\nspeed=2\nwalk=9\n[c]\ny=3"},
  };
  TTempDir dir;
  const std::string path = dir.File("t.ini");
  for (const auto& c : cases) {
    WriteText(path, c.text);
    // Created before the write below, which goes through another object; the last check of the
    // loop expects this one to see the new value.
    const TIniFile ini(path);
    const std::string text = c.text;
    if (text.find("[a]") != std::string::npos) {
      EXPECT_EQ(ini.ReadSections().front(), "a") << c.text;  // the mark hides no section
      EXPECT_EQ(ini.ReadInteger("a", "x", 0), 1) << c.text;
    }
    TIniFile(path).WriteInteger("b", c.key, 9);
    EXPECT_EQ(ReadText(path), c.after) << c.text;
    EXPECT_EQ(ini.ReadInteger("b", c.key, 0), 9) << c.text;
  }
}

TEST(IniFile, AFileTooLargeIsRefusedWithItsName) {
  TTempDir dir;
  const std::string path = dir.File("huge.ini");
  // One byte above the limit, the smallest size that is refused.
  WriteText(path, std::string(kMaxIniBytes + 1, '\n'));
  try {
    TIniFile(path).ReadSections();
    ADD_FAILURE() << "read";
  } catch (const TIniReadError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read " + path + ": is larger than 16 MiB");
  }
  // A write needs the old text first, so an oversized file fails it with the read error and not
  // the write error.
  EXPECT_THROW(TIniFile(path).WriteInteger("a", "b", 1), TIniReadError);
}

namespace {

/// A small tmpfs of its own, where a test can fill the disk; mounting needs root.
class TSmallDisk {
 public:
  // A failed mount is not an error here: it leaves mounted_ false, and the test skips itself.
  explicit TSmallDisk(const std::string& at) : at_(at) {
    std::filesystem::create_directory(at_);
    mounted_ =
        std::system(("mount -t tmpfs -o size=4m tmpfs '" + at_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~TSmallDisk() {
    if (mounted_) {
      // The -l detaches the mount at once, even if something on it is still in use.
      const int status = std::system(("umount -l '" + at_ + "'").c_str());
      static_cast<void>(status);  // nothing more to do if it stays: the folder goes anyway
    }
  }
  bool Mounted() const { return mounted_; }
  /// Fills the disk until `left` bytes are free.
  void LeaveFree(uint64_t left) {
    struct statvfs fs {};
    statvfs(at_.c_str(), &fs);
    // f_bavail counts blocks of f_frsize bytes that ordinary users may still take.
    const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    // Each call writes a file with a new number, since reusing a name would truncate the earlier
    // filler and free its space. The comparison keeps the unsigned subtraction from wrapping when
    // less than `left` is free already.
    std::ofstream(at_ + "/filler" + std::to_string(fillers_++), std::ios::binary)
        << std::string(free > left ? free - left : 0, 'x');
  }

 private:
  std::string at_;
  bool mounted_ = false;
  int fillers_ = 0;
};

}  // namespace

TEST(IniFile, AHardLinkedFileKeepsItsPresetsWhenTheDiskIsNearlyFull) {
  TTempDir dir;
  // Declared after dir and so destroyed first: the disk is unmounted before the folder is removed.
  TSmallDisk disk(dir.File("disk"));
  if (!disk.Mounted()) GTEST_SKIP() << "needs to mount a small tmpfs (root)";
  const std::string path = dir.File("disk/trelvo.ini"), link = dir.File("disk/other.ini");
  std::string text;
  // Stops within 100 bytes of 1 MiB. An entry has well under 100 bytes, so the size stays below 1
  // MiB and the padding computed next cannot wrap around.
  for (int i = 0; text.size() < (size_t{1} << 20) - 100; ++i)
    text += "[preset" + std::to_string(i) + "]\nspeed=" + std::to_string(20 + i % 400) + "\n";
  // Exactly 256 pages, so that the new contents take one page more than the old.
  text = ";" + std::string((size_t{1} << 20) - text.size() - 2, '-') + "\n" + text;
  WriteText(path, text);
  std::filesystem::create_hard_link(path, link);
  TIniFile ini(path);
  // Room for the new file exactly once (in pages): both links get the new preset, and the
  // last old one stays.
  const std::string added = "[new]\nspeed=99\n";
  // Rounded up to whole pages: 1048576 + 15 bytes need 257 pages of 4096, or 1052672 bytes. That
  // is one full copy of the new text beside the old one.
  disk.LeaveFree((text.size() + added.size() + 4095) / 4096 * 4096);
  ini.WriteInteger("new", "speed", 99);
  EXPECT_EQ(ReadText(link), ReadText(path));
  EXPECT_EQ(ReadText(path), text + added);
  // No room for it at all: refused with the reason, and both links keep what they had.
  disk.LeaveFree(512 << 10);
  // The file is now larger than 1 MiB, so the 512 KiB left free cannot hold another copy of it.
  const std::string before = ReadText(path);
  try {
    ini.WriteInteger("newer", "speed", 98);
    ADD_FAILURE() << "no error";
  } catch (const TIniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path + ": No space left on device");
  }
  EXPECT_EQ(ReadText(path), before);
  EXPECT_EQ(ReadText(link), before);
}
