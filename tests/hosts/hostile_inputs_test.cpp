// The `orvella` program run as a user or a careless script runs it: relative
// paths and odd names, folders and FIFOs where a photo is expected, inputs
// and outputs that are too large, outputs without a name, saves that fail or
// were killed. Each case checks the exit code, the message and the files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/image.h"
#include "tests/hosts/host_test_files.h"
#include "tests/support/gl_test.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;  // exit code; -1 when it had to be killed
  std::string out, err;
};

std::string orvellaBinary() {
  // build/tests/test_hosts -> build/hosts/orvella
  return fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/hosts/orvella";
}

using hosttest::slurp;

// Runs orvella in `cwd` with `args`, stdin from /dev/null, killed after
// `seconds` (a hang is a failure, not a stuck test).
Result orvella(const std::string& cwd, std::vector<std::string> args, std::vector<std::string> env = {},
            int seconds = 120) {
  static int serial = 0;
  std::string outFile = eng::test::freshDir("orvella-run") + "out" + std::to_string(serial++);
  std::vector<std::string> argStore = {orvellaBinary()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = env;  // given values replace inherited ones
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const auto& g : env) replaced = replaced || v.compare(0, g.find('=') + 1, g, 0, g.find('=') + 1) == 0;
    if (!replaced) envStore.push_back(v);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (outFile + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (outFile + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.err = slurp(outFile + ".err") + "\n[killed after " + std::to_string(seconds) + " s]";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(outFile + ".out");
  r.err = slurp(outFile + ".err");
  return r;
}

using hosttest::writePhoto;

using hosttest::writeText;

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A process id that is certainly not running any more.
pid_t deadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

using hosttest::contains;

TEST(UserPaths, RelativePathsAndOddNamesAreTheUsersFiles) {
  std::string dir = eng::test::freshDir("cli-relative");
  // A photo named like the bundled one, but of its own size: the user's file
  // is the one read, never the asset.
  writePhoto(dir + "onboard.jpg", 36, 20);
  writePhoto(dir + "my photo #1 \xc3\xa9.jpg", 30, 18);
  fs::create_directory(dir + "sub");
  Result r = orvella(dir, {"info", "onboard.jpg"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"decoded\": {\"width\": 36, \"height\": 20")) << r.out;
  r = orvella(dir + "sub", {"info", "../onboard.jpg"});
  EXPECT_TRUE(contains(r.out, "\"width\": 36")) << r.out << r.err;
  r = orvella(dir + "sub", {"info", "onboard.jpg"});  // not here: an error, not the asset
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "cannot read onboard.jpg: No such file")) << r.err;

  r = orvella(dir, {"resize", "./my photo #1 \xc3\xa9.jpg", "sub/small.png", "--long-side", "15"});
  ASSERT_EQ(r.code, 0) << r.err;
  eng::Image small;
  ASSERT_TRUE(small.initWithFile(dir + "sub/small.png"));
  EXPECT_EQ(small.width(), 15);
  EXPECT_EQ(small.height(), 9);

  r = orvella(dir, {"fix", "my photo #1 \xc3\xa9.jpg", "-o", "sub/fixed.png", "--set", "idExposure=+20"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, dir + "sub/fixed.png")) << r.out;
  eng::Image fixed;
  ASSERT_TRUE(fixed.initWithFile(dir + "sub/fixed.png"));
  EXPECT_EQ(fixed.width(), 30);
}

