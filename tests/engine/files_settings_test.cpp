// Settings, files, atomic writes and user defaults on the real file system,
// plus the small process-wide services beside them (log capture, clocks,
// autorelease pool, host-method registry).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/clock.h"
#include "engine/config.h"
#include "engine/files.h"
#include "engine/host_methods.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/user_defaults.h"
#include "tests/support/gl_test.h"

namespace {

// The stream is a temporary, so it is flushed and closed before the function returns and the code
// under test finds the whole text on disk. Binary mode keeps the bytes exact.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sorted, because directory iteration has no fixed order and callers compare the result with a
// literal list.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The settings, search paths and user defaults are process-wide, so each test hands them back in
// dependency order. The search paths come first because load() finds settings.txt through them.
// The overrides, which may hold data.dir, go before the user defaults are re-read from the data
// folder.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = eng::files::searchPaths(); }
  void TearDown() override {
    eng::files::setSearchPaths(saved_);
    eng::config::clearOverrides();
    eng::config::load();
    eng::UserDefaults::instance().reload();
  }
  std::vector<std::string> saved_;
};

TEST_F(Files, SettingsFileThenOverrides) {
  std::string dir = eng::test::freshDir("settings");
  writeFile(dir + "settings.txt",
            "# engine defaults\n"
            "device.dpi = 240\n"
            "  spaced.key   =  some value  \n"
            "broken line\n"
            "flag = yes\n"
            "ratio = 1.5\n"
            "notanumber = 12abc\n");
  eng::files::setSearchPaths({dir});
  eng::LogCapture log;
  eng::config::load();
  EXPECT_TRUE(log.containsSubstring("settings.txt:4"));
  EXPECT_EQ(eng::config::getInt("device.dpi"), 240);
  // Blanks around the key and the value are trimmed; the one inside the value stays.
  EXPECT_EQ(eng::config::getString("spaced.key"), "some value");
  EXPECT_TRUE(eng::config::getBool("flag"));
  EXPECT_DOUBLE_EQ(eng::config::getDouble("ratio"), 1.5);
  // A number has to fill the whole value: "12abc" gives the fallback 7, not 12.
  EXPECT_EQ(eng::config::getInt("notanumber", 7), 7);
  EXPECT_EQ(eng::config::getString("absent", "fb"), "fb");
  EXPECT_FALSE(eng::config::has("absent"));
  eng::config::set("device.dpi", "480");
  EXPECT_EQ(eng::config::getInt("device.dpi"), 480);
  // An override lies over the file's value without replacing it, so 240 comes back with no second
  // load().
  eng::config::clearOverrides();
  EXPECT_EQ(eng::config::getInt("device.dpi"), 240);
}

TEST_F(Files, SearchPathAndReads) {
  std::string a = eng::test::freshDir("search-a"), b = eng::test::freshDir("search-b");
  writeFile(b + "only-b.txt", "from b");
  writeFile(a + "both.txt", "from a");
  writeFile(b + "both.txt", "from b");
  eng::files::setSearchPaths({a, b});
  // Both folders hold this name; the earlier search path wins.
  EXPECT_EQ(eng::files::readText("both.txt"), "from a");
  EXPECT_EQ(eng::files::readText("only-b.txt"), "from b");
  EXPECT_EQ(eng::files::fullPath("only-b.txt"), b + "only-b.txt");
  EXPECT_EQ(eng::files::readBytes(b + "only-b.txt").size(), 6u);

  eng::LogCapture log;
  EXPECT_EQ(eng::files::readText("nowhere.txt"), "");
  EXPECT_TRUE(eng::files::readBytes("nowhere.bin").empty());
  // Counted before fullPath() and exists() run, so the two lines belong to the two reads.
  EXPECT_EQ(log.lines().size(), 2u);  // one line per failed read
  EXPECT_EQ(eng::files::fullPath("nowhere.txt"), "");
  EXPECT_FALSE(eng::files::exists("nowhere.txt"));
}

