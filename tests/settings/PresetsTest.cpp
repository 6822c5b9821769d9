/*
 * Checks where the preset file is looked for, which names mean the built-in preset, and how panel
 * values pass through an ini file. Values go from a TPanelValues through WritePreset into a
 * TIniDocument, reach the disk at Save, and come back through Load and ReadPreset. The tests that
 * need a file keep it in their own temporary folder, while the choice of a path is tested on plain
 * strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/Presets.h"
#include "support/TempDir.h"

TEST(Presets, FileBesideTheProgram) {
  EXPECT_EQ(PresetFileName("/opt/trelvo"), "/opt/trelvo/trelvo.ini");
  EXPECT_EQ(PresetFileName("/opt/trelvo/"), "/opt/trelvo/trelvo.ini");
}

TEST(Presets, DefaultInAnyLetterCase) {
  // Letter case is ignored but the whole name must match, so a trailing space or an extra letter
  // makes it an ordinary name.
  for (const char* s : {"Default", "default", "DEFAULT", "dEfAuLt"})
    EXPECT_TRUE(IsDefaultPresetName(s)) << s;
  for (const char* s : {"", "Default ", "Defaults", "fast"})
    EXPECT_FALSE(IsDefaultPresetName(s)) << s;
}

TEST(Presets, WrittenAndReadBackGivesTheSameValues) {
  TTempDir dir;
  TIniDocument ini(dir.File("trelvo.ini"));
  // Several of these values differ from what reading supplies for a missing key (speed 50,
  // duration 20, display, dropFollow and onlyStopped true), so a key lost on the way shows up.
  TPanelValues v;
  v.speed = 321;
  v.display = false;
  v.pheromoneDuration = 7;
  v.pheromoneReinforcement = 400;
  v.antDirection = 0;
  v.walkBeforePause = 1;
  v.pheromoneSpacing = 150;
  v.sensorialRadius = 12;
  v.searchingRadius = 13;
  v.followPher = false;
  v.followRPher = true;
  v.searcherFollows = false;
  v.dropFollow = false;
  v.stochastic = false;
  v.onlyStopped = false;
  WritePreset(ini, "fast", v);
  ini.Save();
  // Loaded afresh from disk, so Save must have written it, and asked for as "FAST" to show that
  // the section is found in any letter case.
  const TPresetValues r = ReadPreset(TIniDocument::Load(dir.File("trelvo.ini")), "FAST");
  EXPECT_EQ(r.speed, 321);
  EXPECT_FALSE(r.display);
  EXPECT_EQ(r.pheromoneDuration, 7);
  EXPECT_EQ(r.pheromoneReinforcement, 400);
  EXPECT_EQ(r.antDirection, 0);
  EXPECT_EQ(r.walkBeforePause, 1);
  EXPECT_EQ(r.pheromoneSpacing, 150);
  EXPECT_EQ(r.sensorialRadius, 12);
  EXPECT_EQ(r.searchingRadius, 13);
  EXPECT_FALSE(r.followPher || r.searcherFollows || r.dropFollow || r.stochastic || r.onlyStopped);
  EXPECT_TRUE(r.followRPher);
  // Pins the order of the keys, booleans as 0 or 1, and the section name spelt as it was given to
  // WritePreset.
  EXPECT_EQ(ReadText(dir.File("trelvo.ini")),
            "[fast]\nspeed=321\ndisplay=0\npheromone_duration=7\npheromone_reinforcement=400\nant_"
            "direction=0\n"
            "walk_before_pause=1\npheromone_spacing=150\nsensorial_radius=12\nsearching_radius="
            "13\nfollow_pher=0\n"
            "follow_r_pher=1\nsearcher_follows=0\ndrop_follow=0\nstochastic=0\nonlystopped=0\n");
}

TEST(Presets, MissingKeysTakeTheReadingDefaults) {
  TTempDir dir;
  WriteText(dir.File("trelvo.ini"),
            "[p]\nspeed=1000\nfollow_pher=yes\nstochastic=0\nant_direction=400\n");
  const TPresetValues r = ReadPreset(TIniDocument::Load(dir.File("trelvo.ini")), "p");
  EXPECT_EQ(r.speed, 1000);        // the slider limits it
  EXPECT_EQ(r.antDirection, 400);  // the spin field limits it
  EXPECT_TRUE(r.followPher);
  EXPECT_FALSE(r.stochastic);
  EXPECT_TRUE(r.dropFollow);  // missing: true, unlike the built-in preset
  EXPECT_TRUE(r.onlyStopped);
  EXPECT_EQ(r.pheromoneDuration, 20);
  // A file that does not exist reads as an empty document, so the defaults apply.
  const TPresetValues none = ReadPreset(TIniDocument::Load(dir.File("absent.ini")), "p");
  EXPECT_EQ(none.speed, 50);
  EXPECT_TRUE(none.display);
}

TEST(Presets, BesideTheProgramInItsBuildTreeOrBesideAFileElseInTheConfigurationFolder) {
  const std::string config = "/home/u/.config/Trelvo";
  struct TCase {
    std::string programDir;
    std::vector<std::string> present;
    std::string expected;
  } cases[] = {
      {"/home/u/trelvo/build/release",
       {"/home/u/trelvo/build/release/CMakeCache.txt"},
       "/home/u/trelvo/build/release/trelvo.ini"},
      {"/opt/trelvo/", {"/opt/trelvo/trelvo.ini"}, "/opt/trelvo/trelvo.ini"},
      // A writable folder alone is not portable use: ~/.local/bin keeps no presets.
      {"/home/u/.local/bin", {}, config + "/trelvo.ini"},
      {"/usr/bin", {"/home/u/.config/Trelvo/trelvo.ini"}, config + "/trelvo.ini"},
  };
  for (const TCase& c : cases) {
    // Answers from the case's own list instead of the disk, so the result does not depend on the
    // machine. In the build tree only CMakeCache.txt is listed: that is enough to choose the
    // program's folder before any trelvo.ini exists there.
    const auto exists = [&](const std::string& path) {
      return std::find(c.present.begin(), c.present.end(), path) != c.present.end();
    };
    EXPECT_EQ(ChoosePresetFile(c.programDir, config, exists), c.expected) << c.programDir;
  }
}