TEST(UserPaths, OnlyRegularFilesWithinTheLimitAreRead) {
  std::string dir = eng::test::freshDir("cli-not-regular");
  writePhoto(dir + "p.jpg", 40, 30);
  fs::create_directory(dir + "folder.jpg");
  ASSERT_EQ(mkfifo((dir + "pipe.jpg").c_str(), 0644), 0);
  struct Case {
    std::string input, says;
  } cases[] = {{"folder.jpg", "is a directory"}, {"pipe.jpg", "is a FIFO"}, {"gone.jpg", "No such file"}};
  for (const Case& c : cases) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"info", c.input}, {"resize", c.input, "o.png", "--long-side", "10"},
          {"fix", c.input, "-o", "o.png"}, {"script", c.input}, {"--headless", c.input}}) {
      SCOPED_TRACE(args[0] + " " + c.input);
      Result r = orvella(dir, args, {}, 20);
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_TRUE(contains(r.err, "cannot read " + c.input + ": " + c.says)) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir + "o.png"));

  // The size limit is a setting; a file above it is refused before it is read.
  std::string assets = eng::test::freshDir("cli-limit-assets");
  writeText(assets + "settings.txt", "input.max_bytes = 100\n");
  Result r = orvella(dir, {"info", "p.jpg"}, {"ORVELLA_ASSETS=" + assets});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "more than the 100 allowed (setting input.max_bytes)")) << r.err;
  EXPECT_EQ(orvella(dir, {"info", "p.jpg"}).code, 0);
}

