/*
 * Drawing calls are stored as fixed-size operations, with strings, arc points, pictures and fonts
 * kept in side vectors that the operations name by index. Replaying hands the operations in
 * recorded order to replayOne, which sets the target's state and paints. ReplayShown first scans
 * backwards through a hash table to drop those repeated later. It writes scratch members although
 * const, so one list must not run it twice at the same time.
 */
#include "platform/DrawList.h"

#include <algorithm>
#include <cstdint>
#include <utility>

void TDrawList::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  ops_.push_back(op(TKind::Rectangle, X1, Y1, X2, Y2));
}

void TDrawList::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  ops_.push_back(op(TKind::Ellipse, X1, Y1, X2, Y2));
}

void TDrawList::LineTo(int32_t X, int32_t Y) {
  // The segment starts at the old pen position, so it is recorded before PenPos moves to its end.
  ops_.push_back(op(TKind::Line, PenPos.X, PenPos.Y, X, Y));
  PenPos = {X, Y};
}

void TDrawList::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                    int32_t X4, int32_t Y4) {
  TOp o = op(TKind::Arc, X1, Y1, X2, Y2);
  // Taken before the insert, this is the index of the arc's first extra value: a third arc gets 8
  // and owns extra_[8] to extra_[11].
  o.more = static_cast<uint32_t>(extra_.size());
  extra_.insert(extra_.end(), {X3, Y3, X4, Y4});
  ops_.push_back(o);
}

void TDrawList::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  // After Clear, texts_ still holds old strings while textCount_ is 0, so the vector grows only
  // once a frame has more texts than it has strings.
  if (textCount_ == texts_.size()) texts_.emplace_back();
  texts_[textCount_] = Text;
  TOp o = op(TKind::Text, X, Y, static_cast<int32_t>(textCount_), 0);
  ++textCount_;
  // The colour travels in the operation, so texts differing only in colour share one entry in
  // fonts_.
  o.pen = Font.Color;
  o.more = fontIndex();
  ops_.push_back(o);
}

void TDrawList::Draw(int32_t X, int32_t Y, const TPicture& Picture) {
  TOp o = op(TKind::Picture, X, Y, 0, 0);
  o.more = static_cast<uint32_t>(pictures_.size());
  pictures_.push_back(Picture);
  ops_.push_back(o);
}

uint32_t TDrawList::fontIndex() {
  auto same = [this](const TFont& f) { return f.Size == Font.Size && f.Name == Font.Name; };
  // Clear leaves lastFont_ as it was, so the range is checked before the last font is tried.
  if (lastFont_ < fonts_.size() && same(fonts_[lastFont_])) return lastFont_;
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (same(fonts_[i])) return lastFont_ = static_cast<uint32_t>(i);
  }
  fonts_.push_back(Font);
  return lastFont_ = static_cast<uint32_t>(fonts_.size() - 1);
}

void TDrawList::Clear() {
  ops_.clear();
  textCount_ = 0;
  extra_.clear();
  pictures_.clear();
  fonts_.clear();
}

void TDrawList::SwapPrimitives(TDrawList& other) {
  // Operations refer to the side vectors by index, so all of these must change hands together. The
  // scratch vectors stay, as ReplayShown refills them on each call.
  ops_.swap(other.ops_);
  texts_.swap(other.texts_);
  std::swap(textCount_, other.textCount_);
  extra_.swap(other.extra_);
  pictures_.swap(other.pictures_);
  fonts_.swap(other.fonts_);
  std::swap(lastFont_, other.lastFont_);
}

void TDrawList::Replay(TCanvas& target) const {
  // No recorded font has this index, so the first text sets the target's font name and size.
  uint32_t font = UINT32_MAX;
  for (const TOp& o : ops_) replayOne(o, target, font);
}

namespace {
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}
}  // namespace

// Of where a primitive paints only; sameOp tells the rest (pen, brush and font), which
// primitives at one place seldom differ in.
uint64_t TDrawList::hashOf(const TOp& o) const {
  // Going through uint32_t keeps a negative coordinate from spreading its sign into the other
  // half: -1 and 2 pack to 0x2FFFFFFFF.
  uint64_t h = mix(static_cast<uint64_t>(o.kind),
                   static_cast<uint32_t>(o.c[0]) | uint64_t{static_cast<uint32_t>(o.c[1])} << 32);
  if (o.kind == TKind::Text) {
    // The characters are hashed, not the index, because equal texts recorded twice have different
    // indices.
    for (const char ch : texts_[static_cast<size_t>(o.c[2])]) h = mix(h, static_cast<uint8_t>(ch));
    return h;
  }
  h = mix(h, static_cast<uint32_t>(o.c[2]) | uint64_t{static_cast<uint32_t>(o.c[3])} << 32);
  if (o.kind == TKind::Arc) {
    for (int k = 0; k < 4; ++k) h = mix(h, static_cast<uint32_t>(extra_[o.more + k]));
  }
  return h;
}

