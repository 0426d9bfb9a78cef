// What each adjustment set's execution costs as the live preview of a drag
// measures it (LivePreview: from the end of the earlier GPU work to the end
// of the execution's, glFinish on both sides), per photo size, against the
// 30 ms under which a drag processes live.
//
// For each photo (12 MP, whose working copy is 2830 x 2122; about 1 MP; and
// small ones), each set is put on the sliders and its bottom slider
// released at alternating values: "first" is the first execution of the set
// after the open (a software GPU compiles a program at its first draw),
// "steady" the median of the next runs, "live" whether a drag on it would
// follow the finger.
//
// Run: bench_live_preview [--sizes=4000x3000,1155x866,640x480,320x240]
//                         [--runs=N]
// Output: one row per photo and set, tab-separated.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "editor/live_preview.h"
#include "engine/files.h"
#include "engine/image.h"
#include "gpu/process_image.h"
#include "hosts/headless/editor_driver.h"
#include "hosts/headless/headless_host.h"
#include "widgets/kvt_dialog.h"

namespace {

struct PhotoSize {
  int w, h;
};

std::string makePhoto(const std::string& dir, PhotoSize s) {
  std::string path = dir + "/photo_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".jpg";
  if (eng::files::exists(path)) return path;
  eng::PixelBytes px(size_t(s.w) * s.h * 3);
  uint32_t seed = 7;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int n = int(seed >> 27) - 16;
      uint8_t* p = &px[(size_t(y) * s.w + x) * 3];
      p[0] = uint8_t(std::clamp(40 + 170 * x / s.w + n, 0, 255));
      p[1] = uint8_t(std::clamp(30 + 150 * y / s.h + ((x / 23 + y / 37) % 3) * 18 + n, 0, 255));
      p[2] = uint8_t(std::clamp(120 + ((x / 16 + y / 16) % 2) * 40 + n, 0, 255));
    }
  eng::Image img;
  img.initWithBuffer(std::move(px), s.w, s.h, 3);
  return img.saveToFile(path, true, 92) ? path : "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<PhotoSize> sizes = {{4000, 3000}, {1155, 866}, {640, 480}, {320, 240}};
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
      sizes.clear();
      for (const char* p = argv[i] + 8; *p;) {
        PhotoSize s{};
        if (std::sscanf(p, "%dx%d", &s.w, &s.h) == 2) sizes.push_back(s);
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
      }
    } else if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::max(2, std::atoi(argv[i] + 7));
    }
  }
  char tmpl[] = "/tmp/orvella-live-preview-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  HostOptions o;
  o.width = 1080;
  o.height = 1920;
  o.dpi = 480;
  o.dataDir = dir + "/data/";
  o.saveDir = dir + "/pictures/";
  o.language = "en";
  o.region = "US";
  HeadlessHost host(o);
  if (!host.launch()) {
    std::fprintf(stderr, "bench: no session\n");
    return 1;
  }
  EditorDriver driver(host);
  if (!driver.waitForEditor(60)) {
    std::fprintf(stderr, "bench: %s\n", driver.lastError().c_str());
    return 1;
  }
  std::printf("photo\tworking\tset\tfirst_ms\tsteady_ms\tmin_ms\tlive(<%.0f ms)\n", LivePreview::budgetMs());
  for (PhotoSize s : sizes) {
    std::string path = makePhoto(dir, s);
    host.answerPickerWith(path);
    if (!driver.pressButton(FixScene::kTagOpen)) return 1;
    host.wait(1.0);
    while (kvt_wait_obj->showCount > 0) host.frames(1);
    ProcessImage* engine = ProcessImage::instance();
    // The machine's load beside the figures: llvmpipe shares the cores.
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    load += "\n";
    std::fprintf(stderr, "bench: %dx%d, load %s", s.w, s.h, load.c_str());
    std::printf("# load %s", load.c_str());
    std::string working = std::to_string(os.loadedImage ? os.loadedImage->width() : 0) + "x" +
                          std::to_string(os.loadedImage ? os.loadedImage->height() : 0);
    for (FixItems::Set* set : engine->fixItems->sets) {
      engine->selectedSet = set;
      fixScene->showSliders(true);
      host.wait(0.3);
      std::vector<double> ms;
      // The set's first slider: its main item (the others, such as a radius,
      // change nothing while it rests at its default).
      int slot = FixScene::kSliderCount - int(set->items.size());
      for (int r = 0; r < runs; ++r) {
        float before = set->items[0]->value;
        if (!driver.dragSlider(slot, r % 2 ? 25 : 80) || set->items[0]->value == before) {
          std::fprintf(stderr, "bench: the drag did not change %s\n", set->items[0]->id.c_str());
          return 1;
        }
        for (int f = 0; f < 600 && kvt_wait_obj->showCount > 0; ++f) host.frames(1);
        host.frames(2);
        ms.push_back(fixScene->livePreview.lastMs(set));
      }
      // Back to the default, so the next set runs alone.
      for (FixItems::Item* item : set->items) item->value = item->defaultValue;
      std::vector<double> steady(ms.begin() + 1, ms.end());
      std::sort(steady.begin(), steady.end());
      double median = steady[steady.size() / 2];
      std::printf("%dx%d\t%s\t%s\t%.1f\t%.1f\t%.1f\t%s\n", s.w, s.h, working.c_str(), set->id.c_str(), ms[0], median,
                  steady.front(), fixScene->livePreview.cheap(set) ? "yes" : "no");
      std::fflush(stdout);
    }
    // Every set changed at once, released on the last set's first slider.
    for (FixItems::Set* set : engine->fixItems->sets) set->items[0]->value = set->items[0]->doSnap(0.8f);
    FixItems::Set* last = engine->fixItems->sets.back();
    engine->selectedSet = last;
    fixScene->showSliders(true);
    host.wait(0.3);
    std::vector<double> all;
    for (int r = 0; r < runs; ++r) {
      driver.dragSlider(FixScene::kSliderCount - int(last->items.size()), r % 2 ? 25 : 80);
      for (int f = 0; f < 600 && kvt_wait_obj->showCount > 0; ++f) host.frames(1);
      host.frames(2);
      all.push_back(fixScene->livePreview.lastMs(last));
    }
    std::sort(all.begin() + 1, all.end());
    std::printf("%dx%d\t%s\tevery set\t%.1f\t%.1f\t%.1f\t%s\n", s.w, s.h, working.c_str(), all[0],
                all[1 + (all.size() - 1) / 2], all[1], fixScene->livePreview.cheap(last) ? "yes" : "no");
    for (FixItems::Item* item : engine->fixItems->items) item->value = item->defaultValue;
    std::fflush(stdout);
  }
  return 0;
}
