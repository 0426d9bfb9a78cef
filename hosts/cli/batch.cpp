#include "hosts/cli/batch.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "bridge/os_support.h"
#include "engine/config.h"
#include "engine/files.h"
#include "engine/image.h"
#include "gpu/colour_table.h"
#include "gpu/process_image.h"
#include "hosts/cli/cli_host.h"
#include "hosts/common/commands.h"
#include "hosts/common/tool_options.h"
#include "image/open_upright.h"
#include "image/resize.h"
#include "photo/working_photo.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One photo of the batch: where it comes from (as the user named it) and
// the name it goes to.
struct Planned {
  std::string input, name;
};

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// OUTDIR/<stem><ext>, with "-1", "-2" ... while the name is taken on disk
// or by an earlier photo of the batch.
std::vector<Planned> planNames(const std::vector<std::string>& inputs, const std::string& dir) {
  std::vector<Planned> plan;
  std::set<std::string> used;
  for (const std::string& input : inputs) {
    const std::string base = fileNameOf(input);
    const size_t dot = base.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    std::string ext = savableExtension(base) ? base.substr(dot) : ".jpg";
    if (stem.empty() || stem == "." || stem == "..") stem = "photo";
    std::string name = stem + ext;
    for (int n = 1; used.count(name) || pathExists(dir + name); ++n) name = stem + "-" + std::to_string(n) + ext;
    used.insert(name);
    plan.push_back({input, name});
  }
  return plan;
}

// The absolute output folder, ending in "/", made when missing.
bool prepareOutDir(const char* command, const std::string& outDir, std::string& dir) {
  dir = eng::files::userPath(outDir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 && ::mkdir(dir.c_str(), 0777) != 0) {
    std::fprintf(stderr, "orvella %s: cannot make the folder %s: %s\n", command, dir.c_str(), std::strerror(errno));
    return false;
  }
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "orvella %s: -d %s is not a folder\n", command, outDir.c_str());
    return false;
  }
  if (dir != "/") dir += "/";
  return true;
}

// What the user sees of a batch; any thread.
class Progress {
 public:
  Progress(const char* command, size_t total) : command_(command), total_(total), tty_(::isatty(2) == 1) {}

  void written(const Planned& p, const std::string& path, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    std::fprintf(results(), "%s\n", path.c_str());
    std::fflush(results());
    std::fprintf(stderr, "%s[%zu/%zu] %s %.1f s%s", tty_ ? "\r\x1b[K" : "", finished_, total_, p.input.c_str(),
                 seconds, tty_ ? "" : "\n");
    std::fflush(stderr);
  }

  void failed(const Planned& p, const std::string& why, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    failedNames_.push_back(p.input);
    if (code != kExitUsage) otherFailure_ = true;
    std::fprintf(stderr, "%s[%zu/%zu] %s failed: %s\n", tty_ ? "\r\x1b[K" : "", finished_, total_, p.input.c_str(),
                 why.c_str());
    std::fflush(stderr);
  }

  size_t finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

  // The summary; returns the exit code.
  int finish(const char* verb, const std::string& dir, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tty_ && finished_ > 0) std::fputs("\n", stderr);
    const size_t ok = finished_ - failedNames_.size();
    std::fprintf(stderr, "orvella %s: %zu of %zu photos %s to %s in %.1f s", command_, ok, total_, verb, dir.c_str(),
                 seconds);
    if (!failedNames_.empty()) {
      std::fprintf(stderr, "; %zu failed:", failedNames_.size());
      for (size_t i = 0; i < failedNames_.size() && i < 10; ++i) std::fprintf(stderr, " %s", failedNames_[i].c_str());
      if (failedNames_.size() > 10) std::fprintf(stderr, " ...");
    }
    std::fprintf(stderr, "\n");
    if (failedNames_.empty() && ok == total_) return 0;
    return otherFailure_ ? kExitFailed : kExitUsage;
  }

 private:
  const char* command_;
  const size_t total_;
  const bool tty_;
  std::mutex mutex_;
  size_t finished_ = 0;
  std::vector<std::string> failedNames_;
  bool otherFailure_ = false;
};

// The worker count: `most`, but never more than there are photos.
size_t workerCount(size_t photos, size_t most) { return std::max<size_t>(1, std::min(most, photos)); }

// The cores this process may run on (taskset, a container's share), not
// the machine's: more workers than that only hold more photos at once.
size_t cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// ---------------------------------------------------------------------------
// fix

