package com.kivent.orvella.test;

/** The tests' natives (liborvella_jni_probe): the core's bridge operations, called from Java. */
final class Probe {
  private Probe() {}

  /** Loads the core with the probe natives. */
  static void load() { System.loadLibrary("orvella_jni_probe"); }

  static native void reset(String dataDir);
  static native void frames(int n);
  static native void startLog();
  static native String[] logLines();

  /** The core's host-method table: "name signature" per row. */
  static native String[] hostMethodTable();

  static native byte[] utf8Of(String s);
  static native String stringOf(byte[] utf8);

  static native void shareImage(String path);
  static native void gotoURL(String url);
  static native void showInterstitial();
  static native void restartActivity();
  static native byte[] languageCode();
  static native byte[] regionCode();
  static native int admobHeight();
  static native void selectImage();
  /**
   * {beforeSelect runs, onSelect calls, width onSelect got (-1 null), pendingImageReload,
   * loadedImage width, height, maxSide, doImageReloadOnForeground, enableAds, showPromoBanner}
   */
  static native int[] state();

  static native void event(String category, String action, String label, int value);
  static native void timing(String category, long milliseconds, String label);
  static native void exception(String description);
  static native void dimension(int index, String value);
  static native void metric(int index, String value);
  static native void dispatch();

  /** Saves a w x h picture through the save worker; the URI as UTF-8, null when it never completed. */
  static native byte[] save(int w, int h, String fileName, String folderName);
  static native int hostCallsFromWorker(int n, String expectedLanguage);

  static boolean logged(String line) {
    for (String l : logLines()) if (l.equals(line)) return true;
    return false;
  }

  static int loggedStartingWith(String prefix) {
    int n = 0;
    for (String l : logLines()) if (l.startsWith(prefix)) n++;
    return n;
  }
}
