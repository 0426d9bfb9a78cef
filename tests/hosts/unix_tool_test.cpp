// `orvella` as a script uses it: what goes to standard output, standard
// error and the log, help and usage errors, "--", "-" for standard input
// and output through real pipes, the overwrite rule, the editor without a
// display, and the script runner's slider slots. Each case runs the built
// program through /bin/sh, as a user's shell would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/image.h"
#include "tests/hosts/host_test_files.h"
#include "tests/support/gl_test.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out, err;
};

using hosttest::slurp;

using hosttest::contains;

std::string orvellaBinary() {
  // build/tests/test_hosts -> build/hosts/orvella
  return fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/hosts/orvella";
}

// Runs `script` with /bin/sh in `cwd`, $ORVELLA naming the program, stdin
// from /dev/null unless the script says otherwise. The engine's log is not
// silenced by the environment (ORVELLA_QUIET=0): quiet is the program's own
// doing. `env` entries are added ("NAME=VALUE") or removed ("-NAME").
Result sh(const std::string& cwd, const std::string& script, std::vector<std::string> env = {}) {
  static int serial = 0;
  const std::string files = eng::test::freshDir("unix-tool-run") + std::to_string(serial++);
  env.push_back("ORVELLA=" + orvellaBinary());
  env.push_back("ORVELLA_QUIET=0");
  env.push_back("-ORVELLA_LOG");
  // Mesa warns on standard error about the older name of its cache setting.
  if (const char* cache = std::getenv("MESA_GLSL_CACHE_DIR")) {
    env.push_back("-MESA_GLSL_CACHE_DIR");
    env.push_back(std::string("MESA_SHADER_CACHE_DIR=") + cache);
  }
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool dropped = false;
    for (const auto& g : env) {
      std::string name = g[0] == '-' ? g.substr(1) + "=" : g.substr(0, g.find('=') + 1);
      dropped = dropped || v.compare(0, name.size(), name) == 0;
    }
    if (!dropped) envStore.push_back(v);
  }
  for (const auto& g : env)
    if (g[0] != '-') envStore.push_back(g);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh", dashC = "-c", text = script;
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (files + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (files + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  Result r;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, envp.data()) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(files + ".out");
  r.err = slurp(files + ".err");
  return r;
}

using hosttest::writePhoto;

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Streams, QuietByDefaultTimingWithVerboseLogOnRequest) {
  std::string dir = eng::test::freshDir("unix-quiet");
  writePhoto(dir + "p.jpg", 64, 48);
  Result r = sh(dir, "\"$ORVELLA\" fix p.jpg -o a.jpg --set idExposure=+20");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir + "a.jpg\n");
  EXPECT_EQ(r.err, "");

  r = sh(dir, "\"$ORVELLA\" fix -v p.jpg -o b.jpg");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir + "b.jpg\n");
  EXPECT_EQ(r.err.rfind("opened 64 x 48; decode and turn ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  // The engine's log and what the core prints itself go to the log file, by
  // option or by environment; "-" is standard error.
  for (const std::string& how : {std::string("\"$ORVELLA\" fix p.jpg -o c.jpg --log run.log"),
                                 std::string("ORVELLA_LOG=run.log \"$ORVELLA\" fix p.jpg -o c.jpg")}) {
    SCOPED_TRACE(how);
    fs::remove(dir + "run.log");
    fs::remove(dir + "c.jpg");
    r = sh(dir, how);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, dir + "c.jpg\n");
    EXPECT_EQ(r.err, "");
    std::string log = slurp(dir + "run.log");
    EXPECT_TRUE(contains(log, "Error parsing EXIF: code 1983\n")) << log;
    EXPECT_TRUE(contains(log, " setPendingImageToLoadJNI Bytes: ")) << log;
  }
  r = sh(dir, "\"$ORVELLA\" info p.jpg --log -");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.substr(0, 2), "{\n");
  EXPECT_FALSE(contains(r.out, "Error parsing EXIF")) << r.out;
  r = sh(dir, "\"$ORVELLA\" fix p.jpg -o d.jpg --log -");
  EXPECT_TRUE(contains(r.err, "setPendingImageToLoadJNI Bytes: ")) << r.err;
  EXPECT_EQ(r.out, dir + "d.jpg\n");
  r = sh(dir, "\"$ORVELLA\" fix p.jpg -o e.jpg --log no/such/folder/x.log");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "cannot open the log file no/such/folder/x.log")) << r.err;
  EXPECT_FALSE(fs::exists(dir + "e.jpg"));
}