// A photo read, opened upright and reduced on a worker, waiting for the GL
// thread.
struct Opened {
  size_t index = 0;
  UprightPhoto photo;
  // The photo at its opened size when `photo` is a reduction of it and the
  // save reads that size (FixBatch::keepFull_).
  std::unique_ptr<eng::Image> full;
  int openedWidth = 0, openedHeight = 0;
  Clock::time_point started;
  std::string error;
  int code = 0;
  // The look is applied already (the batch's colour table): `photo` is the
  // result to save.
  bool finished = false;
};

// The photo read and opened upright; `o.error` and `o.code` say why not.
Opened open(const Planned& p, size_t index) {
  Opened o;
  o.index = index;
  o.started = Clock::now();
  std::vector<uint8_t> bytes;
  std::string why;
  if (!eng::files::readUserFile(p.input, bytes, why, eng::files::maxInputBytes())) {
    o.error = "cannot read " + p.input + ": " + why;
    o.code = kExitUsage;
    return o;
  }
  o.photo = openUpright(bytes.data(), bytes.size(), [&bytes](const UprightPhoto&) { bytes = std::vector<uint8_t>(); });
  if (!o.photo.decoded()) {
    o.error = "not a photo that can be opened (JPEG or PNG, within size limits)";
    o.code = kExitUsage;
    return o;
  }
  o.openedWidth = o.photo.width();
  o.openedHeight = o.photo.height();
  return o;
}

// The reduction ProcessImage::resize makes on the GL thread, made here on a
// worker; the GL thread then finds the picture within its limit and keeps
// it as it is.
void reduce(Opened& o, int workingSide, bool keepFull) {
  if (o.openedWidth <= workingSide && o.openedHeight <= workingSide) return;
  // resample() takes its input over: a photo whose save reads it at its
  // opened size keeps that picture, and a copy is reduced.
  eng::Image* reduce = o.photo.image.release();
  if (keepFull) {
    o.full.reset(reduce);
    reduce = new eng::Image;
    reduce->initWithRaw(o.full->data(), o.full->width(), o.full->height(), o.full->channels());
  }
  o.photo.image.reset(resample(reduce, workingSide, "lanczos3"));
  if (!o.photo.image || !o.photo.image->hasPixels()) {
    o.error = "out of memory while reducing it";
    o.code = kExitFailed;
  }
}

// The pixels a photo's header declares, 0 when it cannot be read: the
// start of the file, and more of it when metadata (a large colour profile,
// a thumbnail) comes before the header.
long long declaredPixels(const std::string& path) {
  // Only a regular file is read, as readUserFile reads them: a FIFO must
  // not block here.
  const int fd = ::open(eng::files::userPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  long long pixels = 0;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    for (size_t length : {size_t(64) << 10, size_t(1) << 20}) {
      std::vector<uint8_t> head(length);
      const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
      int w = 0, h = 0;
      eng::ImageFormat format;
      if (got > 0 && eng::codec::readHeader(head.data(), size_t(got), w, h, format) && w > 0 && h > 0) {
        pixels = (long long)w * h;
        break;
      }
      if (got < ssize_t(length)) break;  // the whole file was read
    }
  }
  ::close(fd);
  return pixels;
}

class FixBatch {
 public:
  FixBatch(std::vector<Planned> plan, std::string folder, const Adjustments& adjustments, const SaveFlags& flags,
           Progress& progress)
      : plan_(std::move(plan)),
        folder_(std::move(folder)),
        adjustments_(adjustments),
        flags_(flags),
        progress_(progress),
        jobs_(workerCount(plan_.size(), std::min(cores(), kOpenAhead))) {}

