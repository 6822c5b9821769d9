#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "sim/fast/FastSenses.h"
#include "sim/fast/MarkIndex.h"
#include "sim/fast/Wide.h"
#include "support/SimFixture.h"

namespace {

/// The ranks a scan of every mark in rank order keeps: what the index must answer.
std::vector<uint32_t> scanAll(const TMarkIndex& index, size_t marks,
                              const TMarkIndex::TMarkQuery& q) {
  std::vector<uint32_t> kept;
  for (uint32_t r = 0; r < marks; ++r)
    if (TMarkIndex::Keeps(q, index.Mark(r), index.Owner(r))) kept.push_back(r);
  return kept;
}

}  // namespace

class MarkIndexTest : public SimTest {
 protected:
  /// The accelerator the world was built with, whose index the cases read.
  TFastSenses& fast() { return static_cast<TFastSenses&>(world.Objects().Senses()); }

  /// What ReadCollected tells of the marks it read holds for each of them: offsets
  /// within `largest`, and strengths above 1 in size at most `strong` and each at most
  /// 2^strongExp.
  static void ExpectBoundsHold(const TReadOffsets& got, const std::vector<double>& strengths) {
    ASSERT_LT(got.strongExp, TReadOffsets::kNoBound);
    size_t strong = 0;
    for (size_t i = 0; i < got.n; ++i) {
      EXPECT_LE(std::fabs(got.dx[i]) + std::fabs(got.dy[i]), got.largest);
      if (std::fabs(strengths[i]) <= 1) continue;
      ++strong;
      EXPECT_LE(std::fabs(strengths[i]), std::ldexp(1.0, got.strongExp));
    }
    EXPECT_LE(strong, got.strong);
  }

  /// Every query of a grid of points (inside, on cell edges, outside the arena), radii
  /// and filters, each answered by the index exactly as by the full scan.
  void ExpectQueriesMatchScan(const TMarkIndex& index, size_t marks,
                              const std::vector<TObjId>& owners) {
    const double xs[] = {-30, 0, 23.5, 24, 48, 100.25, 399, 790, 812};
    const double ys[] = {-5, 0, 24, 61.75, 300, 599, 640};
    const int32_t radii[] = {0, 1, 13, 24, 40, 75};
    size_t compared = 0, nonEmpty = 0;
    for (const double x : xs)
      for (const double y : ys)
        for (const int32_t r : radii)
          for (int filter = 0; filter < 8; ++filter) {
            const TMarkIndex::TMarkQuery q{x,
                                           y,
                                           static_cast<double>(r * r),
                                           owners[static_cast<size_t>(filter) % owners.size()],
                                           (filter & 1) != 0,
                                           (filter & 2) != 0,
                                           (filter & 4) != 0};
            std::vector<uint32_t> got;
            std::vector<TPheromone*> pheromones(3);  // whatever it held is replaced
            index.CollectMarks(q, got, &pheromones);
            const std::vector<uint32_t> want = scanAll(index, marks, q);
            ASSERT_EQ(got, want) << "at (" << x << ", " << y << "), radius " << r << ", filter "
                                 << filter;
            ASSERT_EQ(pheromones.size(), want.size());
            for (size_t k = 0; k < want.size(); ++k)
              ASSERT_EQ(pheromones[k], index.Pheromone(want[k]));
            ++compared;
            nonEmpty += want.empty() ? 0 : 1;
          }
    EXPECT_GT(nonEmpty, compared / 4);  // the grid really finds marks
  }

  /// A sensing object walks through clustered marks, in steps within the margin of its
  /// near marks and jumps beyond it, with changing radii and filters, while marks are
  /// laid, reinforced and removed during passes and between them. Some marks are its
  /// own, and one lies off the whole pixels, which the store cannot hold. Every answer
  /// through its near marks must be the scan's.
  void WalkWithNearMarks();
};

TEST_F(MarkIndexTest, QueriesMatchAScanOfEveryMark) {
  // Clustered marks (several to a cell, odd and even counts), some on cell edges, some
  // beyond the arena, three owners, a third of them reinforced.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<int32_t>((uint64_t{seed} * n) >> 32);
  };
  const std::vector<TObjId> owners{0, 7, 9};
  for (int i = 0; i < 1500; ++i) {
    const int32_t x = i % 10 == 0 ? 24 * next(34) : next(860) - 30;
    const int32_t y = i % 10 == 1 ? 24 * next(26) : next(660) - 30;
    TPheromone* p = AddMark(x, y, owners[static_cast<size_t>(next(3))]);
    if (next(3) == 0) p->Reinforce();
  }
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  const TMarkIndex& index = fast().Index();
  ExpectQueriesMatchScan(index, 1500, owners);

  // Marks laid during the pass, and marks reinforced during it, are seen at once.
  for (int i = 0; i < 40; ++i) AddMark(next(800), next(600), owners[static_cast<size_t>(next(3))]);
  for (size_t i = 0; i < world.Objects().Count(); i += 7) {
    auto* p = static_cast<TPheromone*>(world.Objects()[i]);
    p->Reinforce();
  }
  ExpectQueriesMatchScan(index, 1540, owners);
  fast().StepEnds();
}