TEST(Arguments, HelpOnStdoutUsageErrorsOnStderrAndDoubleDash) {
  std::string dir = eng::test::freshDir("unix-args");
  for (const char* cmd : {"", "fix", "info", "resize", "script"}) {
    SCOPED_TRACE(cmd);
    Result shortForm = sh(dir, std::string("\"$ORVELLA\" ") + cmd + " -h");
    Result longForm = sh(dir, std::string("\"$ORVELLA\" ") + cmd + " --help");
    EXPECT_EQ(shortForm.code, 0);
    EXPECT_EQ(shortForm.err, "");
    EXPECT_EQ(shortForm.out, longForm.out);
    EXPECT_TRUE(contains(shortForm.out, "usage: orvella")) << shortForm.out;
    EXPECT_TRUE(contains(shortForm.out, "Exit codes (the same for every command):\n  0  done\n")) << shortForm.out;
  }
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {{"fix", "no PHOTO given"},
               {"fix p.jpg --bogus", "unexpected argument '--bogus'"},
               {"info", "no photo given"},
               {"info --bogus p.jpg", "unknown option --bogus"},
               {"resize p.jpg", "expects IN and OUT"},
               {"script", "no FILE given"},
               {"--bogus", "unknown option --bogus"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = sh(dir, std::string("\"$ORVELLA\" ") + c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(contains(r.err, "usage: orvella")) << r.err;
  }

  // After --, a name that starts with - is a name.
  writePhoto(dir + "-odd.jpg", 40, 30);
  Result r = sh(dir, "\"$ORVELLA\" info -- -odd.jpg");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"decoded\": {\"width\": 40, \"height\": 30")) << r.out;
  r = sh(dir, "\"$ORVELLA\" fix -o out.png -- -odd.jpg");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir + "out.png\n");
  r = sh(dir, "\"$ORVELLA\" resize --long-side 20 -- -odd.jpg -small.jpg");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir + "-small.jpg\n");
  r = sh(dir, "\"$ORVELLA\" info -odd.jpg");
  EXPECT_EQ(r.code, 2);
}

TEST(Streams, DashReadsStandardInputAndWritesStandardOutputThroughPipes) {
  std::string dir = eng::test::freshDir("unix-pipes");
  std::string tmp = eng::test::freshDir("unix-pipes-tmp");
  writePhoto(dir + "p.jpg", 90, 60);
  Result r = sh(dir, "cat p.jpg | \"$ORVELLA\" fix - -o - --set idExposure=+20 | \"$ORVELLA\" info -",
                {"TMPDIR=" + tmp});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(r.out, "\"file\": \"-\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"decoded\": {\"width\": 90, \"height\": 60")) << r.out;
  // The photo on standard output is the one a file would hold, byte for
  // byte, and the private folder it went through is gone.
  r = sh(dir,
         "\"$ORVELLA\" fix - -o - --set idExposure=+20 < p.jpg > piped.jpg && "
         "\"$ORVELLA\" fix p.jpg -o named.jpg --set idExposure=+20 && cmp piped.jpg named.jpg",
         {"TMPDIR=" + tmp});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, dir + "named.jpg\n");
  EXPECT_TRUE(names(tmp).empty());
  for (const char* cmd : {"\"$ORVELLA\" fix - -o - --format png < p.jpg",
                          "\"$ORVELLA\" resize - - --long-side 30 --format png < p.jpg"}) {
    SCOPED_TRACE(cmd);
    r = sh(dir, cmd, {"TMPDIR=" + tmp});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
  // A reader that stops early: no message, and the private folder still goes.
  // (larger than a pipe holds, so the writer is still writing when it goes)
  writePhoto(dir + "big.jpg", 800, 600);
  r = sh(dir, "\"$ORVELLA\" fix big.jpg -o - --format png | head -c 10 > /dev/null", {"TMPDIR=" + tmp});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(names(tmp).empty());
  r = sh(dir, "\"$ORVELLA\" resize p.jpg - --long-side 30 | \"$ORVELLA\" info -");
  EXPECT_TRUE(contains(r.out, "\"decoded\": {\"width\": 30, \"height\": 20")) << r.out << r.err;
  // Not a photo, and nothing at all, on standard input.
  r = sh(dir, "echo hello | \"$ORVELLA\" fix - -o x.jpg");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "standard input is not a photo")) << r.err;
  r = sh(dir, "\"$ORVELLA\" info - < /dev/null");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "cannot read standard input: nothing was given")) << r.err;
  EXPECT_FALSE(fs::exists(dir + "x.jpg"));
  EXPECT_TRUE(names(tmp).empty());
}

