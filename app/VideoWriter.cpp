/*
 * Turns equally sized pictures into an H.264 or VP9 file through FFmpeg. The constructor sets up
 * container, encoder, output file and colour converter in that order. Each Add pads and converts
 * one picture, sends it to the encoder and moves the packets that are ready into the container.
 * Finish drains the encoder and closes the file; a writer destroyed before Finish succeeds deletes
 * its file. The FFmpeg objects live in one state struct that the methods share.
 */
#include "app/VideoWriter.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

std::string reason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The length test comes first because the unsigned subtraction would wrap on a short string. Case
// counts: "clip.MP4" does not end with ".mp4".
bool endsWith(const std::string& s, const char* end) {
  const std::string e(end);
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

}  // namespace

// Owns the FFmpeg objects. Each pointer starts as null and the free calls accept null, so a
// constructor that throws halfway still releases what it had made. The stream belongs to the
// format context and is freed with it.
struct TVideoWriter::TState {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scale = nullptr;
  int width = 0, height = 0;  // the pictures'
  bool opened = false;        // the file itself
  ~TState() {
    sws_freeContext(scale);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      // The I/O handle hangs on the format context, so it is closed before the context is freed.
      if (opened) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

TVideoWriter::TVideoWriter(const std::string& path, int width, int height, int fps)
    : s_(std::make_unique<TState>()), path_(path) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are no message for the user
  const bool webm = endsWith(path, ".webm");
  if (!webm && !endsWith(path, ".mp4"))
    throw TVideoError(path, "a video is written as .mp4 (H.264) or .webm (VP9)");
  if (width < 2 || height < 2 || fps < 1 || fps > 1000)
    throw TVideoError(path,
                      "needs a picture of at least 2 x 2 pixels and 1 to 1000 frames a second");
  s_->width = width;
  s_->height = height;
  int err =
      avformat_alloc_output_context2(&s_->format, nullptr, webm ? "webm" : "mp4", path.c_str());
  if (err < 0 || !s_->format) throw TVideoError(path, "cannot make the container: " + reason(err));
  // The named encoders are preferred because the private options below are theirs. Another encoder
  // for the same format is the fallback; the option calls' results are not checked, so an option
  // it lacks is passed over.
  const AVCodec* codec = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
  if (!codec) codec = avcodec_find_encoder(webm ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264);
  if (!codec)
    throw TVideoError(path,
                      std::string("this FFmpeg has no ") + (webm ? "VP9" : "H.264") + " encoder");
  s_->stream = avformat_new_stream(s_->format, nullptr);
  s_->codec = avcodec_alloc_context3(codec);
  if (!s_->stream || !s_->codec) throw TVideoError(path, "out of memory");
  // The codecs take even sizes: an odd last row or column is repeated.
  s_->codec->width = (width + 1) & ~1;
  // Rounds up to even: 101 becomes 102, 100 stays 100. YUV 4:2:0 stores one colour sample for each
  // 2 x 2 pixels.
  s_->codec->height = (height + 1) & ~1;
  s_->codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, so a plain frame counter can serve as the timestamp.
  s_->codec->time_base = AVRational{1, fps};
  s_->codec->framerate = AVRational{fps, 1};
  // At most two seconds between key frames, 60 frames at 30 fps, which bounds how far a player
  // must decode after a seek.
  s_->codec->gop_size = fps * 2;
  s_->codec->thread_count = 0;  // as many as the machine has
  // Such containers keep the codec's headers once in the file instead of in the stream. The flag
  // has to be set before the encoder is opened.
  if (s_->format->oformat->flags & AVFMT_GLOBALHEADER)
    s_->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Sharp enough for marks a few pixels wide, quick enough to keep up with the frames.
  if (webm) {
    av_opt_set(s_->codec->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(s_->codec->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(s_->codec->priv_data, "crf", 24, 0);
    av_opt_set_int(s_->codec->priv_data, "row-mt", 1, 0);
    av_opt_set_int(s_->codec->priv_data, "tile-columns", 2, 0);
    // With libvpx, crf means constant quality only when the bit rate is 0.
    s_->codec->bit_rate = 0;
  } else {
    av_opt_set(s_->codec->priv_data, "preset", "veryfast", 0);
    av_opt_set(s_->codec->priv_data, "crf", "16", 0);
  }
  err = avcodec_open2(s_->codec, codec, nullptr);
  if (err < 0) throw TVideoError(path, "cannot open the encoder: " + reason(err));
  // Copied after the encoder is opened, since opening fills in the headers that the container
  // needs.
  err = avcodec_parameters_from_context(s_->stream->codecpar, s_->codec);
  if (err < 0) throw TVideoError(path, reason(err));
  // Only a wish: avformat_write_header may choose another time base, which is why encode rescales
  // the timestamps.
  s_->stream->time_base = s_->codec->time_base;
  s_->stream->avg_frame_rate = AVRational{fps, 1};
  // The path is first touched here, so a failure in the steps above leaves an existing file as it
  // was.
  err = avio_open(&s_->format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (err < 0) throw TVideoError(path, "cannot be written: " + reason(err));
  s_->opened = true;
  err = avformat_write_header(s_->format, nullptr);
  if (err < 0) throw TVideoError(path, "cannot be written: " + reason(err));
  s_->frame = av_frame_alloc();
  s_->packet = av_packet_alloc();
  if (!s_->frame || !s_->packet) throw TVideoError(path, "out of memory");
  s_->frame->format = s_->codec->pix_fmt;
  s_->frame->width = s_->codec->width;
  s_->frame->height = s_->codec->height;
  // The buffer's size follows from the format, width and height, so these are set first.
  err = av_frame_get_buffer(s_->frame, 0);
  if (err < 0) throw TVideoError(path, reason(err));
  s_->scale =
      sws_getContext(s_->codec->width, s_->codec->height, AV_PIX_FMT_BGRA, s_->codec->width,
                     s_->codec->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  if (!s_->scale) throw TVideoError(path, "cannot convert the pictures");
}

// The state goes first, which closes the file before it is removed.
TVideoWriter::~TVideoWriter() {
  if (!finished_) {
    s_.reset();
    std::remove(path_.c_str());
  }
}

void TVideoWriter::Add(const QImage& picture) {
  if (picture.width() != s_->width || picture.height() != s_->height)
    throw TVideoError(path_, "a frame of another size than the video's");
  // Even-sized, with the last row and column repeated where needed, in the byte order
  // the converter reads (QImage's 32-bit formats are BGRA in memory on little endian),
  // and a spare row: the converter's vector loops may read a little past a row's end.
  const QImage source = picture.convertToFormat(QImage::Format_RGB32);
  const int w = s_->codec->width, h = s_->codec->height;
  // The encoder's size is fixed, so the image is allocated at the first frame and then reused.
  if (staging_.width() != w || staging_.height() != h + 1)
    staging_ = QImage(w, h + 1, QImage::Format_RGB32);
  // For a picture 5 rows high, h is 6 and y runs from 0 to 6: rows 5 and 6 both repeat row 4.
  for (int y = 0; y <= h; ++y) {
    const auto* from =
        reinterpret_cast<const QRgb*>(source.constScanLine(std::min(y, source.height() - 1)));
    auto* to = reinterpret_cast<QRgb*>(staging_.scanLine(y));
    std::copy(from, from + source.width(), to);
    for (int x = source.width(); x < w; ++x) to[x] = from[source.width() - 1];
  }
  // The encoder may still hold the buffer of an earlier frame. This call then gives the frame a
  // new one, so the conversion below cannot overwrite a picture not yet encoded.
  int err = av_frame_make_writable(s_->frame);
  if (err < 0) throw TVideoError(path_, reason(err));
  const uint8_t* planes[1] = {staging_.constBits()};
  const int strides[1] = {static_cast<int>(staging_.bytesPerLine())};
  // Only h rows are converted; the spare one never reaches the video.
  sws_scale(s_->scale, planes, strides, 0, h, s_->frame->data, s_->frame->linesize);
  s_->frame->pts = frames_++;
  err = avcodec_send_frame(s_->codec, s_->frame);
  if (err < 0) throw TVideoError(path_, "cannot encode: " + reason(err));
  // Emptying the encoder after each frame keeps it ready to accept the next one.
  encode(false);
}

// Moves packets from the encoder to the file until none is ready. One frame may yield no packet or
// several, as encoders hold frames back. The end of the stream is a normal outcome only when
// flushing; otherwise it is thrown as an error.
void TVideoWriter::encode(bool flush) {
  for (;;) {
    const int err = avcodec_receive_packet(s_->codec, s_->packet);
    if (err == AVERROR(EAGAIN) || (flush && err == AVERROR_EOF)) return;
    if (err < 0) throw TVideoError(path_, "cannot encode: " + reason(err));
    // At 30 fps, timestamp 3 is 0.1 s; in a stream counting 1/15360 s it becomes 1536.
    av_packet_rescale_ts(s_->packet, s_->codec->time_base, s_->stream->time_base);
    s_->packet->stream_index = s_->stream->index;
    // The call takes over the packet's data and leaves the packet blank, so the next round can
    // reuse it without an unref.
    const int written = av_interleaved_write_frame(s_->format, s_->packet);
    if (written < 0) throw TVideoError(path_, "cannot be written: " + reason(written));
  }
}

void TVideoWriter::Finish() {
  // A null frame tells the encoder that the input has ended; after it no more pictures can be
  // added.
  int err = avcodec_send_frame(s_->codec, nullptr);
  if (err < 0) throw TVideoError(path_, "cannot encode: " + reason(err));
  encode(true);
  err = av_write_trailer(s_->format);
  if (err < 0) throw TVideoError(path_, "cannot be written: " + reason(err));
  // Closing flushes buffered bytes, so a write error may show up only here. The flag is cleared
  // before the check because the handle is gone either way.
  err = avio_closep(&s_->format->pb);
  s_->opened = false;
  if (err < 0) throw TVideoError(path_, "cannot be written: " + reason(err));
  finished_ = true;
}
