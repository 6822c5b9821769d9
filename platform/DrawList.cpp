#include "platform/DrawList.h"

#include <utility>

void TDrawList::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  ops_.push_back(op(TKind::Rectangle, X1, Y1, X2, Y2));
}

void TDrawList::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  ops_.push_back(op(TKind::Ellipse, X1, Y1, X2, Y2));
}

void TDrawList::LineTo(int32_t X, int32_t Y) {
  ops_.push_back(op(TKind::Line, PenPos.X, PenPos.Y, X, Y));
  PenPos = {X, Y};
}

void TDrawList::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                    int32_t X4, int32_t Y4) {
  TOp o = op(TKind::Arc, X1, Y1, X2, Y2);
  o.more = static_cast<uint32_t>(extra_.size());
  extra_.insert(extra_.end(), {X3, Y3, X4, Y4});
  ops_.push_back(o);
}

void TDrawList::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  if (textCount_ == texts_.size()) texts_.emplace_back();
  texts_[textCount_] = Text;
  TOp o = op(TKind::Text, X, Y, static_cast<int32_t>(textCount_), 0);
  ++textCount_;
  o.pen = Font.Color;
  o.font = fontIndex();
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
  ops_.swap(other.ops_);
  texts_.swap(other.texts_);
  std::swap(textCount_, other.textCount_);
  extra_.swap(other.extra_);
  pictures_.swap(other.pictures_);
  fonts_.swap(other.fonts_);
  std::swap(lastFont_, other.lastFont_);
}

void TDrawList::Replay(TCanvas& target) const {
  uint32_t font = UINT32_MAX;
  for (const TOp& o : ops_) {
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
        if (o.font != font) {
          font = o.font;
          target.Font.Name = fonts_[o.font].Name;
          target.Font.Size = fonts_[o.font].Size;
        }
        target.Font.Color = o.pen;
        target.TextOut(o.c[0], o.c[1], texts_[static_cast<size_t>(o.c[2])]);
        break;
      case TKind::Picture:
        target.Draw(o.c[0], o.c[1], pictures_[o.more]);
        break;
    }
  }
}
