/*
 * Checks how files are replaced and read on a real file system, with each test working in its own
 * temporary folder. A TFileOutput is opened on a path, written to and committed, and the tests
 * then look at contents, mode bits, inode numbers, link counts and the number of entries in the
 * folder. Those last counts catch temporary files that were not removed. The reading side is
 * checked for what it refuses and with which reason, and one test takes a preset through the ini
 * document down to the file behind a symlink.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "settings/Presets.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// lstat does not follow a final symlink, so the result describes the link itself; the S_ISLNK
// checks depend on that. A failed call is reported and yields mode 0, as st starts zeroed.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Counts the direct entries of a folder, symlinks and subfolders included, so a forgotten
// temporary file raises the number.
size_t filesIn(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

/// Writes "new" through a TFileOutput and commits it.
void writeNew(const std::string& path) {
  TFileOutput out(path);
  out.Write("new");
  out.Commit();
}

}  // namespace

// What is at an output's path before the write, and what must hold after it.
TEST(FileOutput, ReplacesOnlyRegularFilesAndKeepsWhatTheUserSetUp) {
  struct Case {
    const char* name;
    std::function<void(TTempDir&)> setUp;  // prepares "out" in the folder
    std::function<void(TTempDir&)> check;
  };
  // Carries the inode number from setUp to check in the case that replaces a plain file; both
  // lambdas capture it by reference.
  ino_t before = 0;
  const auto inode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ino;
  };
  const Case cases[] = {
      {"a new file", [](TTempDir&) {},
       [](TTempDir& d) { EXPECT_EQ(ReadText(d.File("out")), "new"); }},
      // A reader of the old file keeps it whole: the new one is another file renamed over it.
      {"a plain file is replaced by a new one, not rewritten in place",
       [&](TTempDir& d) {
         WriteText(d.File("out"), "old");
         before = inode(d.File("out"));
       },
       [&](TTempDir& d) {
         EXPECT_EQ(ReadText(d.File("out")), "new");
         // The old file still exists while its successor is created, so its inode number cannot be
         // handed out again; a differing number shows a replacement.
         EXPECT_NE(inode(d.File("out")), before);
       }},
      {"a private file keeps its mode",
       [](TTempDir& d) {
         WriteText(d.File("out"), "old");
         chmod(d.File("out").c_str(), 0600);
       },
       [](TTempDir& d) {
         EXPECT_EQ(ReadText(d.File("out")), "new");
         // The mask 07777 drops the file type bits and keeps the permissions with the set-id and
         // sticky bits.
         EXPECT_EQ(modeOf(d.File("out")) & 07777, 0600u);
       }},
      {"a symlink stays a symlink and its target is updated",
       [](TTempDir& d) {
         fs::create_directory(d.File("real"));
         WriteText(d.File("real/target"), "old");
         // A relative link target is resolved from the folder that holds the link, so this leads
         // to real/target inside the temporary folder.
         fs::create_symlink("real/target", d.File("out"));
       },
       [](TTempDir& d) {
         EXPECT_TRUE(S_ISLNK(modeOf(d.File("out"))));
         EXPECT_EQ(ReadText(d.File("real/target")), "new");
         // One entry means that no temporary file was left beside the target, which is in another
         // folder than the link.
         EXPECT_EQ(filesIn(d.File("real")), 1u);
       }},
      {"a dangling symlink creates its target",
       [](TTempDir& d) { fs::create_symlink("made", d.File("out")); },
       [](TTempDir& d) {
         EXPECT_TRUE(S_ISLNK(modeOf(d.File("out"))));
         EXPECT_EQ(ReadText(d.File("made")), "new");
       }},
      {"a hard-linked file is updated for every link",
       [](TTempDir& d) {
         WriteText(d.File("out"), "old");
         fs::create_hard_link(d.File("out"), d.File("other"));
       },
       [](TTempDir& d) {
         EXPECT_EQ(ReadText(d.File("other")), "new");
         // A rename over "out" would leave it with a count of 1 and "other" with the old text, so
         // here the shared inode itself has to receive the new contents.
         EXPECT_EQ(fs::hard_link_count(d.File("out")), 2u);
       }},
      {"a temporary name planted as a symlink is never followed",
       [](TTempDir& d) {
         WriteText(d.File("victim"), "keep");
         fs::create_symlink(d.File("victim"), d.File("out.tmp-" + std::to_string(getpid()) + "-0"));
       },
       [](TTempDir& d) {
         EXPECT_EQ(ReadText(d.File("victim")), "keep");
         EXPECT_EQ(ReadText(d.File("out")), "new");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    c.setUp(dir);
    writeNew(dir.File("out"));
    c.check(dir);
    // The walk is recursive because a target may be in a subfolder, as in the case with
    // real/target.
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
      const std::string name = e.path().filename().string();
      // Symlinks are exempt because one case plants a link whose own name contains ".tmp-".
      if (name.find(".tmp-") != std::string::npos && !e.is_symlink())
        ADD_FAILURE() << "left behind: " << name;
    }
  }
}

TEST(FileOutput, ADeviceIsWrittenToAndStaysADevice) {
  TTempDir dir;
  // A null device of the test's own, reached through a symlink.
  if (mknod(dir.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "making a device node needs root";
  fs::create_symlink("null", dir.File("out"));
  writeNew(dir.File("out"));
  EXPECT_TRUE(S_ISCHR(modeOf(dir.File("null"))));
  // The two entries are the device node and the link to it; a third would be a leftover.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST(FileOutput, AFifoIsWrittenToAndStaysAFifo) {
  TTempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a fifo for reading waits for a writer, so the reader needs its own thread.
  // launch::async forces one; a deferred task would not start before get(), after writeNew had
  // already needed a reader.
  auto reader = std::async(std::launch::async, [&] { return ReadText(fifo); });
  writeNew(fifo);
  EXPECT_EQ(reader.get(), "new");
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
}

TEST(FileOutput, WithoutCommitNothingChangesAndNothingIsLeft) {
  TTempDir dir;
  WriteText(dir.File("out"), "old");
  {
    // The inner scope destroys the output without a Commit, and the checks after it see what the
    // destructor left.
    TFileOutput out(dir.File("out"));
    out.Write("half");
  }
  EXPECT_EQ(ReadText(dir.File("out")), "old");
  EXPECT_EQ(filesIn(dir.Path()), 1u);
  fs::create_directory(dir.File("folder"));
  try {
    // The refusal is expected from the constructor, before anything is written.
    TFileOutput out(dir.File("folder"));
    ADD_FAILURE() << "a folder was opened as an output";
  } catch (const TFileError& e) {
    EXPECT_EQ(e.Reason(), "is a directory");
  }
}

TEST(ReadWholeFile, RefusesWhatIsNotASmallRegularFileWithoutReadingIt) {
  TTempDir dir;
  WriteText(dir.File("big"), std::string(2000, 'x'));
  mkfifo(dir.File("pipe").c_str(), 0600);  // no writer: reading it would wait forever
  // The result is ignored because making a device needs privileges; the table below uses the pipe
  // in its place when the test does not run as root.
  mknod(dir.File("zero").c_str(), S_IFCHR | 0666, makedev(1, 5));  // endless, where allowed
  fs::create_symlink("loop2", dir.File("loop1"));
  fs::create_symlink("loop1", dir.File("loop2"));
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {{dir.Path(), "is a directory"},
               {dir.File("pipe"), "is not a regular file"},
               {dir.File("big"), "is larger than 0 MiB"},
               {geteuid() == 0 ? dir.File("zero") : dir.File("pipe"), "is not a regular file"},
               {dir.File("loop1"), "Too many levels of symbolic links"},
               {std::string(5000, 'a'), "File name too long"}};
  // The limit of 1000 bytes is below one MiB, which is why the reason for the 2000-byte file says
  // "0 MiB". The path is cut to 80 characters in messages because one of them has 5000.
  for (const Case& c : cases) {
    std::string text;
    try {
      ReadWholeFile(c.path, 1000, text);
      ADD_FAILURE() << c.path.substr(0, 80) << " was read";
    } catch (const TFileError& e) {
      EXPECT_EQ(e.Reason(), c.reason) << c.path.substr(0, 80);
    }
  }
  // A missing file gives false and no exception. The limit is inclusive, as 2000 bytes pass a
  // limit of 2000, and the final size would be 2004 if the text were appended to "junk".
  std::string text = "junk";
  EXPECT_FALSE(ReadWholeFile(dir.File("none"), 1000, text));
  EXPECT_TRUE(ReadWholeFile(dir.File("big"), 2000, text));
  EXPECT_EQ(text.size(), 2000u);
}

TEST(PresetFileSave, TheWholePresetLandsInOneReplacementThroughASymlink) {
  TTempDir dir;
  fs::create_directory(dir.File("shared"));
  WriteText(dir.File("shared/presets.ini"), "; mine\n[keep]\nspeed=77\n");
  chmod(dir.File("shared/presets.ini").c_str(), 0600);
  fs::create_symlink("shared/presets.ini", dir.File("trelvo.ini"));
  TIniDocument ini = TIniDocument::Load(dir.File("trelvo.ini"));
  // Changes the document in memory; the file keeps its old text until Save.
  WritePreset(ini, "fast", TPanelValues::BuiltInDefaults());
  EXPECT_EQ(ReadText(dir.File("shared/presets.ini")), "; mine\n[keep]\nspeed=77\n");  // not yet
  ini.Save();
  const TIniDocument back = TIniDocument::Load(dir.File("trelvo.ini"));
  EXPECT_EQ(back.ReadSections(), (std::vector<std::string>{"keep", "fast"}));
  // The default passed is 0, so 90 can only have come from the saved file.
  EXPECT_EQ(back.ReadInteger("fast", "searching_radius", 0), 90);
  EXPECT_TRUE(S_ISLNK(modeOf(dir.File("trelvo.ini"))));
  EXPECT_EQ(modeOf(dir.File("shared/presets.ini")) & 07777, 0600u);
  EXPECT_EQ(filesIn(dir.File("shared")), 1u);
}