TEST(Outputs, NothingIsReplacedWithoutForceAndResizeMakesItsFolder) {
  std::string dir = eng::test::freshDir("unix-force");
  writePhoto(dir + "p.jpg", 64, 48);
  // fix: a taken name gets a free one next to it; --force replaces.
  ASSERT_EQ(sh(dir, "\"$ORVELLA\" fix p.jpg -o a.jpg").code, 0);
  const std::string plain = slurp(dir + "a.jpg");
  Result r = sh(dir, "\"$ORVELLA\" fix p.jpg -o a.jpg --set idExposure=+20");
  EXPECT_EQ(r.out, dir + "a-1.jpg\n");
  EXPECT_EQ(slurp(dir + "a.jpg"), plain);
  r = sh(dir, "\"$ORVELLA\" fix p.jpg -o a.jpg --set idExposure=+20 --force");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir + "a.jpg\n");
  EXPECT_EQ(slurp(dir + "a.jpg"), slurp(dir + "a-1.jpg"));
  EXPECT_EQ(names(dir), (std::vector<std::string>{"a-1.jpg", "a.jpg", "p.jpg"}));
  r = sh(dir, "\"$ORVELLA\" fix p.jpg -o made/for/it/a.jpg");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir + "made/for/it/a.jpg\n");

  // resize: the same rule, and a missing folder is made.
  r = sh(dir, "\"$ORVELLA\" resize p.jpg new/deep/r.png --long-side 32");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir + "new/deep/r.png\n");
  const std::string small = slurp(dir + "new/deep/r.png");
  r = sh(dir, "\"$ORVELLA\" resize p.jpg new/deep/r.png --long-side 16");
  EXPECT_EQ(r.out, dir + "new/deep/r-1.png\n");
  EXPECT_EQ(slurp(dir + "new/deep/r.png"), small);
  r = sh(dir, "\"$ORVELLA\" resize p.jpg -o new/deep/r.png --long-side 16 --force");
  EXPECT_EQ(r.out, dir + "new/deep/r.png\n");
  EXPECT_EQ(slurp(dir + "new/deep/r.png"), slurp(dir + "new/deep/r-1.png"));
  EXPECT_EQ(names(dir + "new/deep"), (std::vector<std::string>{"r-1.png", "r.png"}));
  // A file where a folder must be: refused, nothing written.
  std::ofstream(dir + "blocker") << "x";
  r = sh(dir, "\"$ORVELLA\" resize p.jpg blocker/r.png --long-side 16");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "cannot write blocker/r.png")) << r.err;
}

TEST(Editor, WithoutADisplayItSaysSoAndSavesNothing) {
  std::string dir = eng::test::freshDir("unix-nodisplay");
  writePhoto(dir + "p.jpg", 64, 48);
  fs::create_directories(dir + "home");
  std::vector<std::string> env = {"-DISPLAY", "-WAYLAND_DISPLAY", "HOME=" + dir + "home",
                                  "XDG_CONFIG_HOME=" + dir + "home/config", "XDG_DATA_HOME=" + dir + "home/data"};
  Result r = sh(dir, "\"$ORVELLA\" p.jpg", env);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "no display")) << r.err;
  EXPECT_TRUE(contains(r.err, "orvella fix PHOTO")) << r.err;
  EXPECT_TRUE(names(dir + "home/Pictures/Kivent").empty());
  EXPECT_EQ(names(dir), (std::vector<std::string>{"home", "p.jpg"}));

  // Plain `orvella` without a display runs the short session on the bundled
  // photo and says where its pictures went; the Pictures folder stays empty.
  r = sh(dir, "\"$ORVELLA\"", env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "running a headless session on")) << r.err;
  EXPECT_TRUE(names(dir + "home/Pictures/Kivent").empty());
  EXPECT_EQ(names(dir), (std::vector<std::string>{"home", "p.jpg"}));
}

