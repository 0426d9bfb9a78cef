package com.kivent.orvella.core;

/**
 * The host class the native core talks to. The core calls the static methods
 * below by name and signature (any thread: the GL thread for most, the save
 * worker for getPathToSaveImage and saveImageToGalleryGetUri); the host calls
 * the four native methods to push data into the core.
 *
 * What the methods do is the application's business: it installs a
 * {@link Host} with {@link #setHost}. Until then every request is ignored
 * and texts are empty.
 */
public final class osSupport {
  private osSupport() {}

  /** What the application does for the core. Every method has a harmless default. */
  public interface Host {
    /** Shows a picker; the photo comes back through {@link #setPendingImageToLoad}. */
    default void selectImage() {}
    default void shareImage(String pathOrUri) {}
    default void gotoURL(String url) {}
    default void showInterstitial() {}
    default void restartActivity() {}
    default String languageCode() { return ""; }
    default String regionCode() { return ""; }
    /** Directory under which saved photos go, ending with "/". */
    default String pathToSaveImage() { return ""; }
    /** Registers a written photo; returns the URI the gallery lists it under. */
    default String saveImageToGallery(String path) { return ""; }

    default void event(String category, String action, String label, int value) {}
    default void timing(String category, int milliseconds, String label) {}
    default void exception(String description) {}
    default void dimension(int index, String value) {}
    default void metric(int index, String value) {}
    default void dispatch() {}
  }

  private static volatile Host host = new Host() {};

  public static void setHost(Host h) { host = h == null ? new Host() {} : h; }
  public static Host host() { return host; }

  // --- Native entry points (the library must be loaded first) ---

  public static native boolean getEnableAds();
  public static native int setAppname(String name);
  public static native int setAdmobHeight(int height);
  /** The encoded bytes of a whole photo file; an empty array delivers no photo. */
  public static native int setPendingImageToLoad(byte[] data);

  // --- Called by the core ---

  public static void osSelectImage() { host.selectImage(); }
  public static void osShareImage(String pathOrUri) { host.shareImage(pathOrUri); }
  public static void osGotoURL(String url) { host.gotoURL(url); }
  public static void showInterstitial() { host.showInterstitial(); }
  public static void restartActivity() { host.restartActivity(); }
  public static String getLanguageCode() { return host.languageCode(); }
  public static String getRegionCode() { return host.regionCode(); }
  public static String getPathToSaveImage() { return host.pathToSaveImage(); }
  public static String saveImageToGalleryGetUri(String path) { return host.saveImageToGallery(path); }

  public static void gai_event(String category, String action, String label, int value) {
    host.event(category, action, label, value);
  }
  public static void gai_timing(String category, int milliseconds, String label) {
    host.timing(category, milliseconds, label);
  }
  public static void gai_exception(String description) { host.exception(description); }
  public static void gai_dimension(int index, String value) { host.dimension(index, value); }
  public static void gai_metric(int index, String value) { host.metric(index, value); }
  public static void gai_dispatch() { host.dispatch(); }
}
