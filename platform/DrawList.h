#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Canvas.h"

/// A canvas that paints nothing but records each primitive with the pen, brush and font it
/// found, so that another canvas can paint the same frame later, on another thread. What a
/// frame drew is then a copy of the world's picture, and the world may change meanwhile.
///
/// Like every canvas, its state persists between frames; Clear forgets only the
/// primitives.
class TDrawList : public TCanvas {
 public:
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void LineTo(int32_t X, int32_t Y) override;
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
           int32_t Y4) override;
  void TextOut(int32_t X, int32_t Y, const std::string& Text) override;
  void Draw(int32_t X, int32_t Y, const TPicture& Picture) override;

  /// Paints every recorded primitive on `target`, in order, each with its own state. The
  /// target's pen, brush and font are left as the last primitive set them.
  void Replay(TCanvas& target) const;
  /// As Replay, leaving out each primitive that an identical one (same kind, place, pen,
  /// brush, font and text) paints again later: on a target that paints a primitive's
  /// pixels whatever lies beneath them, as the window's canvas does, the later one leaves
  /// the very pixels the earlier would have. A crowd of ants standing alike on one spot
  /// then costs one ant. Pictures are always painted.
  void ReplayShown(TCanvas& target) const;
  /// Forgets the primitives, keeping their storage: a frame records tens of thousands.
  void Clear();
  /// Exchanges the recorded primitives with another list's; each keeps its own pen,
  /// brush, font and pen position.
  void SwapPrimitives(TDrawList& other);
  size_t Size() const { return ops_.size(); }
  bool Empty() const { return ops_.empty(); }

 private:
  enum class TKind : uint8_t { Rectangle, Ellipse, Line, Arc, Text, Picture };
  /// One primitive: what it is, where, and the state it uses, in 32 bytes (a frame of
  /// tens of thousands of ants records hundreds of thousands). A line keeps its start in
  /// c[0..1] and its end in c[2..3]; a text its place in c[0..1], its string's index in
  /// c[2] and its font's in `more`; an arc its last four coordinates in extra_ from index
  /// `more`.
  struct TOp {
    TKind kind;
    uint8_t penStyle;    // a TPenStyle
    uint8_t brushStyle;  // a TBrushStyle
    TColor pen;          // the font colour for a text
    TColor brush;
    int32_t c[4];
    uint32_t more;  // index into extra_ (arc), pictures_ (picture) or fonts_ (text)
  };
  static_assert(sizeof(TOp) == 32, "a recorded primitive fills half a cache line");
  TOp op(TKind kind, int32_t a, int32_t b, int32_t c, int32_t d) const {
    return {kind,
            static_cast<uint8_t>(Pen.Style),
            static_cast<uint8_t>(Brush.Style),
            Pen.Color,
            Brush.Color,
            {a, b, c, d},
            0};
  }
  uint32_t fontIndex();
  void replayOne(const TOp& o, TCanvas& target, uint32_t& font) const;
  uint64_t hashOf(const TOp& o) const;
  bool sameOp(const TOp& a, const TOp& b) const;

  std::vector<TOp> ops_;
  // Texts are assigned into kept strings, so that short labels reuse their storage.
  std::vector<std::string> texts_;
  size_t textCount_ = 0;
  std::vector<int32_t> extra_;
  std::vector<TPicture> pictures_;
  // The fonts of this frame's texts, by name and size; a frame uses two or three.
  std::vector<TFont> fonts_;
  uint32_t lastFont_ = 0;
  // ReplayShown's scratch, kept for the next frame: a table of the primitives met, from
  // the last one back (hash in the high half, index + 1 in the low), and what shows.
  mutable std::vector<uint64_t> seen_;
  mutable std::vector<uint64_t> hashes_;
  mutable std::vector<uint32_t> shown_;
};