TEST_F(MarkIndexTest, ALaterPassSeesEveryChangeBetweenPasses) {
  // A pass keeps its copies of the marks for the next one; between the two, marks leave
  // the world, new ones come, and some are reinforced.
  uint32_t seed = 777;
  auto next = [&](uint32_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<int32_t>((uint64_t{seed} * n) >> 32);
  };
  std::vector<TObjId> ids;
  for (int i = 0; i < 1500; ++i) {
    const int32_t x = i % 10 == 0 ? 24 * next(34) : next(860) - 30;
    const int32_t y = i % 10 == 1 ? 24 * next(26) : next(660) - 30;
    ids.push_back(AddMark(x, y, i % 3)->FId);
  }
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  fast().StepEnds();
  world.Objects().RemoveIds({ids[0], ids[7], ids[8], ids[1499]});
  for (int i = 0; i < 5; ++i) AddMark(100 + i, 200, 1);
  static_cast<TPheromone*>(world.Objects().Find(ids[3]))->Reinforce();
  static_cast<TPheromone*>(world.Objects()[world.Objects().Count() - 1])->Reinforce();
  clock.Advance(1234);
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  const TMarkIndex& index = fast().Index();
  // Ranks keep the list order; the marks that left leave gaps without an object.
  uint32_t rank = 0;
  for (size_t i = 0; i < world.Objects().Count(); ++i, ++rank) {
    while (rank < index.RankEnd() && index.Pheromone(rank) == nullptr) ++rank;
    const auto* p = static_cast<const TPheromone*>(world.Objects()[i]);
    const TMarkIndex::TMark& m = index.Mark(rank);
    ASSERT_EQ(index.Pheromone(rank), p) << rank;
    EXPECT_EQ(m.x, p->FX);
    EXPECT_EQ(m.y, p->FY);
    EXPECT_EQ(index.Owner(rank), p->FOwner);
    EXPECT_EQ(m.expires, p->FExpires) << rank;
    EXPECT_EQ(m.IsReinforced(), p->IsReinforced()) << rank;
    EXPECT_EQ(index.Strength(rank), p->Strength()) << rank;
  }
  EXPECT_EQ(rank, index.RankEnd());
  ExpectQueriesMatchScan(index, index.RankEnd(), {0, 1, 2});
  fast().StepEnds();

  // Many leaving at once: the next pass files the marks afresh, without gaps.
  std::vector<TObjId> half;
  for (size_t i = 0; i < world.Objects().Count(); i += 2) half.push_back(world.Objects().IdAt(i));
  world.Objects().RemoveIds(half);
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  EXPECT_EQ(index.RankEnd(), world.Objects().Count());
  for (uint32_t r = 0; r < index.RankEnd(); ++r) ASSERT_EQ(index.Pheromone(r), world.Objects()[r]);
  ExpectQueriesMatchScan(index, index.RankEnd(), {0, 1, 2});
  fast().StepEnds();
}

void MarkIndexTest::WalkWithNearMarks() {
  uint32_t seed = 4242;
  auto next = [&](uint32_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<int32_t>((uint64_t{seed} * n) >> 32);
  };
  constexpr TObjId kSelf = 5;
  auto anyMark = [&]() {
    const auto count = static_cast<uint32_t>(world.Objects().Count());
    return static_cast<TPheromone*>(world.Objects()[static_cast<size_t>(next(count))]);
  };
  const std::vector<TObjId> owners{0, kSelf, 9};
  auto addSome = [&](int n) {
    for (int i = 0; i < n; ++i) {
      TPheromone* p =
          AddMark(200 + next(400), 150 + next(300), owners[static_cast<size_t>(next(3))]);
      if (next(3) == 0) p->Reinforce();
    }
  };
  addSome(1200);
  AddMark(300, 200)->FX = 300.5;  // laid off the pixels by hand
  TMarkIndex::TNearMarks near;
  std::vector<uint32_t> got;
  double x = 250, y = 200, way = 1;
  // Marks within the reach of the walker, whose change of state its near marks must show.
  auto marksAround = [&](bool plainOnly) {
    std::vector<TPheromone*> around;
    for (size_t i = 0; i < world.Objects().Count(); ++i) {
      auto* p = static_cast<TPheromone*>(world.Objects()[i]);
      const double dx = p->FX - x, dy = p->FY - y;
      if (dx * dx + dy * dy < 40 * 40 && !(plainOnly && p->IsReinforced())) around.push_back(p);
    }
    return around;
  };
  size_t served = 0;
  for (int pass = 0; pass < 12; ++pass) {
    // A wider box files the marks afresh, with as many ranks as before.
    fast().StepBegins(world.Objects(), TRect{0, 0, pass < 6 ? 800 : 830, 600});
    const TMarkIndex& index = fast().Index();
    for (int step = 0; step < 40; ++step) {
      const bool jump = step % 13 == 12;
      if (x > 560 || x < 240) way = -way;
      x += way * (jump ? 9 : 0.75);
      y += jump ? -4 : 0.25 * (next(5) - 2);
      const int32_t r = step % 17 == 16 ? 90 : 45;
      const int filter = next(8);
      const TMarkIndex::TMarkQuery q{x,
                                     y,
                                     static_cast<double>(r * r),
                                     kSelf,
                                     (filter & 1) != 0,
                                     (filter & 2) != 0,
                                     (filter & 4) != 0};
      if (step == 20 && pass % 3 == 1) near = {};  // found afresh for this reach
      index.CollectMarks(q, got, nullptr, &near);
      ASSERT_EQ(got, scanAll(index, index.RankEnd(), q))
          << "pass " << pass << ", step " << step << " at (" << x << ", " << y << ")";
      served += got.empty() ? 0 : 1;
      if (step % 10 == 5) addSome(3);  // laid during the pass
      // More entered since the walker's renewal than the list of them all is read for:
      // its late marks come from the cells around it.
      if (step == 30 && pass % 3 == 0) addSome(400);
      if (step == 20 && pass % 3 == 1) {
        // More marks at once than are tested one by one: they join the near marks (just
        // found for this reach), or, once, overflow their room.
        addSome(30);
        for (int i = 0; i < (pass == 4 ? 60 : 6); ++i)
          AddMark(static_cast<int32_t>(x) + next(100) - 50,
                  static_cast<int32_t>(y) + next(100) - 50, owners[static_cast<size_t>(next(3))]);
        // Just beyond the reach, where the next steps lead: within the margin, and one
        // off the pixels, which whole pixels would place almost a pixel off.
        const double base = std::floor(x);
        const auto yAt = static_cast<int32_t>(y);
        for (const double d : {46.0, 47.0, 48.0})
          AddMark(static_cast<int32_t>(base + d * way), yAt);
        auto off = std::make_unique<TPheromone>(0, yAt, &world.Objects(), 20);
        off->FX = way > 0 ? base + 48.9 : base - 47.1;
        world.Objects().Add(std::move(off));
      }
      if (step % 10 == 7) anyMark()->Reinforce();
      if (step % 10 == 3) {
        const auto plain = marksAround(true);
        if (!plain.empty())
          plain[static_cast<size_t>(next(static_cast<uint32_t>(plain.size())))]->Reinforce();
      }
    }
    fast().StepEnds();
    // Between passes: a few leave, or, every fourth pass, many.
    std::vector<TObjId> leaving;
    const size_t every = pass % 4 == 3 ? 3 : 97;
    for (size_t i = static_cast<size_t>(pass); i < world.Objects().Count(); i += every)
      leaving.push_back(world.Objects().IdAt(i));
    for (TPheromone* p : marksAround(false))
      if (next(4) == 0) leaving.push_back(p->FId);
    std::sort(leaving.begin(), leaving.end());
    leaving.erase(std::unique(leaving.begin(), leaving.end()), leaving.end());
    world.Objects().RemoveIds(leaving);
    addSome(pass == 8 ? 400 : 4);  // many, some of which leave before the walker looks
    if (pass == 8) {
      std::vector<TObjId> late;
      for (size_t i = world.Objects().Count() - 400; i < world.Objects().Count(); i += 5)
        late.push_back(world.Objects().IdAt(i));
      world.Objects().RemoveIds(late);
    }
    anyMark()->Reinforce();
  }
  EXPECT_GT(served, 200u);  // the walk really met marks
}