TEST_F(Files, DataDirIsCreatedAndEndsWithSlash) {
  std::string base = eng::test::freshDir("datadir");
  // Neither level exists yet and the setting has no final slash; dataDir() has to supply both.
  eng::config::set("data.dir", base + "deep/er");
  std::string dir = eng::files::dataDir();
  EXPECT_EQ(dir, base + "deep/er/");
  struct stat st;
  EXPECT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(Files, WriteAtomicReplacesWholeFilesOnly) {
  std::string dir = eng::test::freshDir("atomic");
  ASSERT_TRUE(eng::files::writeAtomic(dir + "f.txt", std::string("first")));
  ASSERT_TRUE(eng::files::writeAtomic(dir + "f.txt", std::string("second")));
  EXPECT_EQ(eng::files::readText(dir + "f.txt"), "second");
  EXPECT_EQ(listDir(dir), std::vector<std::string>{"f.txt"});  // no temporary left
  // A folder that does not exist: failure, and the old file stays as it was.
  eng::LogCapture log;
  EXPECT_FALSE(eng::files::writeAtomic(dir + "missing/f.txt", std::string("x")));
  EXPECT_FALSE(log.lines().empty());
  // Only regular files are replaced: a folder (or a device) stays as it is.
  EXPECT_FALSE(eng::files::writeAtomic(dir.substr(0, dir.size() - 1), std::string("x")));
  EXPECT_TRUE(std::filesystem::is_directory(dir));

  // A disk that fills up mid-write (a file size limit makes write() fail
  // after 4 KiB): failure, the old content stays, no temporary is left.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 4096;
  // The default action of SIGXFSZ ends the process. Once it is ignored, the write past the limit
  // fails with an error that writeAtomic can handle.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // 100000 bytes cannot fit under 4096. The result is kept for later because the limit covers
  // every file this process writes, so it is lifted before anything is checked.
  bool wrote = eng::files::writeAtomic(dir + "f.txt", std::string(100000, 'z'));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(eng::files::readText(dir + "f.txt"), "second");
  EXPECT_EQ(listDir(dir), std::vector<std::string>{"f.txt"});
}

TEST_F(Files, UserDefaultsSurviveRestartAndInterruptedWrites) {
  std::string dir = eng::test::useFreshDataDir("defaults");
  auto& d = eng::UserDefaults::instance();
  EXPECT_EQ(d.getInt("saved_images_count", -1), -1);
  d.setInt("saved_images_count", 3);
  // Quotes need escaping in JSON and the last two bytes are one UTF-8 character; both must come
  // back unchanged.
  d.setString("install_uuid", "abc-\"quoted\"-\xc3\xa9");
  d.setInt("installation_day", 19000);
  EXPECT_EQ(d.filePath(), dir + "user_defaults.json");

  // No save call precedes this, so the values read next must already have reached the file through
  // the setters.
  d.reload();  // restart
  EXPECT_EQ(d.getInt("saved_images_count"), 3);
  EXPECT_EQ(d.getString("install_uuid"), "abc-\"quoted\"-\xc3\xa9");
  EXPECT_TRUE(d.has("installation_day"));
  EXPECT_EQ(d.getInt("install_uuid", 5), 5);  // wrong type gives the fallback

  // A crash mid-write leaves a half-written temporary beside the real file;
  // the real file is untouched and the leftover is cleared at the next start
  // (its process is gone: a child that has exited).
  std::string real = eng::files::readText(dir + "user_defaults.json");
  pid_t child = fork();
  // _exit skips the exit handlers and stream buffers copied from the parent, so the child leaves
  // no duplicate test output.
  if (child == 0) _exit(0);
  // Until it is waited for, an exited child still holds its process id and could pass for a live
  // writer.
  waitpid(child, nullptr, 0);
  // The name carries the dead child's id. The cut-off text says 9, so reading it by mistake would
  // show up against the stored 3.
  writeFile(dir + "user_defaults.json.tmp" + std::to_string(child) + "-0", "{\"saved_images_count\": 9");
  d.reload();
  EXPECT_EQ(d.getInt("saved_images_count"), 3);
  d.setInt("saved_images_count", 4);
  EXPECT_EQ(listDir(dir), std::vector<std::string>{"user_defaults.json"});
  d.reload();
  EXPECT_EQ(d.getInt("saved_images_count"), 4);
  EXPECT_EQ(d.getString("install_uuid"), "abc-\"quoted\"-\xc3\xa9");
  (void)real;
}

TEST_F(Files, BrokenUserDefaultsAreKeptAsideNotOverwritten) {
  std::string dir = eng::test::useFreshDataDir("defaults-broken");
  writeFile(dir + "user_defaults.json", "{\"a\": 1, ");
  eng::LogCapture log;
  auto& d = eng::UserDefaults::instance();
  d.reload();
  // Nothing is salvaged from a broken document, not even the pair that was complete before the
  // break.
  EXPECT_EQ(d.getInt("a", -1), -1);
  EXPECT_TRUE(log.containsSubstring("is not a JSON object"));
  EXPECT_EQ(eng::files::readText(dir + "user_defaults.json.broken"), "{\"a\": 1, ");
  // With the broken file moved aside, this write makes a new file under the real name, and the
  // next reload accepts it.
  d.setInt("b", 2);
  d.reload();
  EXPECT_EQ(d.getInt("b"), 2);
}

// Documents that are not a flat settings object of a sensible size: each is
// set aside with a log line, and the values start from the defaults. The
// nested one overflowed the stack of a recursive parse before any recovery.
TEST_F(Files, UserDefaultsTooDeepTooLargeOrNotAFileAreSetAside) {
  struct Case {
    const char* name;
    std::string text;
    // Text expected in the log; empty means the document must load. The first case is 800006
    // bytes, under the size limit, so its depth is what stops it: 400000 brackets plus the outer
    // object make 400001. Brackets inside a string add no depth.
    const char* says;
  } cases[] = {
      {"nested", "{\"a\":" + std::string(400000, '[') + std::string(400000, ']') + "}", "400001 levels deep"},
      {"nested 4 MB", "{\"a\":" + std::string(2 << 20, '[') + std::string(2 << 20, ']') + "}", "allowed"},
      {"nested in a string is fine", "{\"a\":\"" + std::string(1000, '[') + "\",\"n\":7}", ""},
      {"large", "{\"a\":\"" + std::string(2 << 20, 'x') + "\"}", "more than the 1048576 allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = eng::test::useFreshDataDir("defaults-hostile");
    writeFile(dir + "user_defaults.json", c.text);
    eng::LogCapture log;
    auto& d = eng::UserDefaults::instance();
    d.reload();
    if (!*c.says) {
      EXPECT_EQ(d.getInt("n"), 7);
      continue;
    }
    EXPECT_EQ(d.getInt("a", -1), -1);
    EXPECT_TRUE(log.containsSubstring(c.says));
    EXPECT_TRUE(log.containsSubstring("starting from defaults"));
    // The file set aside has the full original size, even where the document was over the limit.
    EXPECT_EQ(std::filesystem::file_size(dir + "user_defaults.json.broken"), c.text.size());
    d.setInt("b", 2);
    d.reload();
    EXPECT_EQ(d.getInt("b"), 2);
  }
  // A FIFO under the name: refused at once, never waited on.
  std::string dir = eng::test::useFreshDataDir("defaults-fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(mkfifo((dir + "user_defaults.json").c_str(), 0644), 0);
  eng::LogCapture log;
  eng::UserDefaults::instance().reload();
  EXPECT_EQ(eng::UserDefaults::instance().getInt("a", -1), -1);
  EXPECT_TRUE(log.containsSubstring("is a FIFO"));
}

// A relative data folder is the working directory's, not a search-path name.
TEST_F(Files, RelativeDataDirIsTakenFromTheWorkingDirectory) {
  std::string base = eng::test::freshDir("datadir-relative");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(base.c_str()), 0);
  eng::config::set("data.dir", "rel/data");
  std::string got = eng::files::dataDir();
  auto& d = eng::UserDefaults::instance();
  // The instance is shared by the whole process; reloading moves it to the new data folder before
  // the write.
  d.reload();
  d.setInt("kept", 5);
  d.reload();
  int kept = d.getInt("kept");
  // The working directory is process-wide, so it is restored before the results are checked, which
  // is why they were copied into locals.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(got, base + "rel/data/");
  EXPECT_EQ(kept, 5);
  EXPECT_FALSE(std::filesystem::exists(base + "rel/data/user_defaults.json.broken"));
}

TEST(LogCapture, NestsAndIsThreadSafe) {
  eng::LogCapture outer;
  {
    eng::LogCapture inner;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < 250; ++i) eng::log("thread %d line %d\n", t, i);
      });
    for (auto& th : threads) th.join();
    // 4 threads times 250 lines, read after the joins so no writer is still running.
    EXPECT_EQ(inner.lines().size(), 1000u);
    EXPECT_EQ(inner.count("thread 2 line 7"), 1);  // trailing newline dropped
  }
  eng::log("after %s", "inner");
  // An inner capture does not hide lines from the outer one: 1000 from the threads plus this one.
  EXPECT_EQ(outer.lines().size(), 1001u);
  EXPECT_TRUE(outer.contains("after inner"));
  outer.clear();
  EXPECT_TRUE(outer.lines().empty());
  // Long enough to show up any cut at a fixed formatting buffer.
  std::string longLine(5000, 'x');
  eng::log("%s", longLine.c_str());
  EXPECT_EQ(outer.lines().at(0).size(), 5000u);
}

