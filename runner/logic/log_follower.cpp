/*
 * Turns the engine's growing log into row states, a total percentage and a final readable log.
 * Both polls read the new bytes, cut them into lines and pass them to handle_line, which keeps
 * plain text and hands markers to on_status or on_result. Those two find the row by its source
 * number, change it and mark it with touch, so that take_changed returns just the changed rows.
 * The mark methods belong after the reading and before finish, which builds its result from the
 * rows as they then stand.
 */
#include "runner/logic/log_follower.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/ini.h"
#include "platform/product.h"
#include "platform/text.h"
#include "runner/logic/job_start.h"

namespace pav::runner {

namespace {

constexpr int kDone = 0, kSkipped = 1, kFail = 2;
// In the milliseconds of the injected clock, so a row moves by estimate about every 30 seconds.
constexpr std::int64_t kEstimateEvery = 30000;

std::string trim_blanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string lower(const std::string& s) { return platform::fold_case(s); }

// The trimming is needed for the count, which comes with the header's padding blanks behind it.
int to_int_or_1(const std::string& s) {
  auto v = platform::parse_int32(trim_blanks(s));
  return v ? *v : 1;
}

// Text less one final line break.
std::string without_final_break(std::string t) {
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// unique_ptr calls this for a non-null pointer only, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

TMarker parse_marker(const std::string& line) {
  TMarker m;
  // The numbers run from after the "*" to the end of the third number.
  const std::size_t s1 = line.find('*', 1);
  const std::size_t s2 = s1 == std::string::npos ? std::string::npos : line.find('*', s1 + 1);
  if (s2 == std::string::npos) return m;
  // The third number follows the second "*" directly; blanks after it are padding.
  std::size_t end = s2 + 1;
  while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
  // For "*12*3*4" the numbers take 6 characters, so the header is 20 long and the text starts at
  // index 21. Longer numbers push the text back.
  m.header_len = std::max<std::size_t>(20, end - 1);
  // The cut reaches at least to the end of the third number, so both "*" are in head and h1 and h2
  // are always found.
  const std::string head = line.substr(1, m.header_len);
  const std::size_t h1 = head.find('*');
  const std::size_t h2 = head.find('*', h1 + 1);
  m.job = to_int_or_1(head.substr(0, h1));
  m.source = to_int_or_1(head.substr(h1 + 1, h2 - h1 - 1));
  m.count = to_int_or_1(head.substr(h2 + 1));
  return m;
}

TLogFollower::TLogFollower(std::vector<std::string> files, int delta, fs::path pictures_dir, Clock clock)
    : delta_(delta), clock_(std::move(clock)) {
  const std::int64_t now = clock_();
  rows_.reserve(files.size());
  for (auto& f : files) {
    TProcessFile r;
    r.path = std::move(f);
    r.boost_time = now;
    rows_.push_back(std::move(r));
  }
  // The rows share 99, not 100: with 4 rows each is worth 24.75, and even when all are at 100 the
  // total stays at 99 until the "*_total_done" line sets 100.
  total_delta_ = rows_.empty() ? 0.0 : 99.0 / static_cast<double>(rows_.size());
  dirty_.assign(rows_.size(), 0);
  if (!pictures_dir.empty()) {
    converted_path_ = (pictures_dir / "Converted").string();
    converted_lower_ = lower(converted_path_);
  }
}

// The source number comes from the log, so it is checked against the list; callers ignore the row
// part of a marker when this gives null.
TProcessFile* TLogFollower::row(int source) {
  if (source < 1 || source > static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(source - 1)];
}

// The flag per row keeps an index from entering changed_ twice between two calls of take_changed.
void TLogFollower::touch(int index) {
  if (!dirty_[static_cast<std::size_t>(index)]) {
    dirty_[static_cast<std::size_t>(index)] = 1;
    changed_.push_back(index);
  }
}

std::vector<int> TLogFollower::take_changed() {
  for (int i : changed_) dirty_[static_cast<std::size_t>(i)] = 0;
  std::vector<int> out;
  out.swap(changed_);
  return out;
}

int TLogFollower::percent() const { return round_half_even(total_); }

// Every change of a row's progress must go through here, or progress_sum_ no longer matches the
// rows and the total drifts.
void TLogFollower::set_progress(TProcessFile& r, int value) {
  progress_sum_ += value - r.progress;
  r.progress = value;
}

void TLogFollower::recompute_total() {
  // Keeps the final 100 when a later estimate_step still moves a row.
  if (total_done_) return;
  // The sum of the rows' progress is kept as rows change, so a line costs the same on any list.
  const double t = total_delta_ * static_cast<double>(progress_sum_) / 100.0;
  total_ = t > 100 ? 95 : t;
}

bool TLogFollower::poll(const fs::path& log) { return read_from(log, false); }
bool TLogFollower::poll_final(const fs::path& log) { return read_from(log, true); }

// Opens the log anew on each call and goes on at offset_. A log that cannot be opened or
// positioned gives false, the same as a run still going, so the caller can simply poll again.
bool TLogFollower::read_from(const fs::path& log, bool final) {
  if (total_done_) return true;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(log.c_str(), "rb"));
  if (!f) return false;
  if (std::fseek(f.get(), static_cast<long>(offset_), SEEK_SET) != 0) return false;
  std::string bytes;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) bytes.append(buf, n);
  std::size_t start = 0;
  if (offset_ == 0 && bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE)
    start = 2;
  // Up to the last CR LF: a line still being written waits for a later poll.
  std::size_t end = start;
  // Steps back in whole 16-bit units, so that a CR LF pattern lying across two characters is not
  // taken for a line end. Masking the lowest bit drops a half-written last unit.
  for (std::size_t i = bytes.size() & ~std::size_t{1}; i >= start + 4; i -= 2) {
    if (bytes[i - 4] == '\r' && bytes[i - 3] == '\0' && bytes[i - 2] == '\n' && bytes[i - 1] == '\0') {
      end = i;
      break;
    }
  }
  if (final) end = bytes.size() & ~std::size_t{1};
  if (end <= start) {
    // Moves past the byte order mark even when no line is complete yet; otherwise offset_ stays,
    // and the partial line is read again next time.
    offset_ += start;
    return total_done_;
  }
  const std::string text = platform::utf16le_to_utf8(std::string_view(bytes).substr(start, end - start));
  // end counts from the start of this read, mark included, so offset_ lands on the first byte not
  // yet handled. Lines after "*_total_done" are passed over for good.
  offset_ += end;
  for (auto& line : platform::split_lines(text)) {
    handle_line(std::move(line));
    if (total_done_) break;
  }
  return total_done_;
}

void TLogFollower::handle_line(std::string raw) {
  if (total_done_) return;
  const std::string line = trim_blanks(raw);
  // Looks in plain and marker lines alike, without regard to case. The test for empty is needed
  // because an empty string would be found in every line.
  if (!converted_lower_.empty() && lower(line).find(converted_lower_) != std::string::npos)
    converted_folder_ = converted_path_;
  if (line.empty() || line[0] != '*') {
    plain_.push_back(line);
    return;
  }
  if (line == "*_total_done") {
    total_done_ = true;
    total_ = 100;
    return;
  }
  const TMarker m = parse_marker(line);
  // Trimming has already removed the padding of a marker without text, so the line can be shorter
  // than its header; the text is then empty and still counts as a status.
  const std::string text = line.size() > 1 + m.header_len ? line.substr(1 + m.header_len) : std::string();
  if (text == "_done") on_result(m, kDone);
  else if (text == "_skipped") on_result(m, kSkipped);
  else if (text == "_fail") on_result(m, kFail);
  else on_status(m, text);
}

// Adds the text to its job's log and moves the row on. The text is kept even when the source
// number has no row.
void TLogFollower::on_status(const TMarker& m, const std::string& text) {
  if (!text.empty()) {
    TLogItem& item = logs_[m.job];
    for (char c : text) item.text += c == '#' ? '\n' : c;
    item.source = m.source;
    item.job = m.job;
  }
  TProcessFile* r = row(m.source);
  if (!r) return;
  const std::int64_t now = clock_();
  // The clock of a row starts at its first status line, while its progress is still 0.
  if (r->progress == 0) {
    r->start_time = now;
    r->started = true;
  }
  // Each status line adds the row's delta divided by its job count: with delta 30 and count 4 that
  // is 7.5, rounded to 8. The cap of 95 leaves the last step to the results.
  set_progress(*r, std::min(95, r->progress + round_half_even(static_cast<double>(delta_) / std::max(m.count, 1))));
  r->status = RowStatus::Converting;
  r->elapsed_ms = now - r->start_time;
  r->time_final = false;
  touch(m.source - 1);
  recompute_total();
}

// Counts results until the row has as many as the marker's count, and only then settles its
// status. The job is noted first, even without a row, so that mark_unfinished_failed does not list
// it as open.
void TLogFollower::on_result(const TMarker& m, int kind) {
  jobs_with_result_.insert(m.job);
  TProcessFile* r = row(m.source);
  if (!r) return;
  r->result_count += 1;
  // Jobs count from 1 in the log but from 0 in failed_jobs; finish relies on the same shift.
  if (kind == kFail) r->failed_jobs.push_back(m.job - 1);
  else r->ok_count += 1;
  if (r->result_count != std::max(m.count, 1)) return;

  // With 3 of 4 results good this is 75. The floor of 1 applies when none is.
  const int p = std::max(1, round_half_even(r->ok_count * 100.0 / r->result_count));
  // finished_ok keeps the row out of the error list. Only "Done" raises success_count_, so a
  // skipped row keeps is_success false.
  auto whole = [&](RowStatus s, bool done) {
    r->status = s;
    r->finished_ok = true;
    if (done) ++success_count_;
  };
  // The last result to arrive picks the branch, and its word names a row that is wholly good;
  // earlier failures show only through p and ok_count.
  if (kind != kFail) {
    set_progress(*r, 100);
    r->active = false;
    if (m.count <= 1 || p >= 100) {
      whole(kind == kDone ? RowStatus::Done : RowStatus::Skipped, kind == kDone);
    } else {
      r->status = RowStatus::DonePartial;
      r->partial_percent = p;
    }
  } else {
    r->active = false;
    if (m.count <= 1) {
      r->status = RowStatus::Fail;
    } else {
      set_progress(*r, 100);
      if (r->ok_count < 1) {
        r->status = RowStatus::Fail;
      } else {
        r->status = RowStatus::DonePartial;
        r->partial_percent = p;
      }
    }
  }
  // A row that got results without any status line has no start time, so it shows 0.
  r->elapsed_ms = r->started ? clock_() - r->start_time : 0;
  r->time_final = true;
  touch(m.source - 1);
  recompute_total();
}

void TLogFollower::estimate_step() {
  const std::int64_t now = clock_();
  bool moved = false;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    TProcessFile& r = rows_[i];
    if (now - r.boost_time <= kEstimateEvery) continue;
    // Set before the checks below, so a row still at 0 also waits a full period again. Status
    // lines do not reset it.
    r.boost_time = now;
    if (r.progress < 1 || r.progress > 95 || !r.active) continue;
    if (r.progress > 85) {
      set_progress(r, r.progress + 1);
    } else {
      // The steps shrink: a row at 50 goes to 60, 70, 75, 80, 85 and 90, then on by 1 up to 96,
      // where the check above stops it.
      set_progress(r, r.progress + (r.boost_count < 2 ? 10 : 5));
      r.boost_count += 1;
    }
    r.status = RowStatus::Converting;
    r.elapsed_ms = now - r.start_time;
    r.time_final = false;
    touch(static_cast<int>(i));
    moved = true;
  }
  if (moved) recompute_total();
}