TEST_F(MarkIndexTest, NearMarksAnswerAsAScanWhileTheWorldChangesInEveryBody) {
  for (const TLanes lanes : RunnableLanes()) {
    SCOPED_TRACE(LanesName(lanes));
    SetLanesAllowed(lanes);
    WalkWithNearMarks();
  }
  SetLanesAllowed(LanesAllowedByEnvironment());
}

TEST_F(MarkIndexTest, NearMarksKeepAMarkAtTheEdgeOfTheReachAndOfTheirOwn) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> marks;
    TDoublePoint first, next;  // where the near marks are found, then served
    int32_t radius;
    size_t kept;
  };
  // Every whole-pixel point at 45 from (300, 200), and one a pixel beyond.
  std::vector<std::pair<int32_t, int32_t>> ring;
  for (const auto& [dx, dy] : std::vector<std::pair<int32_t, int32_t>>{{45, 0},
                                                                       {0, 45},
                                                                       {-45, 0},
                                                                       {0, -45},
                                                                       {27, 36},
                                                                       {36, 27},
                                                                       {-27, 36},
                                                                       {36, -27},
                                                                       {27, -36},
                                                                       {-36, -27},
                                                                       {-36, 27},
                                                                       {46, 0}})
    ring.emplace_back(300 + dx, 200 + dy);
  const Case cases[] = {
      {"a mark at exactly the radius", ring, {300, 200}, {300, 200}, 45, 11},
      // A mark 23 from where the ant senses next, which is 6 (the margin) from where its
      // near marks were found, all on one line: exactly 29 from there in exact
      // arithmetic, and a little more as the squares round. The pixel the near marks'
      // reach adds for rounding is what keeps it.
      {"a mark at the edge of the near marks' reach",
       {{300, 200}},
       {293.63414634146324, 171.70731707317077},
       {294.9512195121951, 177.5609756097561},
       23,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world.Clear();
    for (const auto& [x, y] : c.marks) AddMark(x, y);
    for (const TLanes lanes : RunnableLanes()) {
      SetLanesAllowed(lanes);
      fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
      const TMarkIndex& index = fast().Index();
      TMarkIndex::TNearMarks near;
      std::vector<uint32_t> got;
      const double r2 = c.radius * c.radius;
      index.CollectMarks({c.first.X, c.first.Y, r2, 1, false, true, true}, got, nullptr, &near);
      const TMarkIndex::TMarkQuery q{c.next.X, c.next.Y, r2, 1, false, true, true};
      index.CollectMarks(q, got, nullptr, &near);
      EXPECT_EQ(near.x, c.first.X);  // served by the near marks found first
      EXPECT_EQ(got.size(), c.kept) << LanesName(lanes);
      EXPECT_EQ(got, scanAll(index, index.RankEnd(), q));
      fast().StepEnds();
    }
  }
  SetLanesAllowed(LanesAllowedByEnvironment());
}

TEST_F(MarkIndexTest, NearMarksOfOnlyReinforcedMarksTakeInEachMarkReinforcedSince) {
  // A searching ant's near marks hold only the reinforced ones. Marks around it are
  // reinforced during the pass: some filed before its near marks were found, some among
  // more marks laid since than it tests one by one, one of those reinforced before they
  // join. A query that allows plain marks then finds its near marks afresh.
  for (const TLanes lanes : RunnableLanes()) {
    SCOPED_TRACE(LanesName(lanes));
    SetLanesAllowed(lanes);
    world.Clear();
    std::vector<TPheromone*> marks;
    for (int i = 0; i < 60; ++i) marks.push_back(AddMark(280 + i % 12 * 4, 185 + i / 12 * 6, 2));
    for (int i = 0; i < 60; i += 9) marks[static_cast<size_t>(i)]->Reinforce();
    fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
    const TMarkIndex& index = fast().Index();
    TMarkIndex::TNearMarks near;
    std::vector<uint32_t> got;
    const TMarkIndex::TMarkQuery searching{300.5, 200.25, 45 * 45, 1, true, false, true};
    const auto collect = [&](const TMarkIndex::TMarkQuery& q) {
      index.CollectMarks(q, got, nullptr, &near);
      EXPECT_EQ(got, scanAll(index, index.RankEnd(), q));
    };
    collect(searching);
    const size_t first = got.size();
    for (int i = 4; i < 60; i += 7) marks[static_cast<size_t>(i)]->Reinforce();
    collect(searching);
    EXPECT_GT(got.size(), first);
    std::vector<TPheromone*> laid;
    for (int i = 0; i < 40; ++i) laid.push_back(AddMark(290 + i, 210, 3));
    laid[5]->Reinforce();  // before the marks laid since join the near marks
    collect(searching);
    laid[30]->Reinforce();  // after
    marks[1]->Reinforce();
    collect(searching);
    EXPECT_EQ(near.x, 300.5) << "served by the near marks found first";
    collect({301, 201, 45 * 45, 1, false, true, true});
    EXPECT_GT(got.size(), 60u);
    fast().StepEnds();
  }
  SetLanesAllowed(LanesAllowedByEnvironment());
}