  // On the GL thread, with `host` started. Returns 2 when the adjustments
  // stopped the batch, otherwise -1 (the progress has the outcome).
  int run(CliHost& host, const std::string& dir) {
    dir_ = dir;
    const int side = ProcessImage::workingSide();
    if (!probeAdjustments()) return kExitUsage;
    if (useTable_) {
      // The GL thread renders the table once and then only hands photos
      // to the saves: a worker per core opens and looks up, half as many
      // saves encode, and the workers start opening at once. Fewer of
      // either left cores idle whenever one side waited for the other (50
      // photos of 12 MP on 15 cores: 8 and 7 took 0.97 s, 15 and 8 0.76 s).
      jobs_ = workerCount(plan_.size(), cores());
      savesAtOnce_ = std::max(kSavesAtOnce, (cores() + 1) / 2);
      ahead_ = jobs_;
    }
    std::vector<std::thread> workers;
    for (size_t i = 0; i < jobs_; ++i) workers.emplace_back([this, side] { work(side); });
    if (useTable_) renderTable();
    int rc = -1;
    while (progress_.finished() < plan_.size()) {
      // The GL thread is the one that cannot be doubled: whenever it finds
      // nothing to do, one more photo may be opened ahead of it.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ready_.empty() && ahead_ < jobs_) ++ahead_;
      }
      wake_.notify_all();
      std::optional<Opened> next;
      host.waitUntil(
          [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!ready_.empty() && saving_.size() < savesAtOnce_) {
              next = std::move(ready_.front());
              ready_.pop_front();
            }
            return next.has_value() || progress_.finished() >= plan_.size();
          },
          1e9);
      wake_.notify_all();
      if (next && !processOnGlThread(std::move(*next))) {
        rc = kExitUsage;
        break;
      }
      // One frame per photo, busy or not: the finished saves report, and
      // what the last photo let go of is freed. The engine's short-lived
      // threads (resampling, saves) each take a malloc arena, where the
      // freed pictures would stay mapped: they go back to the system too,
      // so a long batch stays at the size of the few photos in flight.
      host.step();
      malloc_trim(0);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers) t.join();
    // Saves already handed over finish before the host goes.
    host.waitUntil([] { return os.activeSaves() == 0; }, 3600);
    os._onSave = nullptr;
    ProcessImage::clean();
    return rc;
  }

 private:
  // Photos opened ahead of the GL thread and photos with the save workers,
  // at most. Each is some 60 MB for 12 megapixels (the reduction, and the
  // photo at its opened size while the save reads it); on llvmpipe a photo
  // opens or saves in less time than the GL thread takes for it, so two of
  // each keep it busy; a third of each gained no time (bench/compare_batch.sh).
  // With a colour table the GL thread is no longer the one that waits, and
  // run() takes more of each.
  static constexpr size_t kOpenAhead = 2;
  static constexpr size_t kSavesAtOnce = 2;
  // The photos between their opening and the end of their save hold at
  // most this much of decoded pictures (always at least one photo), so that
  // many workers on photos of 48 MP do not hold gigabytes.
  static constexpr long long kHeldBytesAtMost = 1LL << 30;

  // What photo `index` holds while it is opened and saved: its declared
  // pixels at four bytes (a photo whose header was not read as one of 12 MP).
  long long bytesOf(size_t index) const {
    const long long pixels = index < declared_.size() && declared_[index] > 0 ? declared_[index] : 12000000;
    return pixels * 4;
  }
  // Photo `index` is saved or failed. GL thread.
  void letGo(size_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heldBytes_ -= bytesOf(index);
    }
    wake_.notify_all();
  }

  // The adjustments on an engine of a 1 x 1 picture, before any photo is
  // opened: whether the values can be shown at all (otherwise the batch
  // stops with 2), and whether a reduced photo's save reads the photo at
  // its opened size (no adjustment: written as opened; pointwise ones only:
  // rendered at that size; WorkingPhoto::resultToSave), so that the
  // workers keep that picture for it. The engine, and the shader registry
  // it loads, then serve every photo.
  bool probeAdjustments() {
    const uint8_t pixel[3] = {128, 128, 128};
    eng::Image probe;
    probe.initWithRaw(pixel, 1, 1, 3);
    ProcessImage* engine = ProcessImage::create(&probe, false);
    std::string error;
    if (!applyAdjustments(adjustments_, error)) {
      std::fprintf(stderr, "orvella fix: %s\n", error.c_str());
      ProcessImage::clean();
      return false;
    }
    keepFull_ = !engine->anyAdjustment() || engine->pointwiseOnly();
    if (engine->anyAdjustment() && engine->pointwiseOnly()) {
      for (const Planned& p : plan_) declared_.push_back(declaredPixels(p.input));
      useTable_ = tablePays();
    }
    return true;
  }

  // Whether the photos have enough pixels in all for the colour table
  // (colour_table.h) to cost less than rendering each of them: setting
  // "fix.colour_table_pixels" (0 always, negative never).
  bool tablePays() const {
    const long long least = eng::config::getInt("fix.colour_table_pixels", 2 * ColourTable::kColours);
    if (least < 0 || plan_.size() < 2) return false;
    long long pixels = 0;
    for (long long declared : declared_) pixels += declared;
    return pixels >= least;
  }

  // GL thread, once, with the workers started. A table that cannot be made
  // leaves every photo to the engine, as without one.
  void renderTable() {
    std::unique_ptr<ColourTable> table = ColourTable::render(*ProcessImage::instance());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      table_ = std::move(table);
      tableSettled_ = true;
    }
    wake_.notify_all();
  }

  // A photo opened on a worker, made ready for the GL thread: looked up in
  // the colour table, or reduced for the engine.
  void prepare(Opened& o, int side) {
    if (!o.error.empty()) return;
    if (useTable_) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return tableSettled_; });
      if (table_) {
        const ColourTable* table = table_.get();
        lock.unlock();
        table->apply(*o.photo.image);
        o.finished = true;
        return;
      }
    }
    reduce(o, side, keepFull_);
  }

  void work(int side) {
    for (;;) {
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] {
          return stop_ || next_ >= plan_.size() ||
                 (opening_ + ready_.size() < ahead_ &&
                  (heldBytes_ == 0 || heldBytes_ + bytesOf(next_) <= kHeldBytesAtMost));
        });
        if (stop_ || next_ >= plan_.size()) return;
        index = next_++;
        ++opening_;
        heldBytes_ += bytesOf(index);
      }
      Opened opened;
      try {
        opened = open(plan_[index], index);
        prepare(opened, side);
      } catch (const std::bad_alloc&) {
        // Only this photo is lost; the GL thread still hears of it.
        opened = Opened();
        opened.index = index;
        opened.error = "out of memory while opening it";
        opened.code = kExitFailed;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(std::move(opened));
      --opening_;
    }
  }

  // false when the adjustments cannot be applied at all.
  bool processOnGlThread(Opened o) {
    const Planned& p = plan_[o.index];
    if (!o.error.empty()) {
      progress_.failed(p, o.error, o.code);
      letGo(o.index);
      return true;
    }
    FixMarks marks;
    int code = 0;
    std::string error;
    std::unique_ptr<eng::Image> result;
    if (o.finished) {
      result = photo::working().adoptFinished(std::move(o.photo), o.openedWidth, o.openedHeight);
      code = kExitFailed;
      error = "the photo could not be kept for its save";
    } else {
      photo::working().adoptOpened(std::move(o.photo), o.openedWidth, o.openedHeight, std::move(o.full));
      result = processWorkingPhoto(adjustments_, marks, code, error, true);
    }
    if (!result) {
      if (code == kExitUsage) {
        std::fprintf(stderr, "orvella fix: %s\n", error.c_str());
        return false;
      }
      progress_.failed(p, error, code);
      letGo(o.index);
      return true;
    }
    saving_.push_back({o.index, o.started, dir_ + p.name});
    saveProcessed(std::move(result), flags_, p.name, folder_, [this](std::string uri) { saved(uri); });
    return true;
  }

  // The bridge reports each save through the one _onSave, with the path it
  // wrote in lastSavedPath just before; the path names the photo. A save
  // that wrote nothing has no path: the photos still being saved when
  // every one of them has reported so are the ones that failed.
  void saved(const std::string& uri) {
    const std::string path = uri.empty() ? "" : os.lastSavedPath;
    if (!path.empty()) {
      auto it = std::find_if(saving_.begin(), saving_.end(), [&](const Saving& s) { return s.path == path; });
      // A name taken since the plan was made got a suffix from the worker:
      // the oldest save still running is the likeliest.
      if (it == saving_.end()) it = saving_.begin();
      progress_.written(plan_[it->index], path, secondsSince(it->started));
      letGo(it->index);
      saving_.erase(it);
    } else {
      ++unnamedFailures_;
    }
    if (unnamedFailures_ > 0 && unnamedFailures_ == saving_.size()) {
      for (const Saving& s : saving_) {
        progress_.failed(plan_[s.index], "it could not be saved", kExitFailed);
        letGo(s.index);
      }
      saving_.clear();
      unnamedFailures_ = 0;
    }
  }

  struct Saving {
    size_t index;
    Clock::time_point started;
    std::string path;
  };

  const std::vector<Planned> plan_;
  const std::string folder_;
  const Adjustments& adjustments_;
  const SaveFlags& flags_;
  Progress& progress_;
  size_t jobs_;
  size_t savesAtOnce_ = kSavesAtOnce;
  std::string dir_;
  bool keepFull_ = false;  // set before the workers start
  bool useTable_ = false;  // the same
  // The pixels each photo's header declares, for a pointwise look; the same.
  std::vector<long long> declared_;

  // Shared with the workers. `ahead_` photos may be opening or waiting for
  // the GL thread at once; it grows by one each time the GL thread finds
  // none waiting, up to the worker count.
  std::mutex mutex_;
  std::condition_variable wake_;
  size_t next_ = 0, opening_ = 0, ahead_ = 1;
  bool stop_ = false;
  std::deque<Opened> ready_;
  // Decoded bytes held by the photos from their opening to the end of
  // their save (bytesOf), at most kHeldBytesAtMost.
  long long heldBytes_ = 0;
  // The colour table, when useTable_, once the GL thread settled it (null
  // when it could not be made); read-only from then on.
  std::unique_ptr<ColourTable> table_;
  bool tableSettled_ = false;

  // GL thread only. At most savesAtOnce_ photos are with the save workers.
  std::vector<Saving> saving_;
  size_t unnamedFailures_ = 0;
};

}  // namespace

