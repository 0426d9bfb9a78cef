/*
 * Builds a splash layer, lays it out and swaps the running scene for the next one after a wait.
 * The factory functions store the parameters before init() runs, because init() builds the caption
 * and logo from them and then calls onScreenSizeChange() for the first layout. The end of the
 * entrance transition starts the timer that leads to closeCallback(). One reference on nextScene
 * is held from create() until closeCallback() or the destructor gives it back.
 */
#include "widgets/kvt_splash.h"

#include <algorithm>

#include "engine/stage.h"

std::function<eng::Scene*()> KVTSplashScene::editorSceneFactory;

KVTSplashScene* KVTSplashScene::create(const std::string& pictureName, const std::string& caption,
                                       eng::Scene* nextScene, float delay, eng::Color4 backgroundColour) {
  auto* s = new KVTSplashScene();
  s->pictureName = pictureName;
  s->caption = caption;
  s->nextScene = nextScene;
  s->delay = delay;
  s->backgroundColour = backgroundColour;
  // Held until the hand-over, so the next scene survives the splash's wait.
  if (nextScene) nextScene->retain();
  // On failure the release also runs the destructor, which returns the reference just taken on
  // nextScene.
  if (!s->init()) {
    s->release();
    return nullptr;
  }
  s->autorelease();
  return s;
}

eng::Scene* KVTSplashScene::scene(const std::string& pictureName, const std::string& caption,
                                  eng::Scene* nextScene, float delay, eng::Color4 backgroundColour) {
  eng::Scene* scene = eng::Scene::create();
  if (KVTSplashScene* layer = create(pictureName, caption, nextScene, delay, backgroundColour))
    scene->addChild(layer);
  return scene;
}

eng::Scene* KVTSplashScene::placeholderScene() {
  eng::Scene* scene = eng::Scene::create();
  eng::Size win = eng::Stage::instance().windowSize();
  // DP() gives 0 until a layer has been initialised, so the floor of 16 keeps the text readable.
  eng::ui::Text* text = eng::ui::Text::create("Orvella", "system", std::max(16.0f, DP(30)));
  text->setPosition(win.width * 0.5f, win.height * 0.5f);
  scene->addChild(text);
  return scene;
}

KVTSplashScene::~KVTSplashScene() {
  // A splash torn down before its hand-over still owes the reference.
  if (nextScene) nextScene->release();
}

bool KVTSplashScene::init() {
  if (!KVTLayer::init()) return false;
  backdrop = eng::Shapes::create(2);
  captionText = eng::ui::Text::create(caption, "system", DP(30));
  logo = eng::Sprite::create(pictureName);
  // The empty sprite keeps logo non-null, as the layout reads its size unconditionally.
  if (!logo) logo = eng::Sprite::create();
  addChild(backdrop);
  addChild(captionText);
  addChild(logo);
  onScreenSizeChange();
  return true;
}

void KVTSplashScene::onScreenSizeChange() {
  KVTLayer::onScreenSizeChange();
  eng::Size win = eng::Stage::instance().windowSize();
  double W = win.width, H = win.height;
  eng::Size pic = logo->contentSize();
  // The logo fills 80 % of the window in its limiting direction. A logo that
  // did not load has no size: draw the background and the caption alone.
  double s = 0;
  // A 500 x 500 logo in a 1000 x 2000 window gets 0.8 * min(2, 4) = 1.6, so it is drawn 800 wide.
  if (pic.width > 0 && pic.height > 0) s = 0.8 * std::min(W / pic.width, H / pic.height);

  eng::Color4F c{backgroundColour.r / 255.0f, backgroundColour.g / 255.0f, backgroundColour.b / 255.0f,
                 backgroundColour.a / 255.0f};
  // Without clearing, each size change would add another polygon over the old ones.
  backdrop->clear();
  backdrop->drawPolygon({eng::Vec2(0, 0), eng::Vec2(float(W), 0), eng::Vec2(float(W), float(H)), eng::Vec2(0, float(H))},
                        c, 0, c);

  captionText->setPosition(float(W * 0.5), float(H * 0.5 - (DP(10) + pic.height * 0.5 * s)));
  logo->setScale(float(s));
  logo->setPosition(float(W * 0.5), float(H * 0.5));
}

void KVTSplashScene::onEnterTransitionDidFinish() {
  KVTLayer::onEnterTransitionDidFinish();
  scheduleOnce([this](float dt) { closeCallback(dt); }, delay, "KVTSplashSceneClose");
}

void KVTSplashScene::closeCallback(float) {
  eng::Scene* next = nextScene;
  if (!next) next = editorSceneFactory ? editorSceneFactory() : nullptr;
  if (!next) next = placeholderScene();
  eng::Stage::instance().replaceScene(next, 0.5f, eng::Color3(0, 0, 0));
  // Released only after replaceScene() has received the scene; the null stops the destructor from
  // releasing it again.
  if (nextScene) {
    nextScene->release();
    nextScene = nullptr;
  }
}