TEST_F(MarkIndexTest, NearMarksNeverOutliveTheRanksTheyHold) {
  // Filing the marks afresh (here for a wider box) closes the gap a removed mark left,
  // so every rank after it changes, while the object has not moved.
  std::vector<TObjId> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(AddMark(100 + 5 * i, 100)->FId);
  const TMarkIndex::TMarkQuery q{110, 100, 45 * 45, 0, false, true, true};
  TMarkIndex::TNearMarks near;
  std::vector<uint32_t> got;
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  fast().Index().CollectMarks(q, got, nullptr, &near);
  fast().StepEnds();
  world.Objects().RemoveIds({ids[0]});
  for (int i = 0; i < 3; ++i) AddMark(700, 500);
  fast().StepBegins(world.Objects(), TRect{0, 0, 900, 600});
  const TMarkIndex& index = fast().Index();
  index.CollectMarks(q, got, nullptr, &near);
  EXPECT_EQ(got, scanAll(index, index.RankEnd(), q));
  fast().StepEnds();
}

TEST_F(MarkIndexTest, NearMarksStayWhileTheirRoomsAreInUseAndStartOverOnceSpent) {
  // 3,000 marks in a square of 200 pixels and 100 objects sensing at a reach of 90 among
  // them: each keeps over a thousand near entries, so the rooms in use alone are far
  // more than the marks and bodies would suggest. They are kept from pass to pass while
  // in use, and the store starts over once most of it is spent.
  for (int i = 0; i < 3000; ++i) AddMark(300 + (i * 37) % 200, 200 + (i * 53) % 200);
  constexpr size_t kObjects = 100;
  std::vector<TMarkIndex::TNearMarks> near(kObjects);
  std::vector<uint32_t> got;
  const auto senseAll = [&] {
    const TMarkIndex& index = fast().Index();
    for (size_t k = 0; k < kObjects; ++k) {
      const TMarkIndex::TMarkQuery q{380 + static_cast<double>(k % 10) * 4,
                                     280 + static_cast<double>(k / 10) * 4,
                                     90 * 90,
                                     static_cast<TObjId>(1000 + k),
                                     false,
                                     true,
                                     true};
      index.CollectMarks(q, got, nullptr, &near[k]);
      ASSERT_EQ(got, scanAll(index, index.RankEnd(), q)) << "object " << k;
    }
  };
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  senseAll();
  fast().StepEnds();
  ASSERT_GT(near[0].count, 1000u);
  const uint64_t epoch = near[0].epoch;
  for (int pass = 0; pass < 3; ++pass) {
    fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
    senseAll();
    fast().StepEnds();
    for (const auto& n : near) ASSERT_EQ(n.epoch, epoch) << "pass " << pass;
  }
  // Every object leaves its room behind: the next pass starts a new store.
  for (const auto& n : near) fast().Index().NearDropped(n);
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  senseAll();
  fast().StepEnds();
  EXPECT_NE(near[0].epoch, epoch);
}

