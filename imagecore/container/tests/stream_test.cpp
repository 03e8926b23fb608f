#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/buffered_stream.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/file_buffer.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/container/stream.h"
#include "imagecore/container/thread_pool.h"
#include "platform/sysinfo.h"

namespace pav {
namespace {

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("pxstream_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    PxCoreSettings().Reset();
    PxCoreSettings().DefTempPath = dir_.string();
  }
  void TearDown() override {
    PxCoreSettings().Reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

std::vector<std::uint8_t> bytes(int n) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

// Counts the reads that reach the wrapped stream.
class CountingStream : public TPxMemStream {
 public:
  using TPxMemStream::TPxMemStream;
  std::int64_t Read(void* b, std::int64_t n) override {
    ++reads;
    return TPxMemStream::Read(b, n);
  }
  int reads = 0;
};

TEST_F(StreamTest, BufferedReaderPositionsReadsAndSeeks) {
  const auto data = bytes(1000);
  CountingStream in(data.data(), 1000);
  in.SetPosition(100);
  TPxBufferedReadStream r(in, 64, true);
  EXPECT_EQ(r.GetPosition(), 0);
  EXPECT_EQ(r.GetSize(), 900);
  std::uint8_t b[1000];
  ASSERT_EQ(r.Read(b, 1), 1);
  EXPECT_EQ(b[0], data[100]);
  // Larger than the buffer: served across several fills.
  ASSERT_EQ(r.Read(b, 300), 300);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 101, 300));
  // Seeking inside the buffer does not touch the input.
  const int before = in.reads;
  r.Seek(-2, soCurrent);
  EXPECT_EQ(in.reads, before);
  ASSERT_EQ(r.Read(b, 2), 2);
  EXPECT_EQ(b[0], data[399]);
  // Back to the start of the relative range.
  EXPECT_EQ(r.Seek(0, soBeginning), 0);
  ASSERT_EQ(r.Read(b, 1), 1);
  EXPECT_EQ(b[0], data[100]);
  // More than remains: exactly the rest, then 0.
  r.Seek(850, soBeginning);
  EXPECT_EQ(r.Read(b, 500), 50);
  EXPECT_EQ(r.Read(b, 5), 0);
  EXPECT_EQ(r.Seek(0, soEnd), 900);
  EXPECT_EQ(r.Seek(-5000, soCurrent), 0);  // not before the relative origin
  // A read of a buffer or more after a seek reaches the input once, straight into the
  // caller's memory; small reads after it are buffered again from where it ended.
  const int reads = in.reads;
  r.Seek(400, soBeginning);
  ASSERT_EQ(r.Read(b, 200), 200);
  EXPECT_EQ(in.reads - reads, 1);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 500, 200));
  ASSERT_EQ(r.Read(b, 3), 3);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 700, 3));
  EXPECT_EQ(r.GetPosition(), 603);
  EXPECT_THROW(r.Write(b, 1), EStreamError);

  in.SetPosition(128);
  TPxBufferedReadStream absolute(in, 64, false);
  EXPECT_EQ(absolute.GetPosition(), 128);
  EXPECT_EQ(absolute.GetSize(), 1000);
}

// A stream that claims more bytes than it delivers.
class ShortStream : public TPxMemStream {
 public:
  using TPxMemStream::TPxMemStream;
  std::int64_t GetSize() override { return 1000; }
  std::int64_t Seek(std::int64_t o, TSeekOrigin org) override {
    return org == soEnd ? 1000 + o : TPxMemStream::Seek(o, org);
  }
};

TEST_F(StreamTest, BufferedReaderNeverHandsOutStaleBytesAfterAShortRead) {
  const auto data = bytes(100);
  ShortStream in(data.data(), 100);
  TPxBufferedReadStream r(in, 64, false);
  std::vector<std::uint8_t> b(500, 0xEE);
  EXPECT_EQ(r.Read(b.data(), 500), 100);
  EXPECT_EQ(0, std::memcmp(b.data(), data.data(), 100));
  EXPECT_EQ(b[100], 0xEE);
}

