package com.kivent.orvella.test;

import com.kivent.orvella.core.osSupport;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/** A host that records every call ("name(arg,...)") with its thread, and throws where told to. */
class RecordingHost implements osSupport.Host {
  final List<String> calls = Collections.synchronizedList(new ArrayList<>());
  final List<Thread> threads = Collections.synchronizedList(new ArrayList<>());
  final Set<String> throwIn = new HashSet<>();
  String language = "pt";
  String region = "BR";
  String saveDir = "";
  String galleryUri = "content://media/42";
  /** Bytes delivered from another Java thread while getPathToSaveImage runs (then cleared). */
  volatile byte[] deliverDuringSave;

  private void record(String name, Object... args) {
    StringBuilder b = new StringBuilder(name).append('(');
    for (int i = 0; i < args.length; i++) b.append(i == 0 ? "" : ",").append(args[i]);
    calls.add(b.append(')').toString());
    threads.add(Thread.currentThread());
    if (throwIn.contains(name)) throw new IllegalStateException("boom in " + name);
  }

  List<String> takeCalls() {
    synchronized (calls) {
      List<String> out = new ArrayList<>(calls);
      calls.clear();
      threads.clear();
      return out;
    }
  }

  @Override public void selectImage() { record("osSelectImage"); }
  @Override public void shareImage(String p) { record("osShareImage", p); }
  @Override public void gotoURL(String url) { record("osGotoURL", url); }
  @Override public void showInterstitial() { record("showInterstitial"); }
  @Override public void restartActivity() { record("restartActivity"); }
  @Override public String languageCode() { record("getLanguageCode"); return language; }
  @Override public String regionCode() { record("getRegionCode"); return region; }

  @Override public String pathToSaveImage() {
    record("getPathToSaveImage");
    byte[] bytes = deliverDuringSave;
    deliverDuringSave = null;
    if (bytes != null) {
      Thread t = new Thread(() -> osSupport.setPendingImageToLoad(bytes), "delivery");
      t.start();
      try {
        t.join();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
    return saveDir;
  }

  @Override public String saveImageToGallery(String path) {
    record("saveImageToGalleryGetUri", path);
    return galleryUri;
  }

  @Override public void event(String c, String a, String l, int v) { record("gai_event", c, a, l, v); }
  @Override public void timing(String c, int ms, String l) { record("gai_timing", c, ms, l); }
  @Override public void exception(String d) { record("gai_exception", d); }
  @Override public void dimension(int i, String v) { record("gai_dimension", i, v); }
  @Override public void metric(int i, String v) { record("gai_metric", i, v); }
  @Override public void dispatch() { record("gai_dispatch"); }
}