TEST_F(MarkIndexTest, SpentRoomsAreTakenBackAndTheRestServeFromWhereTheyMoved) {
  // Objects among 3,000 marks, each with a room of its own; all but one in `keepEvery`
  // leave, the rest move down over the spent rooms, and the pages after them are freed.
  struct Case {
    const char* what;
    size_t objects, keepEvery, leastPages;
    std::function<TMarkIndex::TMarkQuery(size_t, double)> queryOf;  // object, shift
  };
  const Case cases[] = {
      {"rooms of a page, reaches of 20 to 50", 60, 2, 1,
       [](size_t k, double shift) {
         const auto r = static_cast<double>(20 + k % 7 * 5);
         return TMarkIndex::TMarkQuery{310 + static_cast<double>(k % 10) * 18 + shift,
                                       210 + static_cast<double>(k / 10) * 30,
                                       r * r,
                                       static_cast<TObjId>(1000 + k),
                                       false,
                                       true,
                                       true};
       }},
      {"over a thousand entries each, over many pages", 400, 4, 3,
       [](size_t k, double shift) {
         return TMarkIndex::TMarkQuery{380 + static_cast<double>(k % 20) * 2 + shift,
                                       280 + static_cast<double>(k / 20) * 2,
                                       90 * 90,
                                       static_cast<TObjId>(1000 + k),
                                       false,
                                       true,
                                       true};
       }},
  };
  for (int i = 0; i < 3000; ++i) AddMark(300 + (i * 37) % 200, 200 + (i * 53) % 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMarkIndex index;
    std::vector<TMarkIndex::TNearMarks> near(c.objects);
    std::vector<uint32_t> got;
    index.Build(world.Objects(), TRect{0, 0, 800, 600});
    for (size_t k = 0; k < near.size(); ++k)
      index.CollectMarks(c.queryOf(k, 0), got, nullptr, &near[k]);
    index.EndPass();
    const size_t pages = index.NearPages();
    ASSERT_GE(pages, c.leastPages);
    std::vector<TMarkIndex::TNearMarks> kept;
    std::vector<size_t> keptObject;
    for (size_t k = 0; k < near.size(); ++k) {
      if (k % c.keepEvery != c.keepEvery - 1) {
        index.NearDropped(near[k]);
      } else {
        kept.push_back(near[k]);
        keptObject.push_back(k);
      }
    }
    ASSERT_TRUE(index.NearWasteful());
    index.CompactNear(kept);
    EXPECT_FALSE(index.NearWasteful());
    EXPECT_EQ(index.NearPages(), pages > 1 ? kept.back().page + 1 : 1);  // the rest freed
    if (pages > 1) {
      EXPECT_LT(kept.back().page, near.back().page);  // some moved pages
    }
    // Packed in their order: each right after the one before, or first in the next page.
    size_t inUse = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
      inUse += kept[i].capacity;
      const bool nextPage = i > 0 && kept[i].page != kept[i - 1].page;
      if (i > 0 && !nextPage) {
        EXPECT_EQ(kept[i].at, kept[i - 1].at + kept[i - 1].capacity) << i;
      } else {
        EXPECT_EQ(kept[i].at, 0u) << i;
        if (nextPage) {
          EXPECT_EQ(kept[i].page, kept[i - 1].page + 1) << i;
        }
      }
    }
    EXPECT_EQ(index.NearInUse(), inUse);
    // A mark laid since, and a second pass: each kept object, moved within its margin,
    // is answered from its moved entries exactly as by a scan.
    world.Objects().Add(std::make_unique<TPheromone>(400, 250, &world.Objects(), 20));
    index.Build(world.Objects(), TRect{0, 0, 800, 600});
    for (size_t i = 0; i < kept.size(); ++i) {
      const TMarkIndex::TMarkQuery q = c.queryOf(keptObject[i], 2);
      index.CollectMarks(q, got, nullptr, &kept[i]);
      ASSERT_EQ(got, scanAll(index, index.RankEnd(), q)) << "object " << keptObject[i];
      EXPECT_EQ(kept[i].x, c.queryOf(keptObject[i], 0).x);  // served, not found afresh
    }
    // A room the compaction was not given is found afresh, not read from where others lie.
    const TMarkIndex::TMarkQuery q = c.queryOf(0, 1);
    index.CollectMarks(q, got, nullptr, &near[0]);
    EXPECT_EQ(got, scanAll(index, index.RankEnd(), q));
    EXPECT_EQ(near[0].x, q.x);
    index.EndPass();
  }
}

TEST_F(MarkIndexTest, SpentMarksAreFoundFromTheCopiesAsFromTheObjects) {
  // Marks of 1 to 4 seconds, some reinforced, one laid after the copies were made and
  // one gone since: at each reading, the copies name exactly the marks the objects do.
  std::vector<TPheromone*> marks;
  for (int i = 0; i < 12; ++i) marks.push_back(AddMark(100 + 10 * i, 100, 0, 1 + i % 4));
  std::vector<TObjId> spent;
  EXPECT_FALSE(fast().Index().CollectSpent(clock.Now(), spent));  // nothing copied yet
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  marks[2]->Reinforce();
  marks[5]->Reinforce();
  fast().StepEnds();
  marks.push_back(AddMark(300, 300, 0, 2));
  world.Objects().RemoveIds({marks[1]->FId});
  marks.erase(marks.begin() + 1);
  for (const uint32_t later : {0u, 999u, 1000u, 2000u, 2001u, 4000u, 9000u, 30000u}) {
    const uint32_t now = 1000000 + later;
    std::vector<TObjId> want;
    for (const TPheromone* p : marks)
      if (p->IsSpentAt(now)) want.push_back(p->FId);
    spent.assign(1, 7);  // appended after what is there
    ASSERT_TRUE(fast().Index().CollectSpent(now, spent));
    want.insert(want.begin(), 7);
    EXPECT_EQ(spent, want) << later << " ms later";
  }
}

TEST_F(MarkIndexTest, NearMarksLeaveAMarkOffThePixelsToTheCells) {
  // 45.25 from the query, but 44.75 if its position were cut to whole pixels.
  AddMark(100, 100)->FX = 100.5;
  AddMark(90, 100);
  const TMarkIndex::TMarkQuery q{55.25, 100, 45 * 45, 0, false, true, true};
  TMarkIndex::TNearMarks near;
  std::vector<uint32_t> got;
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  fast().Index().CollectMarks(q, got, nullptr, &near);
  EXPECT_EQ(got, std::vector<uint32_t>{1});
  fast().StepEnds();
}

TEST_F(MarkIndexTest, MarksLeaveTheIndexHoweverTheyLeaveTheWorld) {
  // Answers are compared with the world's own objects, not with the index's copies.
  auto expectTheWorldsMarks = [&](const TMarkIndex::TMarkQuery& q) {
    std::vector<TPheromone*> want;
    for (size_t i = 0; i < world.Objects().Count(); ++i) {
      auto* p = static_cast<TPheromone*>(world.Objects()[i]);
      const double dx = p->FX - q.x, dy = p->FY - q.y;
      if (q.r2 >= dx * dx + dy * dy) want.push_back(p);
    }
    fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
    std::vector<uint32_t> ranks;
    std::vector<TPheromone*> got;
    TMarkIndex::TNearMarks near;
    fast().Index().CollectMarks(q, ranks, &got, &near);
    fast().StepEnds();
    EXPECT_EQ(got, want);
  };
  const TMarkIndex::TMarkQuery q{100, 100, 30 * 30, 0, false, true, true};
  for (int i = 0; i < 6; ++i) AddMark(90 + 4 * i, 100);
  expectTheWorldsMarks(q);
  world.Objects().RemoveIds({world.Objects().IdAt(2)});
  expectTheWorldsMarks(q);
  world.Objects().RemoveIf([](const TSimObject* o) { return o->FX > 105; });
  expectTheWorldsMarks(q);
  world.Objects().Clear();
  AddMark(95, 100);
  expectTheWorldsMarks(q);
}

