package com.kivent.orvella.test;

import java.util.Objects;

/** Assertions for the JVM tests: each failure is printed, the run goes on, the exit code counts. */
final class Check {
  private Check() {}

  private static int failures = 0;
  private static String section = "";

  static void section(String name) {
    section = name;
    System.out.println("[ RUN  ] " + name);
  }

  static void fail(String what) {
    failures++;
    System.out.println("[FAILED] " + section + ": " + what);
  }

  static void isTrue(boolean condition, String what) {
    if (!condition) fail(what);
  }

  static void eq(Object expected, Object actual, String what) {
    if (!Objects.deepEquals(expected, actual))
      fail(what + "\n    expected: " + show(expected) + "\n    actual:   " + show(actual));
  }

  private static String show(Object o) {
    if (o instanceof int[]) return java.util.Arrays.toString((int[]) o);
    if (o instanceof byte[]) return java.util.Arrays.toString((byte[]) o);
    if (o instanceof Object[]) return java.util.Arrays.toString((Object[]) o);
    return String.valueOf(o);
  }

  /** Waits up to `seconds` for the thread to end (a detached thread ends). */
  static boolean ends(Thread t, double seconds) throws InterruptedException {
    t.join((long) (seconds * 1000));
    return !t.isAlive();
  }

  static int finish() {
    System.out.println(failures == 0 ? "[  OK  ] all passed" : "[FAILED] " + failures + " failure(s)");
    return failures == 0 ? 0 : 1;
  }
}