// Changes the status only. The rows stay active, so a later estimate_step or
// mark_unfinished_failed would still overwrite "Stopped".
void TLogFollower::mark_stopped() {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].status == RowStatus::Converting || rows_[i].status == RowStatus::Waiting) {
      rows_[i].status = RowStatus::Stopped;
      touch(static_cast<int>(i));
    }
  }
}

void TLogFollower::mark_unfinished_failed() {
  abnormal_end_ = true;
  const std::int64_t now = clock_();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    TProcessFile& r = rows_[i];
    if (!r.active) continue;
    r.active = false;
    r.status = RowStatus::Fail;
    r.elapsed_ms = r.started ? now - r.start_time : 0;
    r.time_final = true;
    const int source = static_cast<int>(i) + 1;
    // A job that logged text but never got a result counts as failed too, so its text can reach
    // the error report.
    for (const auto& [job, item] : logs_)
      if (item.source == source && !jobs_with_result_.count(job)) r.failed_jobs.push_back(job - 1);
    touch(static_cast<int>(i));
  }
}

// Puts the log in order: the first plain line, the job texts by job number, then the other plain
// lines, the note and the version. It appends to plain_, so a second call would repeat the note
// and version.
TLogFollower::RunEnd TLogFollower::finish(const std::string& note) {
  RunEnd end;
  for (const auto& r : rows_) end.show_f = end.show_f || r.status == RowStatus::Done;
  // The engine's first plain line heads the log; without one, everything plain follows the texts.
  const std::size_t head = plain_.empty() ? 0 : 1;
  for (auto& l : platform::split_lines(note)) plain_.push_back(std::move(l));
  plain_.push_back(std::string("ver. ") + product::kVersion);
  auto add_text = [&end](const std::string& t) {
    for (auto& l : platform::split_lines(t)) end.rebuilt.push_back(std::move(l));
  };
  if (head) end.rebuilt.push_back(plain_.front());
  for (const auto& [job, item] : logs_) {
    if (item.text.empty()) continue;
    const std::string t = without_final_break(item.text);
    add_text(t);
    const TProcessFile* r = row(item.source);
    if (!r || r->finished_ok) continue;
    std::error_code ec;
    // A failed job is reported only while its source file still exists; the error_code form keeps
    // a file system error from throwing.
    if (!fs::exists(r->path, ec)) continue;
    if (std::find(r->failed_jobs.begin(), r->failed_jobs.end(), job - 1) != r->failed_jobs.end())
      end.errors.push_back({t, item.source});
  }
  for (std::size_t i = head; i < plain_.size(); ++i) end.rebuilt.push_back(plain_[i]);
  // Without the test for empty, a run with no rows would count as a success, 0 being equal to 0.
  end.is_success = !abnormal_end_ && !rows_.empty() && success_count_ == static_cast<int>(rows_.size());
  return end;
}

}  // namespace pav::runner
