// The video module: frames decoded by FFmpeg's libraries in an engine process of its own, joined
// into an animated GIF (video_gif.h), loaded on first use.
#include "engine/direct/modules/video_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/readers/tool_readers.h"
#include "engine/services/engine_work.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/tool_runner.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"
#include "platform/isolated_process.h"
#include "settings/main_settings.h"

namespace pav {
namespace video_module {

namespace {

// Frames larger than this are refused before a byte is sent: GIF screens end at 65535, and a
// frame must stay a modest buffer.
constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxFramePixels = std::int64_t(1) << 26;
// A child still decoding after this long is ended (damaged data can make a decoder loop).
constexpr unsigned kChildSeconds = 1800;

// One frame on the pipe: its size, then height rows of width RGB triples. Width 0 ends the
// stream; `status` then says whether the video was read to its end.
struct FrameHead {
  std::int32_t width = 0, height = 0, status = 0;
};

struct FormatClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct GraphFree {
  void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The decoding side, run only in the decoder's process. Returns its exit code.
class FrameSender {
 public:
  FrameSender(int fd, std::string rate) : fd_(fd), rate_(std::move(rate)) {}

  int run(const std::string& source) {
    av_log_set_level(AV_LOG_QUIET);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "format_whitelist", kVideoDemuxers, 0);
    AVFormatContext* raw = nullptr;
    const std::string url = "file:" + std::filesystem::absolute(source).string();
    const int open = avformat_open_input(&raw, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (open < 0) return finish(2);
    fmt_.reset(raw);
    if (avformat_find_stream_info(fmt_.get(), nullptr) < 0) return finish(2);
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return finish(3);
    AVStream* st = fmt_->streams[stream_];
    dec_.reset(avcodec_alloc_context3(codec));
    if (!dec_ || avcodec_parameters_to_context(dec_.get(), st->codecpar) < 0) return finish(3);
    dec_->pkt_timebase = st->time_base;
    if (avcodec_open2(dec_.get(), codec, nullptr) < 0) return finish(3);
    if (dec_->width <= 0 || dec_->height <= 0 || dec_->width > kMaxSide || dec_->height > kMaxSide ||
        std::int64_t(dec_->width) * dec_->height > kMaxFramePixels)
      return finish(4);
    if (!build_graph(st)) return finish(5);

    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!pkt || !frame) return finish(6);
    bool more = true;
    while (more && sent_ < kMaxGifVideoFrames) {
      const int r = av_read_frame(fmt_.get(), pkt.get());
      if (r < 0) break;
      if (pkt->stream_index == stream_) {
        if (avcodec_send_packet(dec_.get(), pkt.get()) >= 0) more = drain_decoder(frame.get());
      }
      av_packet_unref(pkt.get());
    }
    if (more && sent_ < kMaxGifVideoFrames) {
      avcodec_send_packet(dec_.get(), nullptr);
      more = drain_decoder(frame.get());
      // The stream ends where its last frame's display time ends, so that the rate filter
      // gives the last frame its share of ticks.
      if (more && av_buffersrc_close(src_, end_pts_, AV_BUFFERSRC_FLAG_PUSH) >= 0) more = pull_frames();
    }
    if (failed_) return finish(7);
    return finish(0);
  }

 private:
  bool build_graph(AVStream* st) {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) return false;
    graph_->nb_threads = 1;
    const AVRational tb = st->time_base;
    AVRational sar = dec_->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    const std::string args = "video_size=" + std::to_string(dec_->width) + "x" + std::to_string(dec_->height) +
                             ":pix_fmt=" + std::to_string(int(dec_->pix_fmt)) + ":time_base=" + std::to_string(tb.num) +
                             "/" + std::to_string(tb.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
                             std::to_string(sar.den);
    if (avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                     graph_.get()) < 0)
      return false;
    if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_.get()) < 0)
      return false;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
      avfilter_inout_free(&outputs);
      avfilter_inout_free(&inputs);
      return false;
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // The rate was checked to be a plain decimal number; the fps filter picks, for every output
    // tick, the input frame nearest to it.
    const std::string chain = "fps=fps=" + rate_ + ",format=pix_fmts=rgb24";
    const int parsed = avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    return parsed >= 0 && avfilter_graph_config(graph_.get(), nullptr) >= 0;
  }