bool batchRequestChecked(size_t photos, const std::string& out, const std::string& outDir) {
  if (!out.empty() && !outDir.empty()) {
    std::fprintf(stderr, "orvella fix: -o names one output, -d a folder for many; give one of them\n");
    return false;
  }
  if (photos > 1 && outDir.empty()) {
    std::fprintf(stderr, "orvella fix: %zu photos need -d OUTDIR, the folder they are saved into\n", photos);
    return false;
  }
  return true;
}

int batchFix(const std::vector<std::string>& photos, const std::string& outDir, const Adjustments& adjustments,
             const SaveFlags& flags) {
  eng::config::load();
  std::string dir;
  if (!prepareOutDir("fix", outDir, dir)) return kExitFailed;
  // The save worker writes <base><folder>/<name>.
  std::string trimmed = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  size_t up = trimmed.rfind('/');
  const std::string base = trimmed.substr(0, up + 1), folder = trimmed.substr(up + 1);

  const auto start = Clock::now();
  Progress progress("fix", photos.size());
  CliHost host;
  host.setSaveBase(base);
  if (!host.start()) {
    std::fprintf(stderr, "orvella fix: no OpenGL ES 2.0 context could be created\n");
    return kExitFailed;
  }
  FixBatch batch(planNames(photos, dir), folder, adjustments, flags, progress);
  if (int rc = batch.run(host, dir); rc >= 0) return rc;
  return progress.finish("saved", dir, secondsSince(start));
}

