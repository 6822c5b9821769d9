/*
 * Writes videos from a scenario and from a live window, then reads them back through FFmpeg to
 * check size, rate, frame count and pictures. probe() decodes a file into memory, drawn() runs the
 * same scenario on a back surface with no video involved, and difference() says how far two
 * pictures lie apart, since a lossy codec rules out an exact match. Frames run by hand take their
 * time from a manual clock, so the expected counts are exact.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QTest>

#include "app/FormMain.h"
#include "app/VideoRender.h"
#include "app/VideoWriter.h"
#include "platform/Clock.h"
#include "platform/qt/BackSurface.h"
#include "runner/Runner.h"
#include "support/TempDir.h"
#include "world/World.h"

namespace {

const char* const kScenario =
    R"({"width": 300, "height": 200, "frames": 60, "parameters": {"display": false},
    "commands": [{"frame": 0, "do": "release_searching", "count": "12"}]})";

/// What FFmpeg reads back of a video: its size, rate, and every frame as a picture.
struct TProbe {
  int width = 0, height = 0;
  AVRational rate{0, 1};
  std::vector<QImage> frames;
};

// A file that cannot be opened gives the empty TProbe, 0 by 0 with no frames, so the callers'
// checks on size and count report it.
TProbe probe(const std::string& path) {
  TProbe p;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return p;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, stream->codecpar);
  avcodec_open2(decoder, codec, nullptr);
  p.width = stream->codecpar->width;
  p.height = stream->codecpar->height;
  p.rate = stream->avg_frame_rate;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* toRgb = nullptr;
  // One packet may yield no frame or several, so frames are taken until the decoder wants more
  // input or reports its end; both give a non-zero result and end the loop.
  auto take = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      // A spare row: the converter's vector loops may write a little past a row's end.
      QImage image(frame->width, frame->height + 1, QImage::Format_RGB32);
      // BGRA bytes are how a little-endian machine lays out Format_RGB32. The context is reused
      // while size and format stay the same.
      toRgb = sws_getCachedContext(
          toRgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
      uint8_t* planes[1] = {image.bits()};
      const int strides[1] = {static_cast<int>(image.bytesPerLine())};
      sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
      // The copy drops the spare row and owns its pixels.
      p.frames.push_back(image.copy(0, 0, frame->width, frame->height));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    take();
  }
  // A null packet tells the decoder that the input has ended, so it hands out the frames it still
  // holds back; without it the count could fall short.
  avcodec_send_packet(decoder, nullptr);
  take();
  sws_freeContext(toRgb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return p;
}

/// The mean difference of two pictures' colour channels, 0 to 255.
double difference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  // If a tenth of the pixels differ by 30 in each channel, the result is 3.0. Both pictures must
  // have the same non-zero size, as the loops and the divisor use only the first one's.
  return sum / (3.0 * a.width() * a.height());
}

/// The pictures the window's drawing gives after frames 1 and 60.
std::vector<QImage> drawn(const TScenario& s) {
  TManualClock clock(s.clock);
  TWorld world;
  TScenarioPlayer player(s, world);
  player.Start();
  TBackSurface surface;
  surface.Resize(s.width, s.height);
  std::vector<QImage> out;
  for (int64_t k = 0; k < s.frames; ++k) {
    // Commands run while the clock still shows the time before this frame; only then does it move
    // on to the time after k + 1 frames.
    player.RunCommands();
    clock.Set(player.ClockAfter(k + 1));
    world.RunFrame(surface, s.frameRate);
    player.FrameDone();
    if (k == 0 || k + 1 == s.frames)
      out.push_back(surface.Image().convertToFormat(QImage::Format_RGB32));
  }
  return out;
}

}  // namespace

TEST(Video, AScenarioRendersToAVideoFFmpegReadsBackFrameForFrameAsTheWindowDrawsIt) {
  TTempDir dir;
  const TScenario s = ParseScenario(kScenario, "v.json", ".");
  const std::vector<QImage> window = drawn(s);
  ASSERT_EQ(window.size(), 2u);
  // At 300 by 200 there are 180000 channel values, so 0.05 asks for a summed difference above
  // 9000. Without movement the comparisons below could not tell the first picture from the last.
  ASSERT_GT(difference(window[0], window[1]), 0.05);  // the ants moved
  for (const char* name : {"v.mp4", "v.webm"}) {
    SCOPED_TRACE(name);
    TVideoOptions o;
    o.path = dir.File(name);
    o.fps = 60;
    o.every = 1;
    const TVideoResult r = RenderScenarioVideo(s, o);
    EXPECT_EQ(r.encoded, 60);
    const TProbe p = probe(o.path);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 200);
    EXPECT_EQ(p.rate.num, 60);
    EXPECT_EQ(p.rate.den, 1);
    ASSERT_EQ(p.frames.size(), 60u);
    // Lossy, but each frame is far nearer its own picture than the other one.
    for (const auto& [frame, picture, other] : {std::tuple{0, 0, 1}, std::tuple{59, 1, 0}}) {
      const double own =
          difference(p.frames[static_cast<size_t>(frame)], window[static_cast<size_t>(picture)]);
      const double far =
          difference(p.frames[static_cast<size_t>(frame)], window[static_cast<size_t>(other)]);
      EXPECT_LT(own, 3.0) << "frame " << frame << ", the other picture: " << far;
      // The fixed limit alone could pass a wrong picture, as the two may differ by little more
      // than 0.05. This one scales: with far at 2.0, own must stay below 1.0.
      EXPECT_LT(own, far / 2) << "frame " << frame;
    }
  }
  // Every other frame, from 0.5 s on (frames 30, 32, ... 60): 16 at 30 a second.
  TVideoOptions half;
  half.path = dir.File("half.mp4");
  half.fps = 30;
  half.fromSeconds = 0.5;
  half.stamp = true;
  EXPECT_EQ(RenderScenarioVideo(s, half).encoded, 16);
  EXPECT_EQ(probe(half.path).frames.size(), 16u);
}

TEST(Video, AVideoThatCannotBeWrittenSaysWhyAndLeavesNoFile) {
  TTempDir dir;
  const TScenario s = ParseScenario(kScenario, "v.json", ".");
  for (const auto& [path, says] :
       {std::pair{dir.File("v.avi"), "is written as .mp4 (H.264) or .webm (VP9)"},
        {dir.File("none/v.mp4"), "cannot be written"}}) {
    TVideoOptions o;
    o.path = path;
    try {
      RenderScenarioVideo(s, o);
      ADD_FAILURE() << path;
    } catch (const TVideoError& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
      // Searching backwards from position 0 can match only at the start, so the message has to
      // begin with the path.
      EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << e.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("v.avi")));
}

TEST(Video, TheWindowRecordsEveryFrameItRunsAtAnySpeedAndEachStep) {
  TTempDir dir;
  const std::string path = dir.File("box.mp4");
  TManualClock real(1000);
  QSize box;
  {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    // With external pacing the frames come from the Tick() calls in refresh, not from real time,
    // so the total can be counted in advance.
    w.dxtTimer->SetExternalPacing(true);
    w.dxtTimer->SetRefreshRate(60);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Panel4->edtNAnts->setText(QStringLiteral("10"));
    QTest::mouseClick(w.btnSearching, Qt::LeftButton);
    w.StartVideo(QString::fromStdString(path));
    EXPECT_TRUE(w.actRecordVideo->isChecked());
    box = w.dxdAnts->BackSurface().size();
    uint32_t now = 1000;
    auto refresh = [&] {
      now += 16;
      real.Set(now);
      w.dxtTimer->Tick();
    };
    for (int i = 0; i < 10; ++i) refresh();  // 10 frames
    w.cbxSpeedUp->setCurrentIndex(2);        // 4x: 40 more, 30 of them unseen
    for (int i = 0; i < 10; ++i) refresh();
    QTest::keyClick(&w, Qt::Key_F8);
    QTest::keyClick(&w, Qt::Key_F10);        // a step: one more
    for (int i = 0; i < 10; ++i) refresh();  // paused: none
    // 10 at normal speed, 40 at 4x and 1 stepped make the 51 expected below.
    w.StopVideo();
    EXPECT_FALSE(w.RecordingVideo());
    EXPECT_NE(w.StatusBar1->currentMessage().indexOf(QStringLiteral("51 frames")), -1)
        << w.StatusBar1->currentMessage().toStdString();
  }
  const TProbe p = probe(path);
  // Adding 1 and clearing the lowest bit rounds odd sizes up: 301 gives 302, while 300 stays 300.
  EXPECT_EQ(p.width, (box.width() + 1) & ~1);  // the box, made even
  EXPECT_EQ(p.height, (box.height() + 1) & ~1);
  EXPECT_EQ(p.frames.size(), 51u);
}
