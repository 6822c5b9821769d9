#pragma once

#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "platform/DrawSurface.h"

/// One canvas call with the state it was made in.
struct TCanvasCall {
  std::string op;  // "Rectangle", "Ellipse", "MoveTo", "LineTo", "Arc", "TextOut", "Draw"
  std::vector<int32_t> args;
  std::string text;
  TPen pen;
  TBrush brush;
  TFont font;
};

/// A canvas that records every call, for asserting on what the core draws.
class TRecordingCanvas : public TCanvas {
 public:
  std::vector<TCanvasCall> calls;

  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override {
    add("Rectangle", {X1, Y1, X2, Y2});
  }
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override {
    add("Ellipse", {X1, Y1, X2, Y2});
  }
  void MoveTo(int32_t X, int32_t Y) override {
    TCanvas::MoveTo(X, Y);
    add("MoveTo", {X, Y});
  }
  void LineTo(int32_t X, int32_t Y) override {
    PenPos = {X, Y};
    add("LineTo", {X, Y});
  }
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
           int32_t Y4) override {
    add("Arc", {X1, Y1, X2, Y2, X3, Y3, X4, Y4});
  }
  void TextOut(int32_t X, int32_t Y, const std::string& Text) override {
    add("TextOut", {X, Y}, Text);
  }
  void Draw(int32_t X, int32_t Y, const TPicture& p) override {
    add("Draw", {X, Y, p.Width, p.Height});
  }

  /// The calls with this operation, in order.
  std::vector<TCanvasCall> Of(const std::string& op) const {
    std::vector<TCanvasCall> out;
    for (const auto& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  /// The first TextOut whose text is `text`, or null.
  const TCanvasCall* Text(const std::string& text) const {
    for (const auto& c : calls)
      if (c.op == "TextOut" && c.text == text) return &c;
    return nullptr;
  }

 private:
  void add(const char* op, std::vector<int32_t> args, std::string text = {}) {
    calls.push_back({op, std::move(args), std::move(text), Pen, Brush, Font});
  }
};

/// A surface that records fills, releases and flips around a recording canvas.
class TRecordingSurface : public TDrawSurface {
 public:
  TRecordingSurface(int32_t w, int32_t h) : w_(w), h_(h) {}
  int32_t Width() const override { return w_; }
  int32_t Height() const override { return h_; }
  bool CanDraw() const override { return true; }
  void Fill(uint32_t raw) override {
    fills.push_back(raw);
    events.push_back("Fill");
  }
  TCanvas& Canvas() override { return canvas; }
  void ReleaseCanvas() override { events.push_back("Release"); }
  void Flip() override { events.push_back("Flip"); }

  TRecordingCanvas canvas;
  std::vector<uint32_t> fills;
  std::vector<std::string> events;

 private:
  int32_t w_;
  int32_t h_;
};