// A medium that takes at most `room` bytes.
class FullDisk : public TMemoryStream {
 public:
  std::int64_t Write(const void* b, std::int64_t n) override {
    const std::int64_t take = std::min(n, room - GetSize());
    return take > 0 ? TMemoryStream::Write(b, take) : 0;
  }
  std::int64_t room = 5;
};

TEST_F(StreamTest, BufferedWriterFlushesWhenFullAndReportsShortWrites) {
  TMemoryStream out;
  {
    TPxBufferedWriteStream w(out, 16);
    const auto data = bytes(16);
    EXPECT_EQ(w.Write(data.data(), 16), 16);
    EXPECT_EQ(out.GetSize(), 16);  // exactly full: flushed during Write
    EXPECT_EQ(w.Write(data.data(), 0), 0);
    EXPECT_EQ(w.Write(data.data(), 5), 5);
    EXPECT_EQ(out.GetSize(), 16);
    std::uint8_t b;
    EXPECT_THROW(w.Read(&b, 1), EStreamError);
  }
  EXPECT_EQ(out.GetSize(), 21);  // destruction flushed

  FullDisk disk;
  TPxBufferedWriteStream w(disk, 8);
  const auto data = bytes(8);
  EXPECT_THROW(w.Write(data.data(), 8), EWriteError);
  EXPECT_NO_THROW(w.Flush());  // the failed bytes are not retried
}

TEST_F(StreamTest, FileStreamModesAndMessages) {
  const std::string name = (dir_ / "f.bin").string();
  try {
    TPxWideFileStream s(name, fmShareDenyWrite);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + name + "\""), std::string::npos);
  }
  {
    TPxWideFileStream s(name, fmCreate);
    PxWriteLine(s, "abc");
  }
  EXPECT_THROW(TPxWideFileStream(name, 3), EFOpenError);     // access bits of 3: refused
  EXPECT_THROW(TPxWideFileStream(name, 0x50), EFOpenError);  // sharing bits of 5: refused
  TPxWideFileStream s(name, fmShareDenyWrite);
  EXPECT_EQ(s.GetSize(), 5);
  TMemoryStream copy;
  s.SetPosition(3);
  EXPECT_EQ(PxCopyStream(copy, s, 0), 5);  // 0: the whole source from its start
  s.SetPosition(3);
  EXPECT_EQ(PxCopyStream(copy, s, 100), 2);
  EXPECT_EQ(copy.GetSize(), 7);
}

TEST_F(StreamTest, TemporaryFilesVanishAndNamesAreUnique) {
  const std::string a = PxUniqueTempFileName("IMG", PxTempFolder());
  const std::string b = PxUniqueTempFileName("IMG", PxTempFolder());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir_.string() + "/IMG-", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  {
    TPxTemporaryFileStream t(a);
    t.WriteBuffer("xyz", 3);
    EXPECT_FALSE(PxFileExists(a));  // unlinked at once
    t.SetPosition(0);
    char c[3];
    t.ReadBuffer(c, 3);
    EXPECT_EQ(std::string(c, 3), "xyz");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(PxGetTempFileName().rfind(dir_.string() + "/pxtemp-", 0), 0u);
  EXPECT_THROW(TPxTemporaryFileStream((dir_ / "no" / "x").string()), EInOutError);
}

TEST_F(StreamTest, FileBufferMapsByAccess) {
  TPxFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(100, "IMG", true));
  std::uint8_t* w = fb.Map(10, 4, pxdWrite);
  std::memcpy(w, "ABCD", 4);
  fb.UnMap(w);
  std::uint8_t* r = fb.Map(10, 4, pxdRead);
  EXPECT_EQ(0, std::memcmp(r, "ABCD", 4));
  r[0] = 'Z';
  fb.UnMap(r);  // read-only mapping: the store keeps "A"
  r = fb.Map(10, 1, pxdRead);
  EXPECT_EQ(r[0], 'A');
  // A range past the end of the store comes back zeroed, not with old heap bytes.
  std::uint8_t* past = fb.Map(98, 10, pxdRead);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(past[i], 0);
  fb.UnMapAll();
  TPxFileBuffer other;
  fb.CopyTo(other, 0, 100);  // other is not allocated: nothing happens
  ASSERT_TRUE(other.AllocateFile(100, "IMG", false));
  fb.CopyTo(other, 10, 4);
  r = other.Map(10, 4, pxdRead);
  EXPECT_EQ(0, std::memcmp(r, "ABCD", 4));
}

