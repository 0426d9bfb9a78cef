// Kills a writing process at random moments, many times, and checks what a
// user finds afterwards: the gallery holds only whole photos (they decode to
// the end at their full size) and the settings file still parses. Whether
// stale temporaries are cleaned up is not checked here.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "engine/files.h"
#include "engine/image.h"
#include "tests/support/gl_test.h"

namespace {

// Starts the child and waits (at most `seconds`) for its "ready" line.
pid_t startChild(const std::vector<std::string>& args, double seconds) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // Whatever the child prints before (EXIF notes, ...) is passed over.
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  bool ok = false;
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buf[256];
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got <= 0) break;
    seen.append(buf, size_t(got));
    ok = seen.find("ready\n") != std::string::npos;
  }
  close(out[0]);
  if (!ok) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void killAfter(pid_t pid, std::chrono::microseconds delay) {
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Files of `dir` and below, hidden ones (temporaries) left out.
void visibleFiles(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) visibleFiles(path, out);
    else out.push_back(path);
  }
  closedir(d);
}

void expectSettingsParse(const std::string& dataDir) {
  std::string path = dataDir + "user_defaults.json";
  if (access(path.c_str(), F_OK) != 0) return;  // killed before the first write
  std::string text = eng::files::readText(path);
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  EXPECT_FALSE(doc.HasParseError()) << path << ": " << text.substr(0, 200);
  EXPECT_TRUE(doc.IsObject());
}

int kills(int fallback) {
  const char* env = std::getenv("ORVELLA_KILLS");
  return env ? std::max(1, std::atoi(env)) : fallback;
}

TEST(Kill, ASaveKilledAtAnyMomentLeavesOnlyWholePhotos) {
  std::string photos = eng::test::freshDir("kill-photos"), data = eng::test::freshDir("kill-data"),
              pictures = eng::test::freshDir("kill-pictures");
  const int w = 1600, h = 1200;
  eng::Image photo = eng::test::makeImage(w, h, 3, [&](int x, int y, uint8_t* px) {
    px[0] = uint8_t(x * 255 / w);
    px[1] = uint8_t(y * 255 / h);
    px[2] = uint8_t((x ^ y) & 0xFF);
  });
  ASSERT_TRUE(photo.saveToFile(photos + "photo.jpg", true, 92));

  std::mt19937 random(std::random_device{}());
  const int n = kills(20);
  int started = 0;
  for (int k = 0; k < n; ++k) {
    pid_t pid = startChild({KILL_CHILD, "save", data, pictures, photos + "photo.jpg"}, 60);
    if (pid < 0) continue;
    ++started;
    // A save of this photo takes about a second on llvmpipe; the kill lands
    // anywhere in the first few saves.
    auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000000)(random));
    killAfter(pid, delay);

    std::vector<std::string> files;
    visibleFiles(pictures, files);
    for (const std::string& f : files) {
      SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(delay.count()) + " us: " + f);
      std::vector<uint8_t> bytes = eng::files::readBytes(f);
      eng::codec::Decoded d;
      ASSERT_TRUE(eng::codec::decodeJpeg(bytes.data(), bytes.size(), d));
      EXPECT_FALSE(d.truncated);
      EXPECT_EQ(d.width, w);
      EXPECT_EQ(d.height, h);
    }
    expectSettingsParse(data);
  }
  EXPECT_EQ(started, n) << "the child did not get ready";
  std::vector<std::string> files;
  visibleFiles(pictures, files);
  EXPECT_GT(files.size(), 0u) << "no kill came late enough to let a save finish";
}

TEST(Kill, AUserDefaultsWriteKilledAtAnyMomentLeavesSettingsThatParse) {
  std::string data = eng::test::freshDir("kill-defaults");
  std::mt19937 random(std::random_device{}());
  const int n = kills(60);
  for (int k = 0; k < n; ++k) {
    pid_t pid = startChild({KILL_CHILD, "defaults", data}, 20);
    ASSERT_GT(pid, 0);
    auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random));
    killAfter(pid, delay);
    SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(delay.count()) + " us");
    expectSettingsParse(data);
  }
}

}  // namespace
