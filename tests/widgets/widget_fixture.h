// What the widget tests share: a real scene on the headless GL surface at a
// chosen window size and density, an "editor" below the popups that counts
// the taps reaching it, the virtual clock stepped frame by frame, and touches
// given to the engine's touch router as a finger would.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/config.h"
#include "engine/node.h"
#include "engine/stage.h"
#include "engine/touch.h"
#include "engine/ui/widget.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_layer.h"

namespace widget_test {

class WidgetTest : public eng::test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    eng::clock::useVirtual(true);
    eng::Stage::instance().reset();
    useWindow(1080, 1920, 480);
    scene = eng::Scene::create();
    root = KVTLayer::create();
    scene->addChild(root);
    editor = eng::ui::Widget::create();
    editor->setAnchorPoint(eng::Vec2(0, 0));
    editor->setContentSize(window());
    editor->setTouchEnabled(true);
    editor->addTouchEventListener([this](eng::ui::Widget*, eng::ui::TouchEvent e) {
      if (e == eng::ui::TouchEvent::Ended) ++editorTaps;
    });
    root->addChild(editor);
    eng::Stage::instance().runScene(scene);
    step(1.0 / 60);
  }

  void TearDown() override {
    if (IsSkipped()) return;
    // While their parent still lives, as the editor gives back its own.
    for (KVTLayer* p : popups) p->releaseKept();
    popups.clear();
    eng::TouchRouter::instance().cancelAll();
    eng::Stage::instance().reset();
    eng::clock::useVirtual(false);
  }

  // A new window: pbuffer, view and density; the layers are not told.
  void useWindow(int w, int h, int dpi) {
    eng::config::set("device.dpi", std::to_string(dpi));
    ASSERT_TRUE(gl().resize(w, h));
    gl().installOnStage();
    eng::Stage::instance().startLoop();
    KVTLayer::updateScaleFactor();
  }

  // A rotation or resize as the editor passes it on: the root first.
  void rotateTo(int w, int h, int dpi) {
    useWindow(w, h, dpi);
    root->onScreenSizeChange();
    editor->setContentSize(window());
  }

  static eng::Size window() { return eng::Stage::instance().windowSize(); }

  // A popup of this test: the reference its create() kept is given back at
  // the end of the test.
  template <class T>
  T* popup(T* made) {
    if (made) popups.push_back(made);
    return made;
  }

  // Frames of 1/60 s on the virtual clock until `seconds` have passed.
  void step(double seconds) {
    int n = std::max(1, int(std::lround(seconds * 60)));
    for (int i = 0; i < n; ++i) {
      eng::clock::advanceVirtual(1.0 / 60);
      eng::Stage::instance().frame(1.0f / 60);
    }
  }

  void tap(eng::Vec2 p) {
    auto& touches = eng::TouchRouter::instance();
    touches.touchBegan(7, p);
    touches.touchEnded(7, p);
  }

  eng::Vec2 centre() const { return eng::Vec2(window().width * 0.5f, window().height * 0.5f); }

  void screenshot(const std::string& name) {
    step(1.0 / 60);
    std::string path = eng::test::outputPath(name);
    EXPECT_TRUE(gl().screenshot(path)) << path;
  }

  eng::Scene* scene = nullptr;
  KVTLayer* root = nullptr;
  eng::ui::Widget* editor = nullptr;
  int editorTaps = 0;
  std::vector<KVTLayer*> popups;
};

// Where a node's rectangle lies in window coordinates.
inline eng::Rect worldBox(eng::Node* n) {
  eng::Vec2 a = n->convertToWorldSpace(eng::Vec2(0, 0));
  eng::Size s = n->contentSize();
  eng::Vec2 b = n->convertToWorldSpace(eng::Vec2(s.width, s.height));
  return eng::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

}  // namespace widget_test
