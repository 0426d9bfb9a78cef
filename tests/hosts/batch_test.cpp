// Many photos at once and presets, through the real `orvella` program: what
// is written, under which names, what is said, the exit code, and that a
// photo comes out of a batch byte for byte as it comes out alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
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

struct Ran {
  int code = -1;
  std::string out, err;
};

using hosttest::slurp;

// orvella ARGS in `cwd`, stdout and stderr to files (so not a terminal),
// with `env` ("NAME=value") before the test's own environment.
Ran orvella(const std::string& cwd, std::vector<std::string> args, std::vector<std::string> env = {}) {
  static int serial = 0;
  const std::string base = eng::test::freshDir("batch-run") + std::to_string(serial++);
  args.insert(args.begin(), fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/hosts/orvella");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  Ran r;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(base + ".out");
  r.err = slurp(base + ".err");
  return r;
}

void writePhoto(const std::string& path, int w, int h) {
  const bool jpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") != 0;
  ASSERT_TRUE(eng::test::asymmetricImage(w, h, 3).saveToFile(path, true, jpeg ? 95 : 92));
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Photos of a batch: a JPEG and a PNG, one wider than the working size (so
// it is reduced on a worker and scaled back by the save worker), one in a
// folder of its own with a name the first already has, and one that is
// not a photo at all.
struct Photos {
  std::string dir = eng::test::freshDir("batch-photos");
  Photos() {
    fs::create_directory(dir + "sub");
    writePhoto(dir + "IMG_0042.jpg", 160, 120);
    writePhoto(dir + "wide.jpg", 2900, 40);
    writePhoto(dir + "flat.png", 90, 130);
    writePhoto(dir + "sub/IMG_0042.jpg", 70, 50);
    std::ofstream(dir + "broken.jpg") << "not a photo";
  }
};

TEST(Batch, FixSavesEveryPhotoItCanUnderItsOwnNameAsItWouldAlone) {
  Photos p;
  const std::vector<std::string> adjust = {"--set", "idExposure=+20", "--set", "idAddMotionAngle=45"};
  std::vector<std::string> args = {"fix", "IMG_0042.jpg", "broken.jpg", "wide.jpg", "flat.png", "sub/IMG_0042.jpg",
                                   "-d", "out"};
  args.insert(args.end(), adjust.begin(), adjust.end());
  const Ran batch = orvella(p.dir, args);
  // The broken photo is reported and the others are saved; it could not be
  // used, so the exit code is 2.
  EXPECT_EQ(batch.code, 2) << batch.err;
  EXPECT_EQ(names(p.dir + "out"),
            (std::vector<std::string>{"IMG_0042-1.jpg", "IMG_0042.jpg", "flat.png", "wide.jpg"}));
  EXPECT_TRUE(has(batch.err, "] broken.jpg failed: not a photo")) << batch.err;
  EXPECT_TRUE(has(batch.err, "orvella fix: 4 of 5 photos saved to " + p.dir + "out/")) << batch.err;
  EXPECT_TRUE(has(batch.err, "1 failed: broken.jpg")) << batch.err;
  // Not a terminal: one plain line per photo, never redrawn.
  EXPECT_FALSE(has(batch.err, "\r")) << batch.err;
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(has(batch.err, "[" + std::to_string(k) + "/5] ")) << k << batch.err;
  for (const char* name : {"IMG_0042.jpg", "IMG_0042-1.jpg", "flat.png", "wide.jpg"})
    EXPECT_TRUE(has(batch.out, p.dir + "out/" + name + "\n")) << batch.out;

  // Each one alone, with -o: the same bytes.
  struct Alone {
    const char* input;
    const char* batchName;
  } alone[] = {{"IMG_0042.jpg", "IMG_0042.jpg"},
               {"wide.jpg", "wide.jpg"},
               {"flat.png", "flat.png"},
               {"sub/IMG_0042.jpg", "IMG_0042-1.jpg"}};
  for (const Alone& a : alone) {
    std::vector<std::string> one = {"fix", a.input, "-o", std::string("single/") + a.batchName};
    one.insert(one.end(), adjust.begin(), adjust.end());
    fs::create_directories(p.dir + "single");
    ASSERT_EQ(orvella(p.dir, one).code, 0) << a.input;
    const std::string single = slurp(p.dir + "single/" + a.batchName);
    EXPECT_GT(single.size(), 100u) << a.input;
    EXPECT_TRUE(single == slurp(p.dir + "out/" + a.batchName)) << a.input << ": the batch wrote other bytes";
  }
  eng::Image wide;
  ASSERT_TRUE(wide.initWithFile(p.dir + "out/wide.jpg"));
  EXPECT_EQ(wide.width(), 2900);
  EXPECT_EQ(wide.height(), 40);

  // Again into the same folder: nothing is replaced, every photo gets a
  // name of its own.
  const std::string before = slurp(p.dir + "out/IMG_0042.jpg");
  const Ran again = orvella(p.dir, {"fix", "IMG_0042.jpg", "flat.png", "-d", "out"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(names(p.dir + "out"), (std::vector<std::string>{"IMG_0042-1.jpg", "IMG_0042-2.jpg", "IMG_0042.jpg",
                                                            "flat-1.png", "flat.png", "wide.jpg"}));
  EXPECT_TRUE(slurp(p.dir + "out/IMG_0042.jpg") == before);
}

// A photo of its own look: `seed` shifts every channel's pattern, so two
// photos of one size differ everywhere.
void writeVariedPhoto(const std::string& path, int w, int h, int seed) {
  eng::Image img = eng::test::asymmetricImage(w, h, 3);
  uint8_t* px = img.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, px += 3)
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(px[c] ^ ((x * (3 + c) + y * 5 + seed * 71) & 0x3f));
  ASSERT_TRUE(img.saveToFile(path, true, 95));
}

// One engine serves a whole batch: its registry, its targets while the size
// stays, and the caches it builds (detail layers, noise mask) must never
// carry one photo into the next. Photos of two sizes alternate, the second
// photo is not one, and each kind of save is in the table: the working
// copy scaled back (spatial adjustments, with both caches), the photo
// rendered at its opened size (pointwise ones, on the photos wider than the
// working size), the same look through a colour table made for the batch
// (forced here: these photos have too few pixels for it to pay) and the
// photo written as opened (none).
TEST(Batch, OneEngineForEveryPhotoGivesEachTheBytesItGetsAlone) {
  const std::string dir = eng::test::freshDir("batch-reuse");
  fs::create_directories(dir + "always-table");
  hosttest::writeText(dir + "always-table/settings.txt", "fix.colour_table_pixels = 0\n");
  writeVariedPhoto(dir + "a1.jpg", 2900, 60, 1);
  writeVariedPhoto(dir + "b1.jpg", 150, 110, 2);
  writeVariedPhoto(dir + "a2.jpg", 2900, 60, 3);
  writeVariedPhoto(dir + "b2.jpg", 150, 110, 4);
  std::ofstream(dir + "bad.jpg") << "\xff\xd8 not a photo";
  const std::vector<std::string> photos = {"a1.jpg", "bad.jpg", "b1.jpg", "a2.jpg", "b2.jpg"};
  const std::vector<std::string> pointwise = {"--set", "idExposure=+20", "--set", "idTemperature=-15"};
  struct Row {
    const char* name;
    std::vector<std::string> adjust;
    bool table = false;
  } rows[] = {
      {"spatial", {"--set", "idFixNoise=+40", "--set", "idDetails=+30", "--set", "idExposure=+20"}},
      {"pointwise", pointwise},
      {"table", pointwise, true},
      {"none", {}},
  };
  for (const Row& r : rows) {
    const std::string out = std::string("out-") + r.name;
    std::vector<std::string> args = {"fix"};
    args.insert(args.end(), photos.begin(), photos.end());
    args.insert(args.end(), {"-d", out});
    args.insert(args.end(), r.adjust.begin(), r.adjust.end());
    args.insert(args.end(), {"--log", r.name + std::string(".log")});
    std::vector<std::string> env;
    if (r.table) env.push_back("ORVELLA_ASSETS=" + dir + "always-table");
    const Ran batch = orvella(dir, args, env);
    EXPECT_EQ(batch.code, 2) << r.name << batch.err;
    EXPECT_EQ(has(slurp(dir + r.name + ".log"), "ColourTable timeTaken"), r.table) << r.name;
    EXPECT_TRUE(has(batch.err, "] bad.jpg failed: not a photo")) << r.name << batch.err;
    EXPECT_EQ(names(dir + out), (std::vector<std::string>{"a1.jpg", "a2.jpg", "b1.jpg", "b2.jpg"})) << r.name;
    std::string previous;
    for (const char* photo : {"a1.jpg", "a2.jpg", "b1.jpg", "b2.jpg"}) {
      std::vector<std::string> one = {"fix", photo, "-o", std::string("single-") + r.name + "-" + photo};
      one.insert(one.end(), r.adjust.begin(), r.adjust.end());
      ASSERT_EQ(orvella(dir, one).code, 0) << r.name << " " << photo;
      const std::string single = slurp(dir + one[3]);
      EXPECT_GT(single.size(), 100u) << r.name << " " << photo;
      EXPECT_TRUE(single == slurp(dir + out + "/" + photo)) << r.name << " " << photo << ": the batch wrote other bytes";
      EXPECT_FALSE(single == previous) << r.name << " " << photo << ": two photos came out alike";
      previous = single;
    }
    eng::Image wide;
    ASSERT_TRUE(wide.initWithFile(dir + out + "/a2.jpg"));
    EXPECT_EQ(wide.width(), 2900);
    EXPECT_EQ(wide.height(), 60);
  }
}

TEST(Batch, ResizeWritesEveryPhotoItCanAsItWouldAlone) {
  Photos p;
  const Ran batch = orvella(p.dir, {"resize", "IMG_0042.jpg", "broken.jpg", "flat.png", "sub/IMG_0042.jpg",
                                    "--long-side", "64", "-d", "small"});
  EXPECT_EQ(batch.code, 2) << batch.err;
  EXPECT_EQ(names(p.dir + "small"), (std::vector<std::string>{"IMG_0042-1.jpg", "IMG_0042.jpg", "flat.png"}));
  EXPECT_TRUE(has(batch.err, "] broken.jpg failed: broken.jpg is not a JPEG or PNG photo")) << batch.err;
  EXPECT_TRUE(has(batch.err, "orvella resize: 3 of 4 photos written")) << batch.err;
  ASSERT_EQ(orvella(p.dir, {"resize", "flat.png", "alone.png", "--long-side", "64"}).code, 0);
  EXPECT_TRUE(slurp(p.dir + "alone.png") == slurp(p.dir + "small/flat.png"));
  ASSERT_EQ(orvella(p.dir, {"resize", "sub/IMG_0042.jpg", "alone.jpg", "--long-side", "64"}).code, 0);
  EXPECT_TRUE(slurp(p.dir + "alone.jpg") == slurp(p.dir + "small/IMG_0042-1.jpg"));
}

TEST(Batch, RequestsThatCannotWorkAreRefusedBeforeAnyPhoto) {
  Photos p;
  struct Row {
    std::vector<std::string> args;
    const char* says;
  } rows[] = {
      {{"fix", "IMG_0042.jpg", "flat.png"}, "2 photos need -d OUTDIR"},
      {{"fix", "IMG_0042.jpg", "-o", "x.jpg", "-d", "out"}, "give one of them"},
      {{"fix", "IMG_0042.jpg", "flat.png", "--set", "idNoSuch=+3", "-d", "out"}, "unknown adjustment 'idNoSuch'"},
      // A value no slider shows is the same for every photo: the batch
      // stops at once.
      {{"fix", "IMG_0042.jpg", "flat.png", "--set", "idExposure=+80", "-d", "out"}, "idExposure cannot be +80"},
      {{"fix", "IMG_0042.jpg", "-d", "IMG_0042.jpg"}, "is not a folder"},
      {{"resize", "IMG_0042.jpg", "flat.png", "wide.jpg", "--long-side", "64"}, "expects IN and OUT"},
      {{"resize", "-d", "out", "--long-side", "64"}, "-d OUTDIR takes IN..."},
      {{"resize", "IMG_0042.jpg", "-d", "out", "-o", "x.jpg", "--long-side", "64"}, "-d OUTDIR takes IN..."},
      {{"fix", "IMG_0042.jpg", "flat.png", "-d", "out", "--force"}, "-d never replaces a file"},
  };
  for (const Row& r : rows) {
    const Ran run = orvella(p.dir, r.args);
    EXPECT_NE(run.code, 0) << r.says;
    EXPECT_TRUE(has(run.err, r.says)) << r.says << ": " << run.err;
    EXPECT_FALSE(fs::exists(p.dir + "out") && !fs::is_empty(p.dir + "out")) << r.says << ": wrote a photo";
  }
}

TEST(Presets, APresetIsItsSetsAndASetAfterItWins) {
  Photos p;
  std::ofstream(p.dir + "warm.json") << "{\"idExposure\": \"+20\", \"idTemperature\": \"+15\"}\n";
  auto fixed = [&](const std::string& out, std::vector<std::string> adjust) {
    std::vector<std::string> args = {"fix", "IMG_0042.jpg", "-o", out};
    args.insert(args.end(), adjust.begin(), adjust.end());
    const Ran r = orvella(p.dir, args);
    EXPECT_EQ(r.code, 0) << out << r.err;
    return slurp(p.dir + out);
  };
  const std::string viaPreset = fixed("preset.png", {"--preset", "warm.json"});
  EXPECT_TRUE(viaPreset == fixed("sets.png", {"--set", "idExposure=+20", "--set", "idTemperature=+15"}));
  // --set after the preset overrides its exposure; before it, the preset wins.
  const std::string overridden = fixed("over.png", {"--preset", "warm.json", "--set", "idExposure=+0"});
  EXPECT_TRUE(overridden == fixed("temp.png", {"--set", "idTemperature=+15"}));
  EXPECT_TRUE(fixed("under.png", {"--set", "idExposure=+0", "--preset", "warm.json"}) == viaPreset);
  EXPECT_FALSE(overridden == viaPreset);

  struct Bad {
    const char* file;
    const char* text;
    const char* says;
  } bad[] = {{"unknown.json", "{\"idExposur\": \"+20\"}", "unknown adjustment 'idExposur'"},
             {"value.json", "{\"idExposure\": \"+80\"}", "idExposure cannot be +80"},
             {"broken.json", "{\"idExposure\": ", "not JSON"},
             {"missing.json", nullptr, "missing.json: not a file"}};
  for (const Bad& b : bad) {
    if (b.text) std::ofstream(p.dir + b.file) << b.text;
    const Ran r = orvella(p.dir, {"fix", "IMG_0042.jpg", "--preset", b.file, "-o", "bad.png"});
    EXPECT_EQ(r.code, 2) << b.file;
    EXPECT_TRUE(has(r.err, b.says)) << b.file << ": " << r.err;
    EXPECT_FALSE(fs::exists(p.dir + "bad.png")) << b.file;
  }
}

// The editor writes its adjustments as a preset (the script step); the
// command line given that preset saves what the editor saved.
TEST(Presets, TheEditorsPresetFixesAPhotoAsTheEditorDid) {
  Photos p;
  std::ofstream(p.dir + "edit.txt") << "savedir saved\n"
                                       "datadir data\n"
                                       "launch\n"
                                       "wait 4\n"
                                       "pick IMG_0042.jpg\n"
                                       "press open\n"
                                       "wait 2\n"
                                       "press effects\n"
                                       "wait 1\n"
                                       "menu idExposure\n"
                                       "wait 1\n"
                                       "slider 3 80\n"
                                       "wait 1\n"
                                       "write-preset edit.json\n"
                                       "press save\n"
                                       "wait-save 60\n";
  const Ran edit = orvella(p.dir, {"script", "edit.txt"});
  ASSERT_EQ(edit.code, 0) << edit.err << edit.out;
  const std::string preset = slurp(p.dir + "edit.json");
  EXPECT_TRUE(has(preset, "\"idExposure\": \"+")) << preset;
  std::vector<std::string> saved = names(p.dir + "saved/Kivent");
  ASSERT_EQ(saved.size(), 1u);
  const Ran fix = orvella(p.dir, {"fix", "IMG_0042.jpg", "--preset", "edit.json", "-o", "fixed.jpg"});
  ASSERT_EQ(fix.code, 0) << fix.err;
  EXPECT_TRUE(slurp(p.dir + "fixed.jpg") == slurp(p.dir + "saved/Kivent/" + saved[0]));
}

}  // namespace
