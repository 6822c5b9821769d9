#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

/// A video file written frame by frame through FFmpeg's libraries: H.264 in MP4 or VP9 in
/// WebM, by the file's ending, at a fixed frame rate. Frames are pictures of one size
/// (an odd width or height is padded by one pixel of the last row or column, as the
/// codecs need even sizes).
class TVideoWriter {
 public:
  /// Opens `path` for frames of width x height at `fps`; throws TVideoError.
  TVideoWriter(const std::string& path, int width, int height, int fps);
  ~TVideoWriter();
  TVideoWriter(const TVideoWriter&) = delete;
  TVideoWriter& operator=(const TVideoWriter&) = delete;

  /// Encodes one frame; throws TVideoError.
  void Add(const QImage& frame);
  /// Flushes the encoder and writes the file's end; throws TVideoError. Without it the
  /// file is removed: a video cut short is no video.
  void Finish();
  int64_t Frames() const { return frames_; }

 private:
  struct TState;
  void encode(bool flush);
  std::unique_ptr<TState> s_;
  std::string path_;
  QImage staging_;  ///< the frame as the converter reads it
  int64_t frames_ = 0;
  bool finished_ = false;
};

/// A video that cannot be written: names the file and the reason.
class TVideoError : public std::runtime_error {
 public:
  TVideoError(const std::string& path, const std::string& what)
      : std::runtime_error(path + ": " + what) {}
};
