#pragma once

#include <cstdint>

#include "platform/Canvas.h"

/// What a frame needs of the drawing area: its size, whether it can draw now, a back
/// surface to fill and draw on, and the flip that makes it visible.
class TDrawSurface {
 public:
  virtual ~TDrawSurface() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual bool CanDraw() const = 0;
  /// Sets every back-surface pixel to a raw 32-bit XRGB value, no colour conversion.
  virtual void Fill(uint32_t rawValue) = 0;
  /// The one canvas of the back surface; its state survives releases and frames.
  virtual TCanvas& Canvas() = 0;
  virtual void ReleaseCanvas() = 0;
  virtual void Flip() = 0;
};

/// A surface of a given size that draws nothing but keeps canvas state, so that every
/// object's Draw still runs (spent pheromones still ask to be removed).
class TNullSurface : public TDrawSurface {
 public:
  TNullSurface(int32_t width, int32_t height) : width_(width), height_(height) {}
  void SetSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  bool CanDraw() const override { return true; }
  void Fill(uint32_t) override {}
  TCanvas& Canvas() override { return canvas_; }
  void ReleaseCanvas() override {}
  void Flip() override {}

 private:
  int32_t width_;
  int32_t height_;
  TNullCanvas canvas_;
};