// The file sink: every line, time-stamped, and at its limit the file moves
// to PATH.1, so the two hold the newest lines in order and the oldest go.
TEST(LogFile, RotatesAtItsLimitKeepingTheNewestLinesInOrder) {
  std::string dir = eng::test::freshDir("log-file");
  const std::string path = dir + "x.log";
  ASSERT_TRUE(eng::setLogFile(path, 1000));
  EXPECT_EQ(eng::logFile(), path);
  for (int i = 0; i < 60; ++i) eng::log("line %02d of the rotation test\n", i);  // 53 bytes with its stamp
  // An empty path closes the file. The line logged next must stay out of it; its different length
  // would fail the size check below.
  ASSERT_TRUE(eng::setLogFile(""));
  EXPECT_EQ(eng::logFile(), "");
  eng::log("after closing");
  auto read = [](const std::string& p) {
    std::ifstream f(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  };
  std::vector<std::string> previous = read(path + ".1"), current = read(path);
  // 19 lines make 1007 bytes, the first total to reach 1000, so the rotated file holds at least 19
  // and the current one at most 19.
  EXPECT_GE(previous.size() * 53, 1000u);
  EXPECT_LT(current.size() * 53, 1000u + 53);
  std::vector<std::string> both = previous;
  both.insert(both.end(), current.begin(), current.end());
  ASSERT_GT(both.size(), 18u);
  for (size_t k = 0; k < both.size(); ++k) {
    // "YYYY-MM-DD HH:MM:SS.mmm line NN ..."
    ASSERT_EQ(both[k].size(), 52u) << both[k];
    EXPECT_EQ(both[k].substr(4, 1) + both[k].substr(10, 1) + both[k].substr(19, 1), "- .") << both[k];
    // The stamp and its blank take 24 characters and "line " five more, so the number starts at
    // 29. With 22 lines kept, for example, the numbers must run from 38 to 59 without a gap.
    EXPECT_EQ(std::stoi(both[k].substr(29, 2)), int(60 - both.size() + k)) << both[k];
  }
  EXPECT_FALSE(eng::setLogFile(dir + "no/such/folder/x.log"));
}

TEST(Clock, VirtualClockMovesOnlyWhenAdvanced) {
  eng::clock::useVirtual(true);
  int64_t wall = eng::clock::wallNanos(), steady = eng::clock::steadyMillis();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(eng::clock::wallNanos(), wall);
  // Seconds, moving both clocks by the same amount.
  eng::clock::advanceVirtual(1.5);
  EXPECT_EQ(eng::clock::wallNanos() - wall, 1500000000);
  EXPECT_EQ(eng::clock::steadyMillis() - steady, 1500);
  eng::clock::useVirtual(false);
  EXPECT_FALSE(eng::clock::isVirtual());
  int64_t a = eng::clock::steadyMillis();
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  // Five milliseconds of slack for rounding to whole milliseconds.
  EXPECT_GE(eng::clock::steadyMillis() - a, 10);
}

// Counts live instances, so the test can see when the pool or a Ref destroys one.
struct Counted : eng::Object {
  static int alive;
  Counted() { ++alive; }
  ~Counted() override { --alive; }
};
int Counted::alive = 0;

TEST(Object, AutoreleasePoolAndRef) {
  // Empties what earlier tests left in the shared pool, so that exactly two are pending below.
  eng::AutoreleasePool::drain();
  auto* loose = static_cast<Counted*>((new Counted)->autorelease());
  auto* kept = static_cast<Counted*>((new Counted)->autorelease());
  eng::Ref<Counted> ref(kept);
  EXPECT_EQ(eng::AutoreleasePool::pending(), 2);
  // Releases each object once: the loose one dies, while the other survives on the reference held
  // by ref.
  eng::AutoreleasePool::drain();
  EXPECT_EQ(Counted::alive, 1);
  EXPECT_EQ(kept->refCount(), 1);
  (void)loose;
  ref.reset();
  EXPECT_EQ(Counted::alive, 0);
}

TEST(HostMethods, FindBySignatureAndRemove) {
  auto& m = eng::HostMethods::instance();
  m.clear();
  m.add("com/x/C", "f", "()I", [](const std::vector<eng::HostValue>&) { return eng::HostValue(7); });
  m.add("com/x/C", "f", "(I)I", [](const std::vector<eng::HostValue>& a) {
    return eng::HostValue(int(eng::hostInt(a.at(0)) * 2));
  });
  m.add("com/x/C", "g", "()Ljava/lang/String;", [](const std::vector<eng::HostValue>&) {
    return eng::HostValue(std::string("text"));
  });
  ASSERT_TRUE(m.find("com/x/C", "f", "()I"));
  EXPECT_EQ(eng::hostInt((*m.find("com/x/C", "f", "(I)I"))({eng::HostValue(21)})), 42);
  EXPECT_EQ(eng::hostString((*m.find("com/x/C", "g", "()Ljava/lang/String;"))({})), "text");
  // The return type is part of the key, so "()V" does not find "()I".
  EXPECT_EQ(m.find("com/x/C", "f", "()V"), nullptr);
  EXPECT_EQ(m.find("com/x/D", "f", "()I"), nullptr);
  // Removal takes no signature; it goes by class and method name, and g stays.
  m.remove("com/x/C", "f");
  EXPECT_EQ(m.find("com/x/C", "f", "()I"), nullptr);
  EXPECT_NE(m.find("com/x/C", "g", "()Ljava/lang/String;"), nullptr);
  EXPECT_TRUE(eng::hostBool(eng::HostValue(std::string("true"))));
  EXPECT_EQ(eng::hostString(eng::HostValue(int64_t(5))), "5");
  m.clear();
}

}  // namespace