TEST_F(MarkIndexTest, ReadMarksGivesEachMarksStrengthAtTheReadingAsked) {
  TPheromone* first = AddMark(10, 10, 1, 20);
  AddMark(12, 11, 1, 3);
  AddMark(14, 12, 2, 1);  // spent by the pass
  AddMark(16, 13, 2, 5)->Reinforce();
  clock.Advance(1500);
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  AddMark(18, 14, 1, 7);  // laid during the pass
  first->Reinforce();     // reinforced during it
  const TMarkIndex& index = fast().Index();
  const std::vector<uint32_t> ranks = {0, 1, 2, 3, 4};
  for (const uint32_t later : {0u, 1u, 2500u}) {  // the clock may move during a pass
    clock.Advance(later);
    for (const bool onlyReinforced : {false, true}) {
      double dx[5], dy[5], strength[5];
      const size_t n = index.ReadMarks(ranks.data(), ranks.size(), 5, 7.5, GetTickCount(),
                                       onlyReinforced, dx, dy, strength);
      size_t k = 0;
      for (size_t i = 0; i < world.Objects().Count(); ++i) {
        const auto* p = static_cast<const TPheromone*>(world.Objects()[i]);
        if (onlyReinforced && !p->IsReinforced()) continue;
        ASSERT_LT(k, n);
        EXPECT_EQ(dx[k], p->FX - 5);
        EXPECT_EQ(dy[k], p->FY - 7.5);
        EXPECT_EQ(strength[k], p->Strength()) << "mark " << i << ", " << later << " ms later";
        ++k;
      }
      EXPECT_EQ(k, n);
      EXPECT_EQ(n, onlyReinforced ? 2u : 5u);
    }
  }
  fast().StepEnds();
}

TEST_F(MarkIndexTest, ReadCollectedGivesWhatReadMarksGives) {
  // Offsets kept from the near tests, or, from another point, computed afresh.
  for (int i = 0; i < 60; ++i) {
    TPheromone* p = AddMark(100 + (i * 7) % 50, 100 + (i * 11) % 40, i % 2);
    if (i % 3 == 0) p->Reinforce();
  }
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  const TMarkIndex& index = fast().Index();
  AddMark(120, 120);  // laid during the pass
  TMarkIndex::TNearMarks near;
  std::vector<uint32_t> ranks;
  for (const double x : {110.5, 111.25}) {
    const TMarkIndex::TCollected collected =
        index.CollectMarks({x, 115, 30 * 30, 1, true, true, true}, ranks, nullptr, &near);
    ASSERT_GT(ranks.size(), 10u);
    for (const bool onlyReinforced : {false, true}) {
      for (const double from : {x, x + 1}) {
        const size_t n = ranks.size();
        std::vector<double> dx(n), dy(n), s(n), wantDx(n), wantDy(n), wantS(n);
        const TReadOffsets got = index.ReadCollected(
            collected, from, 115, GetTickCount(), onlyReinforced, dx.data(), dy.data(), s.data());
        const size_t want =
            index.ReadMarks(ranks.data(), n, from, 115, GetTickCount(), onlyReinforced,
                            wantDx.data(), wantDy.data(), wantS.data());
        ASSERT_EQ(got.n, want);
        wantDx.resize(want);
        wantDy.resize(want);
        wantS.resize(want);
        EXPECT_EQ(std::vector<double>(got.dx, got.dx + got.n), wantDx);
        EXPECT_EQ(std::vector<double>(got.dy, got.dy + got.n), wantDy);
        std::vector<double> gotS;
        for (size_t i = 0; i < got.n; ++i)
          gotS.push_back(got.strength[got.ranks ? got.ranks[i] : i]);
        EXPECT_EQ(gotS, wantS);
        // Where the near tests measured from here, the follow is told bounds that hold.
        if (from == x) {
          ExpectBoundsHold(got, gotS);
          EXPECT_GT(got.strong, 0u);
        }
        // In place only where no mark is skipped and the tests measured from here.
        const bool inPlace = !onlyReinforced && from == x;
        EXPECT_EQ(got.dx != dx.data(), inPlace);
        EXPECT_EQ(got.ranks != nullptr, inPlace);
        if (!inPlace) {
          EXPECT_EQ(got.strength, s.data());
        }
      }
    }
  }
  // A collection for another ant overwrites the offsets the first one made: read after
  // it, the first is read afresh, and still right.
  const TMarkIndex::TCollected first =
      index.CollectMarks({110.5, 115, 30 * 30, 1, true, true, true}, ranks, nullptr, &near);
  TMarkIndex::TNearMarks otherNear;
  std::vector<uint32_t> other;
  index.CollectMarks({300, 300, 30 * 30, 2, true, true, true}, other, nullptr, &otherNear);
  const size_t n = ranks.size();
  std::vector<double> dx(n), dy(n), s(n), wantDx(n), wantDy(n), wantS(n);
  const TReadOffsets got =
      index.ReadCollected(first, 110.5, 115, GetTickCount(), false, dx.data(), dy.data(), s.data());
  index.ReadMarks(ranks.data(), n, 110.5, 115, GetTickCount(), false, wantDx.data(), wantDy.data(),
                  wantS.data());
  EXPECT_EQ(got.dx, dx.data());
  EXPECT_EQ(dx, wantDx);
  EXPECT_EQ(dy, wantDy);
  fast().StepEnds();
}