TEST_F(StreamTest, BufferedStreamsPast4GiBOnASparseFile) {
  const std::string name = (dir_ / "sparse.bin").string();
  const std::int64_t far = (std::int64_t(1) << 32) + 12345;  // beyond 32-bit offsets
  {
    TPxWideFileStream s(name, fmCreate);
    s.SetSize(far + 100);  // sparse: no disk space used
    TPxBufferedWriteStream w(s, 4096);
    EXPECT_EQ(w.Seek(far, soBeginning), far);
    w.WriteBuffer("PICTAVO", 7);
    w.Flush();
  }
  TPxWideFileStream s(name, fmShareDenyWrite);
  TPxBufferedReadStream r(s, 8192, false);
  EXPECT_EQ(r.GetSize(), far + 100);
  EXPECT_EQ(r.Seek(far - 3, soBeginning), far - 3);
  char buf[10];
  ASSERT_EQ(r.Read(buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), std::string("\0\0\0PICTAVO", 10));
  EXPECT_EQ(r.Seek(-10, soCurrent), far - 3);
  EXPECT_EQ(r.Seek(0, soEnd), far + 100);
  EXPECT_EQ(r.Read(buf, 10), 0);
}

// Inverts its band of rows of a shared image.
class InvertBand : public TPxThread {
 public:
  InvertBand(TPxBitmap& img, int first, int count) : img_(img), first_(first), count_(count) {}
  void Execute() override {
    for (int y = first_; y < first_ + count_; ++y) {
      std::uint8_t* row = img_.GetScanLine(y);
      for (int x = 0; x < img_.GetWidth() * 3; ++x) row[x] = static_cast<std::uint8_t>(255 - row[x] + y);
    }
  }

 private:
  TPxBitmap& img_;
  int first_, count_;
};

TEST_F(StreamTest, ThreadPoolBandsGiveTheSameResultWithOneAndEightThreads) {
  auto run = [](int threads) {
    TPxBitmap img(97, 203, px24RGB);
    for (int y = 0; y < 203; ++y)
      for (int x = 0; x < 97; ++x) img.SetPixels_px24RGB(x, y, TRGB{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)});
    TPxThreadPool pool;
    const int per = 203 / threads;
    for (int i = 0; i < threads; ++i)
      pool.Add(std::make_unique<InvertBand>(img, per * i, i == threads - 1 ? 203 - per * i : per));
    pool.Join();
    std::vector<std::uint8_t> out;
    for (int y = 0; y < 203; ++y) out.insert(out.end(), img.GetScanLine(y), img.GetScanLine(y) + 97 * 3);
    return out;
  };
  EXPECT_EQ(run(1), run(8));

  // The band split of PxRunBands: 10 rows on 4 workers are 2, 2, 2 and 4.
  std::vector<std::pair<int, int>> bands(4);
  PxRunBands(10, 4, [&](int first, int count, int band) { bands[band] = {first, count}; });
  EXPECT_EQ(bands, (std::vector<std::pair<int, int>>{{0, 2}, {2, 2}, {4, 2}, {6, 4}}));
  std::vector<int> few(4, -1);
  PxRunBands(3, 4, [&](int, int count, int band) { few[band] = count; });
  EXPECT_EQ(few, (std::vector<int>{0, 0, 0, 3}));
}

