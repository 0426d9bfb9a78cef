// A short soak through the headless host (the memory curve of a long one is
// scripts/soak): every photo that decodes is saved whole at its upright size,
// no save replaces another, no temporary stays behind, and from the tenth
// photo on neither memory nor the GL objects of the context grow.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "engine/files.h"
#include "engine/image.h"
#include "tests/soak/soak_session.h"

namespace {

void listFiles(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) listFiles(path, out);
    else out.push_back(path);
  }
  closedir(d);
}

std::string canonical(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

TEST(Soak, ThirtyPhotosOpenedAdjustedAndSaved) {
  const char* env = std::getenv("ORVELLA_SOAK_PHOTOS");
  int count = env ? std::max(21, std::atoi(env)) : 30;
  soak::Run run = soak::run(count, false);
  ASSERT_TRUE(run.launched) << run.error;
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(int(run.steps.size()), count);

  std::set<std::string> saved;
  for (const soak::Step& s : run.steps) {
    SCOPED_TRACE(s.photo.path + " (" + s.photo.kind + ")");
    if (!s.photo.decodable) {
      EXPECT_EQ(s.savedPath, "");
      continue;
    }
    ASSERT_NE(s.savedPath, "");
    EXPECT_TRUE(saved.insert(canonical(s.savedPath)).second) << "saved twice under one name";
    // Whole: the file decodes to the end, at the size of the upright photo.
    std::vector<uint8_t> bytes = eng::files::readBytes(s.savedPath);
    eng::codec::Decoded d;
    ASSERT_TRUE(eng::codec::decodeJpeg(bytes.data(), bytes.size(), d));
    EXPECT_FALSE(d.truncated);
    EXPECT_EQ(d.width, s.photo.uprightWidth);
    EXPECT_EQ(d.height, s.photo.uprightHeight);
    // Not overwritten by a later save: the same file, the same bytes.
    struct stat st {};
    ASSERT_EQ(stat(s.savedPath.c_str(), &st), 0);
    EXPECT_EQ(long(st.st_ino), s.savedInode);
    EXPECT_EQ(long(st.st_size), s.savedBytes);
  }
  // The gallery holds the saved photos and nothing else.
  std::vector<std::string> files;
  listFiles(run.saveDir, files);
  std::set<std::string> present;
  for (const auto& f : files) present.insert(canonical(f));
  EXPECT_EQ(present, saved);

  // Flat from the tenth photo on. The first ten hold every kind and size
  // once; the allocator keeps the blocks of the largest photo warm, and in
  // the second ten it settles (its peak is the reference), so from the
  // twentieth photo on nothing may grow past that by more than a few pages,
  // and the GL objects of a kind of photo are those of the same kind ten
  // photos before.
  //
  // Two measures: the peak, taken right after the largest photo, moves by
  // up to ~14 MiB between cycles of the same photos (445, 432, 421, 421,
  // 423 MiB over 50 photos: the driver's scratch memory is given back and
  // taken again at every execution), so it gets 32 MiB; the trough, after
  // the photo that does not open at the end of a cycle, is what the cycle
  // kept, and anything the photos leave behind raises it cycle after cycle,
  // so it gets 8 MiB. Underneath both, the heap in use (what is allocated
  // and not freed, on whatever pages) at the trough repeats from cycle to
  // cycle to a tenth of a MiB (144.5 or 144.6 MiB in every cycle of 60
  // photos, on a quiet machine and beside three other runs), so there a
  // cycle may add at most 1 MiB: a photo's pixels left behind once are more
  // than that. (After the broken photo in mid-cycle the heap holds 2 MiB
  // more from the second cycle on, or on a busy machine only from the
  // third: it is no measure of what a cycle kept. The trough at the end of
  // the second cycle then reads some 2.8 MiB below the third's, once; so a
  // cycle has kept heap only when the trough grew over the cycle before it
  // too.)
  int firstGl = 0;
  for (int i = 0; i < 10; ++i) firstGl = std::max(firstGl, run.steps[size_t(i)].glObjects);
  long settled = 0, settledTrough = 0;
  for (size_t i = 10; i < 20; ++i) settled = std::max(settled, run.steps[i].residentKiB);
  settledTrough = run.steps[19].residentKiB;
  const long peakSlackKiB = 32 * 1024, troughSlackKiB = 8 * 1024, heapSlackKiB = 1024;
  for (size_t i = 10; i < run.steps.size(); ++i) {
    SCOPED_TRACE("photo " + std::to_string(i));
    EXPECT_LE(run.steps[i].glObjects, firstGl);
    if (i >= 20) {
      EXPECT_LE(run.steps[i].residentKiB, settled + peakSlackKiB);
      if (i % 10 == 9) {
        EXPECT_LE(run.steps[i].residentKiB, settledTrough + troughSlackKiB) << "what a cycle kept";
        const long grew = run.steps[i].heapKiB - run.steps[i - 10].heapKiB;
        const long grewBefore = run.steps[i - 10].heapKiB - run.steps[i - 20].heapKiB;
        EXPECT_LE(std::min(grew, grewBefore), heapSlackKiB) << "heap a cycle kept";
      }
      EXPECT_EQ(run.steps[i].glObjects, run.steps[i - 10].glObjects) << "same kind of photo, other GL objects";
    }
  }
}

}  // namespace
