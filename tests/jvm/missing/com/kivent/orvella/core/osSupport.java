package com.kivent.orvella.core;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * An older host class: most host methods are missing and osShareImage has
 * another signature. The core must log each missing one and go on.
 */
public final class osSupport {
  private osSupport() {}

  public static final List<String> calls = Collections.synchronizedList(new ArrayList<>());
  public static volatile String saveUri = "content://media/7";

  public static native boolean getEnableAds();
  public static native int setAppname(String name);
  public static native int setAdmobHeight(int height);
  public static native int setPendingImageToLoad(byte[] data);

  public static void osShareImage(String pathOrUri, String mimeType) { calls.add("osShareImage(" + pathOrUri + ")"); }
  public static void showInterstitial() { calls.add("showInterstitial()"); }
  public static String getRegionCode() {
    calls.add("getRegionCode()");
    return "BR";
  }
  public static String saveImageToGalleryGetUri(String path) {
    calls.add("saveImageToGalleryGetUri(" + path + ")");
    return saveUri;
  }
  public static void gai_event(String category, String action, String label, int value) {
    calls.add("gai_event(" + category + "," + action + "," + label + "," + value + ")");
  }
}