class Thrower : public TPxThread {
 public:
  explicit Thrower(std::atomic<int>& done, bool fail) : done_(done), fail_(fail) {}
  void Execute() override {
    if (fail_) throw std::runtime_error("band failed");
    ++done_;
  }

 private:
  std::atomic<int>& done_;
  bool fail_;
};

TEST_F(StreamTest, ExceptionInAWorkerReachesTheCallerAfterAllFinish) {
  std::atomic<int> done{0};
  TPxThreadPool pool;
  for (int i = 0; i < 6; ++i) pool.Add(std::make_unique<Thrower>(done, i == 2));
  try {
    pool.Join();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "band failed");
  }
  EXPECT_EQ(done, 5);
  EXPECT_EQ(pool.Count(), 0u);
  pool.Join();  // empty: nothing
  EXPECT_THROW(PxRunBands(8, 4, [](int, int, int band) {
                 if (band == 3) throw std::runtime_error("x");
               }),
               std::runtime_error);
}

// Banded calls from several threads at once, each band starting banded calls of its own: every
// band of every call runs exactly once, nothing waits for ever, and the threads that run bands
// are the same few from call to call (a thread started per band would give new ids each time).
TEST_F(StreamTest, BandedCallsNestAcrossThreadsAndReuseTheirWorkers) {
  constexpr int kCallers = 4, kOuter = 6, kInner = 5, kRounds = 20;
  std::atomic<int> inner_rows{0};
  std::mutex m;
  std::set<std::thread::id> ids;
  auto job = [&] {
    for (int round = 0; round < kRounds; ++round)
      PxRunBands(kOuter * 10, kOuter, [&](int, int, int) {
        {
          std::lock_guard<std::mutex> lock(m);
          ids.insert(std::this_thread::get_id());
        }
        PxRunBands(kInner * 3, kInner, [&](int, int count, int) { inner_rows += count; });
      });
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) callers.emplace_back(job);
  for (auto& t : callers) t.join();
  EXPECT_EQ(inner_rows.load(), kCallers * kRounds * kOuter * kInner * 3);
  // The callers themselves plus the pool, whatever the number of calls (480 outer bands).
  EXPECT_LE(ids.size(), std::size_t(kCallers) + std::max(1u, std::thread::hardware_concurrency()));

  // A failing band: the others still run to their end before the caller sees the exception.
  std::atomic<int> finished{0};
  EXPECT_THROW(PxRunBands(80, 8,
                          [&](int, int, int band) {
                            if (band == 0) throw std::runtime_error("x");
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            ++finished;
                          }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 7);
}

// Slots past a call's own go to the pool's threads only while a core is idle (the other files
// of the job ended) and come back once the cores are taken again: a worker that sees them taken
// begins at most the item it already held. Every item runs once, with its nested call.
TEST_F(StreamTest, ThreadPoolLendsIdleCoresAndTakesThemBack) {
  const int cores = PxCoreSettings().DefaultCoresCount.exchange(3);
  const platform::FileAtWork self;
  std::vector<std::unique_ptr<platform::FileAtWork>> others(2);
  auto hold = [&] {
    for (auto& o : others) o = std::make_unique<platform::FileAtWork>();
  };
  hold();
  constexpr int kCount = 60;
  const auto caller = std::this_thread::get_id();
  std::mutex m;
  std::condition_variable changed;
  int phase = 0;  // 0 every core held, 1 two of them idle, 2 held again
  bool early = false;
  std::vector<int> runs(kCount);
  std::map<std::thread::id, int> later;  // items helpers began in phase 2
  std::atomic<int> rows{0};
  auto wait = [&](std::unique_lock<std::mutex>& lock, int want) {
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return phase >= want; });
  };
  PxRunItems(kCount, 1, [&](int i, int) {
    {
      std::unique_lock<std::mutex> lock(m);
      ++runs[std::size_t(i)];
      if (std::this_thread::get_id() == caller) {
        if (phase == 0) {
          phase = 1;
          for (auto& o : others) o.reset();
        } else if (phase == 1) {
          EXPECT_TRUE(wait(lock, 2) || phase == 2);
        }
      } else if (phase == 0) {
        early = true;
      } else if (phase == 1) {
        // The first helper takes the cores back and holds its item until then.
        phase = 2;
        hold();
        changed.notify_all();
      } else {
        ++later[std::this_thread::get_id()];
      }
    }
    PxRunBands(6, 2, [&](int, int count, int) { rows += count; });
  }, 2);
  EXPECT_FALSE(early);
  EXPECT_EQ(phase, 2);  // a helper came
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(runs[std::size_t(i)], 1) << "item " << i;
  for (const auto& [id, n] : later) EXPECT_LE(n, 1);
  EXPECT_EQ(rows.load(), kCount * 6);
  PxCoreSettings().DefaultCoresCount = cores;
}