bool TDrawList::sameOp(const TOp& a, const TOp& b) const {
  if (a.kind != b.kind || a.penStyle != b.penStyle || a.brushStyle != b.brushStyle ||
      a.pen != b.pen || a.brush != b.brush || a.c[0] != b.c[0] || a.c[1] != b.c[1])
    return false;
  switch (a.kind) {
    case TKind::Text:
      // Equal indices mean equal fonts, since fontIndex keeps one entry for each name and size.
      return a.more == b.more &&
             texts_[static_cast<size_t>(a.c[2])] == texts_[static_cast<size_t>(b.c[2])];
    case TKind::Arc:
      return a.c[2] == b.c[2] && a.c[3] == b.c[3] &&
             std::equal(extra_.begin() + a.more, extra_.begin() + a.more + 4,
                        extra_.begin() + b.more);
    case TKind::Picture:
      return false;
    default:
      return a.c[2] == b.c[2] && a.c[3] == b.c[3];
  }
}

void TDrawList::ReplayShown(TCanvas& target) const {
  const size_t n = ops_.size();
  if (n >= UINT32_MAX) return Replay(target);  // the table keeps an index in 32 bits
  // A power of two lets a mask wrap the index, and at least n + n / 2 places leave empty ones to
  // end each probe: 100 primitives need 150 and get 256.
  size_t places = 16;
  while (places < n + n / 2) places *= 2;
  seen_.assign(places, 0);
  hashes_.resize(n);
  for (size_t i = 0; i < n; ++i) hashes_[i] = hashOf(ops_[i]);
  shown_.clear();
  const uint64_t mask = places - 1;
  constexpr uint64_t kTag = 0xFFFFFFFF00000000ull;
  // A frame's table is larger than the processor's cache: the places a few primitives
  // ahead are fetched early, and then the primitive their entries name.
  constexpr size_t kAhead = 16;
  // From the last primitive back: one already met is painted again after this one.
  for (size_t i = n; i-- > 0;) {
    if (i >= kAhead) __builtin_prefetch(&seen_[hashes_[i - kAhead] & mask]);
    // Half as far ahead, the entry itself is read to fetch the primitive it names; this is only a
    // hint and decides nothing.
    if (i >= kAhead / 2) {
      const uint64_t soon = seen_[hashes_[i - kAhead / 2] & mask];
      if (soon != 0) __builtin_prefetch(&ops_[(soon & 0xFFFFFFFFu) - 1]);
    }
    const TOp& o = ops_[i];
    const uint64_t h = hashes_[i];
    bool again = false;
    for (uint64_t at = h & mask;; at = (at + 1) & mask) {
      const uint64_t entry = seen_[at];
      if (entry == 0) {
        // Storing i + 1 keeps 0 free to mean an empty place, even for primitive 0.
        seen_[at] = (h & kTag) | (i + 1);
        break;
      }
      if ((entry & kTag) == (h & kTag) && sameOp(o, ops_[(entry & 0xFFFFFFFFu) - 1])) {
        again = true;
        break;
      }
    }
    // Indices are gathered in falling order, and the loop below reads them from the end to restore
    // painting order. For A, B, A this holds 2, 1 and paints B, then the last A.
    if (!again) shown_.push_back(static_cast<uint32_t>(i));
  }
  uint32_t font = UINT32_MAX;
  for (size_t k = shown_.size(); k-- > 0;) replayOne(ops_[shown_[k]], target, font);
}

void TDrawList::replayOne(const TOp& o, TCanvas& target, uint32_t& font) const {
  target.Pen.Style = static_cast<TPenStyle>(o.penStyle);
  target.Brush.Style = static_cast<TBrushStyle>(o.brushStyle);
  target.Brush.Color = o.brush;
  switch (o.kind) {
    case TKind::Rectangle:
      target.Pen.Color = o.pen;
      target.Rectangle(o.c[0], o.c[1], o.c[2], o.c[3]);
      break;
    case TKind::Ellipse:
      target.Pen.Color = o.pen;
      target.Ellipse(o.c[0], o.c[1], o.c[2], o.c[3]);
      break;
    case TKind::Line:
      target.Pen.Color = o.pen;
      target.MoveTo(o.c[0], o.c[1]);
      target.LineTo(o.c[2], o.c[3]);
      break;
    case TKind::Arc:
      target.Pen.Color = o.pen;
      target.Arc(o.c[0], o.c[1], o.c[2], o.c[3], extra_[o.more], extra_[o.more + 1],
                 extra_[o.more + 2], extra_[o.more + 3]);
      break;
    case TKind::Text:
      // `font` carries the index last set on the target from call to call, so runs of texts in one
      // font set its name and size once.
      if (o.more != font) {
        font = o.more;
        target.Font.Name = fonts_[o.more].Name;
        target.Font.Size = fonts_[o.more].Size;
      }
      target.Font.Color = o.pen;
      target.TextOut(o.c[0], o.c[1], texts_[static_cast<size_t>(o.c[2])]);
      break;
    case TKind::Picture:
      target.Draw(o.c[0], o.c[1], pictures_[o.more]);
      break;
  }
}
