package com.kivent.orvella.jvm;

/** The headless application of the native core, driven by a script of steps. */
public final class HeadlessApp {
  private HeadlessApp() {}

  /**
   * Runs the script (the steps of `orvella script`) on the calling thread,
   * which is the GL thread until it returns. Returns 0 when every step
   * worked, 1 when one failed, 2 when the script could not be read.
   */
  public static native int runScript(String scriptPath);
}