// Items go to whichever slot is free: a slow first item keeps its slot alone while the others take
// the rest (a fixed share per slot would leave a quarter of the items behind it); every item runs
// once, and a slot never holds two items at once.
TEST_F(StreamTest, ItemsGoOneAtATimeToFreeSlots) {
  constexpr int kCount = 40, kSlots = 4;
  std::vector<std::atomic<int>> runs(kCount);
  std::vector<std::atomic<int>> per_slot(kSlots);
  std::vector<std::atomic<bool>> busy(kSlots);
  std::atomic<int> slow_slot{-1};
  std::atomic<bool> shared{false};
  PxRunItems(kCount, kSlots, [&](int i, int slot) {
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, kSlots);
    if (busy[slot].exchange(true)) shared = true;
    ++runs[i];
    ++per_slot[slot];
    if (i == 0) slow_slot = slot;
    std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 400 : 2));
    busy[slot] = false;
  });
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(runs[i].load(), 1) << "item " << i;
  EXPECT_FALSE(shared.load());
  ASSERT_GE(slow_slot.load(), 0);
  EXPECT_LE(per_slot[slow_slot.load()].load(), 2);

  // After a failure no further item starts; the failure reaches the caller.
  std::atomic<int> started{0};
  EXPECT_THROW(PxRunItems(1000, 3,
                          [&](int i, int) {
                            ++started;
                            if (i == 5) throw std::runtime_error("x");
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                          }),
               std::runtime_error);
  EXPECT_LT(started.load(), 100);
  int calls = 0;
  PxRunItems(0, 4, [&](int, int) { ++calls; });
  PxRunItems(3, 0, [&](int, int slot) { calls += slot == 0; });
  EXPECT_EQ(calls, 3);
}

TEST_F(StreamTest, CoreCountIsThePhysicalCountAndCached) {
  const int n = PxGetCoresCount();
  EXPECT_GE(n, 1);
  EXPECT_EQ(PxCoreSettings().DefaultCoresCount.load(), n);
  PxCoreSettings().DefaultCoresCount = 3;
  EXPECT_EQ(PxGetCoresCount(), 3);  // the cached value, not a new count
  // Files converted side by side share the cores, never below one each.
  PxCoreSettings().DefaultCoresCount = 8;
  {
    const platform::FileAtWork one;
    EXPECT_EQ(PxGetCoresCount(), 8);
    const platform::FileAtWork two, three;
    EXPECT_EQ(PxGetCoresCount(), 2);
    std::vector<std::unique_ptr<platform::FileAtWork>> more;
    for (int i = 0; i < 9; ++i) more.push_back(std::make_unique<platform::FileAtWork>());
    EXPECT_EQ(PxGetCoresCount(), 1);
  }
  EXPECT_EQ(PxGetCoresCount(), 8);
  PxCoreSettings().DefaultCoresCount = n;
}

}  // namespace
}  // namespace pav