TEST_F(MarkIndexTest, TheBoundsOnStrengthsFollowTheClockAndReinforcements) {
  const TMarkIndex::TMarkQuery q{230, 230, 45 * 45, 0, false, true, true};
  std::vector<uint32_t> ranks;
  std::vector<double> dx(64), dy(64), s(64), strengths;
  for (const TLanes lanes : RunnableLanes()) {
    SetLanesAllowed(lanes);
    world.Objects().Clear();
    clock.Set(1000000);
    std::vector<TPheromone*> marks;
    for (int i = 0; i < 40; ++i) marks.push_back(AddMark(200 + (i * 13) % 60, 200 + (i * 7) % 60));
    TMarkIndex::TNearMarks near;
    const auto read = [&] {
      const TMarkIndex& index = fast().Index();
      const TMarkIndex::TCollected collected = index.CollectMarks(q, ranks, nullptr, &near);
      const TReadOffsets got = index.ReadCollected(collected, q.x, q.y, GetTickCount(), false,
                                                   dx.data(), dy.data(), s.data());
      strengths.clear();
      for (size_t i = 0; i < got.n; ++i) strengths.push_back(got.strength[got.ranks[i]]);
      return got;
    };
    // Plain marks a while after they were laid: none weighs above 1.
    clock.Set(1005000);
    fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
    TReadOffsets got = read();
    ASSERT_EQ(got.n, 40u);
    ExpectBoundsHold(got, strengths);
    EXPECT_EQ(got.strong, 0u);
    // Reinforced during the pass, one of them a mark laid since: both weigh above 1.
    marks[3]->Reinforce();
    AddMark(231, 231)->Reinforce();
    got = read();
    ExpectBoundsHold(got, strengths);
    EXPECT_EQ(got.strong, 2u) << LanesName(lanes);
    // A plain mark laid once the clock has moved on since the pass began weighs above 1
    // at the pass's reading: nothing is told of plain marks then.
    clock.Set(1006000);
    AddMark(232, 232);
    clock.Set(1005000);
    got = read();
    EXPECT_EQ(got.strongExp, TReadOffsets::kNoBound);
    fast().StepEnds();
    // The clock before the marks were laid: plain marks weigh above 1, and nothing is
    // told of them.
    clock.Set(995000);
    fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
    got = read();
    EXPECT_EQ(got.strongExp, TReadOffsets::kNoBound);
    EXPECT_GT(*std::max_element(strengths.begin(), strengths.end()), 1.0);
    fast().StepEnds();
  }
  SetLanesAllowed(LanesAllowedByEnvironment());
}

TEST_F(MarkIndexTest, ANonFiniteDistanceIsNeverKept) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  AddMark(100, 100)->FX = nan;
  AddMark(101, 100);
  AddMark(102, 100)->FY = std::numeric_limits<double>::infinity();
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  const TMarkIndex& index = fast().Index();
  std::vector<uint32_t> got;
  index.CollectMarks({100, 100, 400, 0, false, true, true}, got);
  EXPECT_EQ(got, std::vector<uint32_t>{1});
  got.clear();
  index.CollectMarks({nan, 100, 400, 0, false, true, true}, got);
  EXPECT_TRUE(got.empty());
  fast().StepEnds();
}

TEST_F(MarkIndexTest, ABoxSmallerThanTheReachIsScannedWholeOnce) {
  // Every cell of every row is in reach, so each row's scan ends right before the next
  // row's marks; odd counts put a row's last mark alone in its pair.
  const std::vector<TObjId> owners{0};
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{
           {3, 3}, {30, 4}, {31, 5}, {5, 28}, {29, 29}, {30, 30}, {2, 31}})
    AddMark(x, y);
  fast().StepBegins(world.Objects(), TRect{0, 0, 40, 40});
  const TMarkIndex& index = fast().Index();
  std::vector<uint32_t> got;
  index.CollectMarks({20, 20, 900, 0, false, true, true}, got);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  fast().StepEnds();
}

TEST_F(MarkIndexTest, ABodyIsFoundOnlyWhereItIsNow) {
  // One ant moves during a pass into a cell no body held, then leaves the world; at the
  // next pass another ant stands where it had moved to, and collides with nothing.
  TAnt* mover = AddAnt(100, 100);
  TAnt* probe = AddAnt(700, 500);
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  mover->FX = 400;
  fast().Stepped(0);
  EXPECT_EQ(fast().Bodies().FirstCollider(*probe), nullptr);
  fast().StepEnds();
  world.Objects().RemoveIds({mover->FId});
  probe->FX = 401;
  probe->FY = 100;
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  EXPECT_EQ(fast().Bodies().FirstCollider(*probe), nullptr);
  fast().StepEnds();
}

TEST_F(MarkIndexTest, AWorldRestoredAmongTheOldIdentitiesSensesAsAScan) {
  // The ants of identities 1 and 3 sense a pass; the world is then restored in place with
  // ants 1, 2 and 3 among marks, so that a new identity comes among the old ones.
  for (const double x : {100.0, 300.0, 500.0}) AddAnt(x, 100);
  world.Objects().RemoveIds({2});
  for (int i = 0; i < 40; ++i) AddMark(90 + i * 10, 110);
  const auto senseAll = [&] {
    fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
    TLiteralSenses scan(world.Objects());
    for (size_t i = 0; i < world.Objects().Count(); ++i) {
      if (world.Objects().KindAt(i) != TObjKind::okMobile) continue;
      const auto& ant = *static_cast<TAnt*>(world.Objects()[i]);
      fast().Stepping(i);
      std::vector<TPheromone*> got, want;
      fast().MarksInRange(ant, false, &got);
      scan.MarksInRange(ant, false, &want);
      EXPECT_EQ(got, want) << "ant " << ant.FId;
      EXPECT_FALSE(got.empty());
      fast().Stepped(i);
    }
    fast().StepEnds();
  };
  senseAll();
  std::vector<std::unique_ptr<TSimObject>> restored;
  for (const TObjId id : {TObjId{1}, TObjId{2}, TObjId{3}}) {
    auto ant = std::make_unique<TAnt>(world.Objects());
    ant->FId = id;
    ant->FX = 150.0 * static_cast<double>(id);
    ant->FY = 100;
    ant->SetParams(BuiltInAntParams());
    ant->SetState(asRegular);
    ant->Activate();
    restored.push_back(std::move(ant));
  }
  for (TObjId id = 4; id < 44; ++id) {
    auto p = std::make_unique<TPheromone>(static_cast<int32_t>(id) * 10, 110, &world.Objects(), 20);
    p->FId = id;
    restored.push_back(std::move(p));
  }
  world.Objects().Restore(std::move(restored), 43);
  senseAll();
  senseAll();
}