TEST(Editor, ScriptKeepsARotatedLogAndNamesTheSliderSlots) {
  std::string dir = eng::test::freshDir("unix-script");
  fs::create_directories(dir + "data");
  // A full log from earlier sessions moves to orvella.log.1.
  const std::string old(1 << 20, 'x');
  std::ofstream(dir + "data/orvella.log") << old;
  std::ofstream(dir + "run.txt") << "datadir data\nsavedir saves\nlaunch\nslider 9 50\n";
  Result r = sh(dir, "\"$ORVELLA\" script run.txt");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // The error names the slots there are and what the shown set puts on them.
  EXPECT_EQ(r.err,
            "orvella script: run.txt:4: slider 9: the slots are 0 (top) to 6 (bottom); the set idLights shows "
            "3 idFillLight, 4 idShadows, 5 idHighlights, 6 idDetails\n");
  EXPECT_EQ(slurp(dir + "data/orvella.log.1"), old);
  std::string log = slurp(dir + "data/orvella.log");
  EXPECT_TRUE(contains(log, " LoadShaders timeTaken: ")) << log.substr(0, 2000);
  EXPECT_LT(log.size(), old.size());

  std::ofstream(dir + "run2.txt") << "datadir data\nsavedir saves\nlaunch\nslider 1 50\n";
  r = sh(dir, "\"$ORVELLA\" script run2.txt");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "run2.txt:4: slider 1 is not shown; the set idLights shows 3 idFillLight")) << r.err;

  // The help names the slots of every set, from the catalogue.
  r = sh(dir, "\"$ORVELLA\" script --help");
  EXPECT_TRUE(contains(r.out, "  idExposure: 3 idExposure, 4 idGamma, 5 idBrightness, 6 idContrast\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  idAddNoise: 5 idAddNoise, 6 idAddColorNoise\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "orvella.log")) << r.out;
}

// `orvella warm-up` shares the programs out between workers of their own
// contexts: every program is drawn once, into the driver's cache (a save
// and a second run find them all there), and the completed warm-up is
// remembered. Two refused programs keep the registry small: blurs up to
// radius 2 and two medians, 25 programs and the table lookup.
TEST(WarmUpCommand, WorkersDrawEveryProgramIntoTheDriversCache) {
  const std::string dir = eng::test::freshDir("unix-warm-up");
  fs::create_directories(dir + "assets");
  hosttest::writeText(dir + "assets/settings.txt", "gl.refuse_programs = fixblur3,noise3\ngpu.remember_search = 0\n");
  const std::vector<std::string> env = {"ORVELLA_ASSETS=" + dir + "assets", "XDG_DATA_HOME=" + dir + "data"};
  // In the command itself: the run's own cache setting comes after these.
  const std::string warmUp = "MESA_SHADER_CACHE_DIR=\"$PWD/cache\" \"$ORVELLA\" warm-up";
  Result r = sh(dir, warmUp, env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "orvella warm-up: 27 programs drawn in ")) << r.out;
  const size_t cached = eng::test::driverCacheEntries(dir + "cache");
  EXPECT_GE(cached, 25u);
  EXPECT_TRUE(fs::exists(dir + "data/orvella/shader_warm_up.txt"));

  // A pointwise look saved at full size, in tiles (the photo is larger than
  // one), finds the code of the tiles' passes there too, which only the
  // engine's own render gives: one entry more at most, in a state not found
  // (four without that render; none for a 12 MP photo of one look).
  hosttest::writePhoto(dir + "photo.jpg", 1100, 1030);
  r = sh(dir,
         "MESA_SHADER_CACHE_DIR=\"$PWD/cache\" \"$ORVELLA\" fix photo.jpg -o out.jpg "
         "--set idExposure=+30 --set idSaturation=+20 --set idTemperature=+10",
         env);
  ASSERT_EQ(r.code, 0) << r.err;
  const size_t afterFix = eng::test::driverCacheEntries(dir + "cache");
  EXPECT_LE(afterFix, cached + 1);

  r = sh(dir, warmUp, env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "orvella warm-up: 27 programs drawn in ")) << r.out;
  // A launch adds two or three entries of its own every time, also with a
  // single worker; a program the first run had not cached would add more.
  EXPECT_LE(eng::test::driverCacheEntries(dir + "cache"), afterFix + 4);
}

}  // namespace