  // Decoded frames into the filter graph; false once enough frames were sent or the pipe broke.
  bool drain_decoder(AVFrame* frame) {
    for (;;) {
      const int r = avcodec_receive_frame(dec_.get(), frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return true;  // a damaged frame is left out; the stream goes on
      if (frame->width != dec_->width || frame->height != dec_->height) {
        av_frame_unref(frame);
        return false;  // a size change mid-stream ends the animation with the frames so far
      }
      frame->pts = frame->best_effort_timestamp;
      if (frame->pts != AV_NOPTS_VALUE) end_pts_ = std::max(end_pts_, frame->pts + std::max<std::int64_t>(frame->pkt_duration, 0));
      const int added = av_buffersrc_add_frame_flags(src_, frame, 0);
      av_frame_unref(frame);
      if (added < 0) return false;
      if (!pull_frames()) return false;
    }
  }

  bool pull_frames() {
    std::unique_ptr<AVFrame, FrameFree> out(av_frame_alloc());
    if (!out) return failed_ = true, false;
    for (;;) {
      const int r = av_buffersink_get_frame(sink_, out.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return failed_ = true, false;
      const bool ok = send(out.get());
      av_frame_unref(out.get());
      if (!ok) return false;
      if (sent_ >= kMaxGifVideoFrames) return false;
    }
  }

  bool send(const AVFrame* f) {
    const FrameHead head{f->width, f->height, 0};
    if (f->format != AV_PIX_FMT_RGB24 || f->width <= 0 || f->height <= 0 || f->width > kMaxSide ||
        f->height > kMaxSide)
      return failed_ = true, false;
    if (!platform::WriteFully(fd_, &head, sizeof head)) return failed_ = true, false;
    const std::size_t row = std::size_t(f->width) * 3;
    for (int y = 0; y < f->height; ++y)
      if (!platform::WriteFully(fd_, f->data[0] + std::ptrdiff_t(y) * f->linesize[0], row))
        return failed_ = true, false;
    ++sent_;
    return true;
  }

  int finish(int status) {
    const FrameHead end{0, 0, status};
    platform::WriteFully(fd_, &end, sizeof end);
    return status;
  }

  int fd_;
  std::string rate_;
  std::unique_ptr<AVFormatContext, FormatClose> fmt_;
  std::unique_ptr<AVCodecContext, CodecFree> dec_;
  std::unique_ptr<AVFilterGraph, GraphFree> graph_;
  AVFilterContext* src_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int stream_ = -1;
  std::int64_t end_pts_ = 0;
  int sent_ = 0;
  bool failed_ = false;
};

const char* child_failure(int status) {
  switch (status) {
    case 2: return "the video cannot be opened (no known video container)";
    case 3: return "the video has no video stream that can be decoded";
    case 4: return "the video's frames are too large";
    case 5: return "the frame rate filter cannot be set up";
    default: return "the video cannot be decoded";
  }
}

// Appends the frames of the pipe to one GIF file: the first one makes the file, the others are
// added at its end (the GIF writer keeps the file's end, so nothing earlier is read again).
class GifAppender {
 public:
  GifAppender(std::string path, int delay) : path_(std::move(path)), delay_(delay) {}

  bool take(int fd, std::string& why) {
    for (;;) {
      FrameHead head;
      if (!platform::ReadFully(fd, &head, sizeof head)) {
        why = "the video decoder stopped unexpectedly";
        return false;
      }
      if (head.width == 0) {
        status_ = head.status;
        return true;
      }
      if (head.width < 0 || head.height <= 0 || head.width > kMaxSide || head.height > kMaxSide ||
          std::int64_t(head.width) * head.height > kMaxFramePixels || frames_ >= kMaxGifVideoFrames) {
        why = "the video decoder sent a frame of a wrong size";
        return false;
      }
      if (stop_tools) {
        why = "the job was stopped";
        return false;
      }
      if (!add(fd, head.width, head.height, why)) return false;
    }
  }

  int frames() const { return frames_; }
  int status() const { return status_; }

 private:
  bool add(int fd, int w, int h, std::string& why) {
    if (bmp_.IsEmpty() || bmp_.GetWidth() != w || bmp_.GetHeight() != h) {
      if (!bmp_.Allocate(w, h, px24RGB)) {
        why = "not enough memory for a video frame";
        return false;
      }
    }
    row_.resize(std::size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
      if (!platform::ReadFully(fd, row_.data(), row_.size())) {
        why = "the video decoder stopped unexpectedly";
        return false;
      }
      // Our 24-bit rows run blue, green, red.
      std::uint8_t* d = bmp_.Scanline(y);
      const std::uint8_t* s = row_.data();
      for (int x = 0; x < w; ++x, d += 3, s += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
    TImageIO io(&bmp_);
    TPxIOParams& p = io.Params();
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    p.GIF_DelayTime = delay_;
    try {
      if (frames_ == 0) {
        io.SaveToFile(path_, iofGIF);
      } else {
        p.SetImageIndex(frames_);
        io.InsertToFileGIF(path_);
      }
    } catch (const std::exception& e) {
      why = e.what();
      return false;
    }
    if (io.Aborting()) {
      why = io.ErrorText().empty() ? "the GIF frame cannot be written" : io.ErrorText();
      return false;
    }
    ++frames_;
    return true;
  }

  std::string path_;
  int delay_;
  TPxBitmap bmp_;
  std::vector<std::uint8_t> row_;
  int frames_ = 0;
  int status_ = -1;
};

}  // namespace

int video2gif(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  const std::string rate = video_rate_arg(s.video_rate);
  if (rate.empty()) {
    why = "the video frame rate \"" + s.video_rate + "\" is not a number above 0 and at most 1000";
    return 1;
  }
  // The animation grows under a temporary name and takes the output's name only when complete.
  const std::string work = make_temp_name() + ".gif";
  ScopedFile guard(work);
  GifAppender gif(work, s.gif_delay);
  std::string reader_why;
  const platform::IsolatedRun r = run_engine_process(
      kVideoFramesWork, {source, rate}, [&](int fd) { return gif.take(fd, reader_why); }, kChildSeconds);
  if (!r.started) {
    why = "the video decoder could not be started";
    return 1;
  }
  if (r.stopped || r.timed_out) {
    why = r.stopped ? "the job was stopped"
                    : "the video decoder did not finish within " + std::to_string(kChildSeconds) + " s";
    return 1;
  }
  if (!r.reader_ok) {
    why = reader_why;
    return 1;
  }
  if (gif.frames() == 0) {
    why = gif.status() > 0 ? child_failure(gif.status()) : "the video has no frames";
    return 1;
  }
  if (gif.status() != 0) {
    why = child_failure(gif.status());
    return 1;
  }
  std::error_code ec;
  remove_quiet(output);
  std::filesystem::rename(work, output, ec);
  if (ec) {
    std::filesystem::copy_file(work, output, ec);
    if (ec) {
      remove_quiet(output);
      why = "the GIF cannot be moved into place";
      return 1;
    }
  }
  return exists_file(output) ? 0 : 1;
}

int frames_child(const std::vector<std::string>& args) {
  if (args.size() != 2) return 1;
  return FrameSender(platform::kIsolatedReplyFd, args[1]).run(args[0]);
}

}  // namespace video_module
}  // namespace pav

extern "C" const void* pav_video_table() {
  static const pav::TVideoModule table{pav::video_module::video2gif, pav::video_module::frames_child};
  return &table;
}