int batchResize(const std::vector<std::string>& photos, const std::string& outDir, const ResizeSettings& settings) {
  std::string dir;
  if (!prepareOutDir("resize", outDir, dir)) return kExitFailed;
  const std::vector<Planned> plan = planNames(photos, dir);
  const auto start = Clock::now();
  Progress progress("resize", plan.size());
  std::mutex mutex;
  size_t next = 0;
  std::vector<std::thread> workers;
  // Half the cores, and two at least: a photo's resampling runs its four
  // channels on threads of their own, so more workers only hold more photos
  // at once (50 photos of 12 MP: 8 workers as fast as 15, with 460 MB
  // instead of 850 MB), but its decode and encode run on one, and a single
  // worker left one of two cores idle (5.3 s against 3.1 s for two).
  for (size_t w = 0; w < workerCount(plan.size(), std::max<size_t>(2, (cores() + 1) / 2)); ++w) {
    workers.emplace_back([&] {
      for (;;) {
        size_t index;
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (next >= plan.size()) return;
          index = next++;
        }
        const Planned& p = plan[index];
        const auto started = Clock::now();
        ResizeOutcome outcome;
        const std::string path = dir + p.name;
        int rc = kExitFailed;
        try {
          rc = resizePhoto(p.input, path, settings, outcome);
        } catch (const std::bad_alloc&) {
          outcome.error = "out of memory";
        }
        if (rc != 0)
          progress.failed(p, outcome.error, rc);
        else
          progress.written(p, outcome.written, secondsSince(started));
      }
    });
  }
  for (std::thread& t : workers) t.join();
  return progress.finish("written", dir, secondsSince(start));
}