TEST_F(MarkIndexTest, ABodyWhoseStepWasCutShortIsFoundWhereItIsAtTheNextPass) {
  // A step that ends without telling the senses (an exception) may have moved its body:
  // the next pass finds it where it is, not where the grid last knew it.
  TAnt* mover = AddAnt(100, 100);
  TAnt* probe = AddAnt(400, 100);
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  fast().Stepping(0);
  mover->FX = 396;
  fast().StepEnds();
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  EXPECT_EQ(fast().Bodies().FirstCollider(*probe), mover);
  fast().StepEnds();
}

TEST_F(MarkIndexTest, ABodyThatStraysWithinTheSlackIsFoundFromWhereItWasFiled) {
  // Two ants in a wide box: cells of 256 pixels. The mover is filed left of the edge at
  // x = 256 and steps under a pixel across it, into touching distance (9) of the probe,
  // whose own reach (9 and a little) ends right of the edge.
  TAnt* mover = AddAnt(255.9, 300);
  TAnt* probe = AddAnt(265.5, 300);
  fast().StepBegins(world.Objects(), TRect{0, 0, 800, 600});
  EXPECT_EQ(fast().Bodies().FirstCollider(*probe), nullptr);
  mover->FX = 256.8;
  fast().Stepped(0);
  EXPECT_EQ(fast().Bodies().FirstCollider(*probe), mover);
  fast().StepEnds();
}

// A crowd on a small grid of near misses: pairs at, just inside and just outside the
// collision distance, across cell edges. During each pass every ant moves once, in list
// order, by steps within the slack, just beyond it and far, and after each move every
// ant's first collider must be the scan's. The crowd stands in the box, beyond its left
// wall (where the cells go on unclamped), or across that wall.
class BodyGridCollisions : public MarkIndexTest, public testing::WithParamInterface<double> {};

TEST_P(BodyGridCollisions, AnswersAsAScanWhileBodiesMove) {
  const double left = GetParam();
  std::vector<TAnt*> ants;
  for (int k = 0; k < 60; ++k) {
    const double x = left + 17 + (k % 10) * 8.9995 + (k % 3) * 0.0005;
    const double y = 20 + (k / 10) * 9.0005;
    ants.push_back(AddAnt(x, y));
  }
  TLiteralSenses scan(world.Objects());
  const double steps[] = {0.0, 0.4, -1.0, 1.0000001, 0.999, -2.5, 7.0, 31.0, -0.83};
  size_t collisions = 0, compared = 0;
  for (int pass = 0; pass < 6; ++pass) {
    fast().StepBegins(world.Objects(), TRect{0, 0, 200, 150});
    for (size_t i = 0; i < ants.size(); ++i) {
      TAnt* ant = ants[i];
      ant->FX = std::clamp(ant->FX + steps[(i + pass) % 9], left + 3.0, left + 196.0);
      ant->FY = std::clamp(ant->FY + steps[(i * 7 + pass) % 9], 3.0, 146.0);
      fast().Stepped(i);
      for (TAnt* probe : ants) {
        TSimObject* want = scan.FirstCollider(*probe);
        ASSERT_EQ(fast().Bodies().FirstCollider(*probe), want)
            << "pass " << pass << ", after ant " << i << " moved";
        collisions += want ? 1 : 0;
        ++compared;
      }
    }
    fast().StepEnds();
  }
  EXPECT_GT(collisions, compared / 10);  // the crowd really collides
  EXPECT_LT(collisions, compared);       // and not always
}

INSTANTIATE_TEST_SUITE_P(InsideBeyondAndAcrossTheWall, BodyGridCollisions,
                         testing::Values(0.0, -400.0, -100.0));

// The accelerator's sensing test re-derives the rule of TAnt::SensesMark: for every kind
// of ant, parameter and mark, at and around the radius, the two must agree.
TEST_F(MarkIndexTest, TheQueryOfAnAntKeepsWhatTheAntSenses) {
  std::vector<TPheromone*> marks;
  TAnt* owner = AddAnt(400, 300);
  for (const double dx : {0.0, 44.0, 45.0, 46.0, 89.0, 90.0, 91.0}) {
    for (const TObjId by : {TObjId{0}, owner->FId}) {
      marks.push_back(AddMark(static_cast<int32_t>(400 + dx), 300, by));
      marks.push_back(AddMark(400, static_cast<int32_t>(300 - dx), by));
      marks.back()->Reinforce();
    }
  }
  size_t sensed = 0, checked = 0;
  for (const TAntState state : {asRegular, asSearching, TAntState(asRegular | asFollowing),
                                TAntState(asSearching | asFollowing), asDestroying}) {
    for (int flags = 0; flags < 4; ++flags) {
      owner->SetState(state);
      owner->FFollowsPher = (flags & 1) != 0;
      owner->FFollowsRPher = (flags & 2) != 0;
      for (const double x : {400.0, 400.5, 399.25}) {
        owner->FX = x;
        for (const bool onlyReinforced : {false, true}) {
          const TMarkIndex::TMarkQuery q = TFastSenses::QueryOf(*owner, onlyReinforced);
          for (const TPheromone* p : marks) {
            const TMarkIndex::TMark m{p->FX, p->FY, p->FExpires,
                                      p->FCreated + static_cast<uint32_t>(p->FDuration) * 1000u};
            const bool want = owner->SensesMark(*p, onlyReinforced);
            ASSERT_EQ(TMarkIndex::Keeps(q, m, p->FOwner), want)
                << "state " << int{state} << ", flags " << flags << ", mark at " << p->FX << ", "
                << p->FY;
            sensed += want ? 1 : 0;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(sensed, checked / 10);  // the cases really sense marks
}