TEST(Outputs, ResizeBeyondThePixelLimitIsRefusedBeforeAllocating) {
  std::string dir = eng::test::freshDir("cli-resize-huge");
  writePhoto(dir + "tiny.jpg", 2, 2);
  Result r = orvella(dir, {"resize", "tiny.jpg", "big.png", "--long-side", "65535"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "65535x65535")) << r.err;
  EXPECT_TRUE(contains(r.err, "image.max_pixels")) << r.err;
  EXPECT_FALSE(fs::exists(dir + "big.png"));
  // At the limit's side of the line it still works.
  r = orvella(dir, {"resize", "tiny.jpg", "ok.png", "--long-side", "1000"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(Outputs, AFolderGetsAGeneratedNameAndANameWithoutStemIsRefused) {
  std::string dir = eng::test::freshDir("cli-out-names");
  writePhoto(dir + "p.jpg", 40, 30);
  fs::create_directory(dir + "into");
  fs::create_directory(dir + "existing");
  for (const char* out : {"into/", "existing"}) {
    SCOPED_TRACE(out);
    Result r = orvella(dir, {"fix", "p.jpg", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> got = names(dir + std::string(out));
    ASSERT_EQ(got.size(), 1u);
    // YYYYMMDD_HHMMSS.jpg, a JPEG
    EXPECT_EQ(got[0].size(), 19u) << got[0];
    EXPECT_EQ(got[0].substr(8, 1) + got[0].substr(15), "_.jpg") << got[0];
    std::string bytes = slurp(dir + out + (std::string(out).back() == '/' ? "" : "/") + got[0]);
    EXPECT_EQ(bytes.substr(0, 2), "\xff\xd8");
  }
  for (const char* out : {"into/.png", ".jpg", "into/.."}) {
    SCOPED_TRACE(out);
    Result r = orvella(dir, {"fix", "p.jpg", "-o", out});
    if (std::string(out) == "into/..") {
      EXPECT_EQ(r.code, 0) << r.err;  // ".." is a folder: a name is made in it
      continue;
    }
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "has no name before its extension")) << r.err;
  }
  EXPECT_EQ(names(dir + "into").size(), 1u);
  EXPECT_FALSE(fs::exists(dir + "into/.png"));
  EXPECT_FALSE(fs::exists(dir + ".jpg"));
  EXPECT_FALSE(fs::exists(dir + "into/-1"));
}

TEST(Saves, TemporariesOfKilledSavesAreRemovedAndLiveOnesKept) {
  std::string dir = eng::test::freshDir("cli-temporaries");
  writePhoto(dir + "p.jpg", 40, 30);
  fs::create_directory(dir + "gallery");
  std::string dead = std::to_string(deadPid());
  std::string live = std::to_string(getpid());  // this test program: still running
  writeText(dir + "gallery/.p.part-" + dead + "-0.jpg", std::string(5000, 'x'));
  writeText(dir + "gallery/.p.part-" + dead + "-7", "x");
  writeText(dir + "gallery/.q.part-" + live + "-0.jpg", "in use");
  writeText(dir + "gallery/.notes.part-x-0.jpg", "not ours");
  Result r = orvella(dir, {"fix", "p.jpg", "-o", "gallery/p.jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(names(dir + "gallery"),
            (std::vector<std::string>{".notes.part-x-0.jpg", ".q.part-" + live + "-0.jpg", "p.jpg"}));

  // At the start of the application, before any save, in its gallery folder.
  std::string saves = dir + "saves/";
  fs::create_directories(saves + "Kivent");
  writeText(saves + "Kivent/.20200101_000000.part-" + dead + "-3.jpg", "half");
  writeText(dir + "start.txt", "savedir saves\ndatadir data\nlaunch\n");
  r = orvella(dir, {"script", "start.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(names(saves + "Kivent").empty());
}

// A script named by a relative path, run from another folder: its steps'
// paths are its own folder's; a relative data folder keeps the settings
// from one run to the next, and a settings file nested too deep to parse is
// set aside on the first run without stopping it.
TEST(Scripts, RelativeScriptKeepsItsFilesAndSettings) {
  std::string dir = eng::test::freshDir("cli-script");
  fs::create_directories(dir + "job/data");
  writePhoto(dir + "job/mine.jpg", 400, 300);
  std::string nested = "{\"a\":" + std::string(2 * 1024 * 1024, '[') + std::string(2 * 1024 * 1024, ']') + "}";
  writeText(dir + "job/data/user_defaults.json", nested);
  writeText(dir + "job/run.txt",
            "savedir out  # comments still work\n"
            "datadir data\n"
            "pick mine.jpg\n"
            "launch\n"
            "press open\n"
            "wait 1\n"
            "press save\n"
            "wait-save 60\n");
  Result first = orvella(dir, {"script", "job/run.txt"}, {}, 300);
  ASSERT_EQ(first.code, 0) << first.err;
  std::vector<std::string> saved = names(dir + "job/out/Kivent");
  ASSERT_EQ(saved.size(), 1u);
  eng::Image img;
  ASSERT_TRUE(img.initWithFile(dir + "job/out/Kivent/" + saved[0]));
  EXPECT_EQ(img.width(), 400);
  EXPECT_EQ(slurp(dir + "job/data/user_defaults.json.broken").size(), nested.size());
  std::string settings = slurp(dir + "job/data/user_defaults.json");
  EXPECT_TRUE(contains(settings, "\"saved_images_count\":1")) << settings;
  size_t at = settings.find("\"install_uuid\":\"");
  ASSERT_NE(at, std::string::npos) << settings;
  std::string uuid = settings.substr(at, 16 + 20 + 1);

  Result second = orvella(dir + "job", {"script", "./run.txt"}, {}, 300);
  ASSERT_EQ(second.code, 0) << second.err;
  settings = slurp(dir + "job/data/user_defaults.json");
  EXPECT_TRUE(contains(settings, "\"saved_images_count\":2")) << settings;
  EXPECT_TRUE(contains(settings, uuid)) << settings;
  EXPECT_EQ(names(dir + "job/out/Kivent").size(), 2u);
}

TEST(Scripts, WaitSaveFailsWhenNoPhotoWasWritten) {
  std::string dir = eng::test::freshDir("cli-script-nosave");
  writeText(dir + "blocker", "a file where the save folder should be");
  writeText(dir + "run.txt",
            "savedir blocker\n"
            "launch\n"
            "press save\n"
            "wait-save 60\n"
            "echo not reached\n");
  Result r = orvella(dir, {"script", "run.txt"}, {}, 300);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "run.txt:4: the save ended without a photo written")) << r.err;
  EXPECT_FALSE(contains(r.out, "not reached"));
}

}  // namespace
