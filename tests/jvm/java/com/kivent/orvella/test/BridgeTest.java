package com.kivent.orvella.test;

import static java.nio.charset.StandardCharsets.UTF_8;

import com.kivent.orvella.core.osSupport;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The JNI bridge in a real VM: the native entry points, every host method
 * in both directions, throwing host methods, text outside the BMP, deliveries
 * from Java threads during a save, and host calls from a native worker.
 * Run with -Xcheck:jni; the test driver fails on any JNI warning.
 */
public final class BridgeTest {
  private BridgeTest() {}

  static Path tmp;
  static RecordingHost host;

  static void fresh() {
    Probe.reset(tmp.resolve("data").toString());
    host = new RecordingHost();
    host.saveDir = tmp.resolve("Pictures").toString() + "/";
    osSupport.setHost(host);
    Probe.startLog();
  }

  static void deliverFromJavaThread(byte[] bytes) throws InterruptedException {
    Thread t = new Thread(() -> osSupport.setPendingImageToLoad(bytes), "delivery");
    t.start();
    t.join();
  }

  /** The JNI descriptor of a Java type, as the core writes it in its table. */
  static String descriptor(Class<?> type) {
    if (type == void.class) return "V";
    if (type == boolean.class) return "Z";
    if (type == int.class) return "I";
    if (type == long.class) return "J";
    if (type == byte[].class) return "[B";
    return "L" + type.getName().replace('.', '/') + ";";
  }

  /**
   * Every host method the core calls is a public static method of the host
   * class with the table's signature, and every public static method the
   * class offers the core is in the table (setHost and host are the
   * application's, the natives the core's entry points).
   */
  static void hostClassMatchesTheTable() {
    Check.section("host class against the core's table");
    java.util.Map<String, String> javaSide = new java.util.TreeMap<>();
    for (java.lang.reflect.Method m : osSupport.class.getDeclaredMethods()) {
      int mod = m.getModifiers();
      if (!java.lang.reflect.Modifier.isStatic(mod) || !java.lang.reflect.Modifier.isPublic(mod)
          || java.lang.reflect.Modifier.isNative(mod)) continue;
      if (m.getName().equals("setHost") || m.getName().equals("host")) continue;
      StringBuilder sig = new StringBuilder("(");
      for (Class<?> p : m.getParameterTypes()) sig.append(descriptor(p));
      sig.append(')').append(descriptor(m.getReturnType()));
      javaSide.put(m.getName(), sig.toString());
    }
    String[] rows = Probe.hostMethodTable();
    java.util.Map<String, String> table = new java.util.TreeMap<>();
    for (String row : rows) {
      String[] parts = row.split(" ");
      table.put(parts[0], parts[1]);
    }
    Check.isTrue(rows.length >= 15 && table.size() == rows.length, "the table has every host method once");
    Check.eq(table, javaSide, "osSupport declares exactly the table's methods with its signatures");
  }

  static void entryPoints() throws Exception {
    Check.section("entry points");
    fresh();
    Check.isTrue(osSupport.getEnableAds(), "ads are on before setAppname");
    Check.eq(0, osSupport.setAdmobHeight(50), "setAdmobHeight returns 0");
    Check.eq(50, Probe.admobHeight(), "the height is kept while ads are on");
    Check.eq(0, osSupport.setAppname("Orvella ✓ 𝔒"), "setAppname returns 0");
    Check.isTrue(Probe.logged("setAppnameJNI Orvella ✓ 𝔒"), "setAppname logs the name unchanged");
    Check.isTrue(!osSupport.getEnableAds(), "setAppname turns ads off");
    int[] s = Probe.state();
    Check.eq(0, s[9], "setAppname turns the promotional banner off");
    osSupport.setAdmobHeight(80);
    Check.isTrue(Probe.logged("setAdmobHeight 80"), "setAdmobHeight logs after setAppname");
    Check.eq(50, Probe.admobHeight(), "setAdmobHeight only logs once ads are off");

    // A delivery nobody asked for, from a Java thread.
    byte[] photo = Photos.jpeg(64, 48);
    deliverFromJavaThread(photo);
    Check.isTrue(Probe.logged("setPendingImageToLoadJNI Bytes: " + photo.length), "delivery logs its byte count");
    Probe.frames(2);
    s = Probe.state();
    Check.eq(new int[] {1, 64, 48, 64, 0}, new int[] {s[3], s[4], s[5], s[6], s[7]},
        "decoded one frame later: pendingImageReload, 64x48, maxSide 64, no reload on foreground");

    // A request, then an empty array: onSelect gets no photo; the second
    // delivery finds _beforeSelect already spent.
    Probe.selectImage();
    Check.eq(List.of("osSelectImage()"), host.takeCalls(), "selectImage asks the host's picker");
    deliverFromJavaThread(new byte[0]);
    Probe.frames(1);
    s = Probe.state();
    Check.eq(new int[] {1, 1, -1}, new int[] {s[0], s[1], s[2]}, "empty array: beforeSelect once, onSelect(null)");
    deliverFromJavaThread(new byte[0]);
    Probe.frames(1);
    Check.isTrue(Probe.logged("setPendingFilePathToLoadJNI _beforeSelect skipped"), "beforeSelect runs once");
  }

  static void everyHostMethod() throws Exception {
    Check.section("every host method");
    fresh();
    String longText = "x".repeat(250);
    Probe.shareImage("/p/a b.jpg");
    Probe.gotoURL("https://kivent.example/");
    Probe.showInterstitial();
    Probe.restartActivity();
    Probe.selectImage();
    Check.eq("pt", new String(Probe.languageCode(), UTF_8), "getLanguageCode's text reaches the core");
    Check.eq("BR", new String(Probe.regionCode(), UTF_8), "getRegionCode's text reaches the core");
    Probe.event("UI", "ButtonSave", "", 0);
    Probe.event("", "SaveStats", "SavedImagesCount", 5);
    Probe.timing("Open", 850, "");
    Probe.exception(longText);
    Probe.dimension(9, "12");
    Probe.metric(2, "m");
    Probe.dispatch();
    Check.eq(List.of("osShareImage(/p/a b.jpg)", "osGotoURL(https://kivent.example/)", "showInterstitial()",
        "restartActivity()", "osSelectImage()", "getLanguageCode()", "getRegionCode()",
        "gai_event(UI,ButtonSave,,0)", "gai_event(SaveStats,SavedImagesCount,00005,0)", "gai_timing(Open,850,)",
        "gai_exception(" + longText + ")", "gai_dimension(9,12)", "gai_metric(2,m)", "gai_dispatch()"),
        host.takeCalls(), "each operation calls its host method with its arguments");
    Check.isTrue(!Probe.logged("probe: shareImage called onDone"), "shareImage never calls onDone");
    Check.eq(0, Probe.loggedStartingWith("Failed to get"), "nothing is missing from the full host class");

    Files.createDirectories(tmp.resolve("Pictures"));
    byte[] uri = Probe.save(32, 24, "20200102_030405.jpg", "Photos");
    Check.eq("content://media/42", uri == null ? null : new String(uri, UTF_8), "the gallery URI reaches onSave");
    String path = host.saveDir + "Photos/20200102_030405.jpg";
    List<Thread> threads = new ArrayList<>(host.threads);
    Check.eq(List.of("getPathToSaveImage()", "saveImageToGalleryGetUri(" + path + ")"), host.takeCalls(),
        "the save asks for the folder and registers the written file");
    int[] size = Photos.size(Path.of(path));
    Check.eq(new int[] {32, 24}, size, "the file is a 32x24 JPEG");
    Check.isTrue(threads.size() == 2 && threads.get(0) == threads.get(1), "both save calls come from one thread");
    if (!threads.isEmpty()) {
      Thread worker = threads.get(0);
      Check.eq("orvella-worker", worker.getName(), "the save worker is attached under its own name");
      Check.isTrue(worker != Thread.currentThread(), "the save runs off the GL thread");
      Check.isTrue(Check.ends(worker, 10), "the save worker is detached when it ends");
    }
  }

  static void throwingHost() throws Exception {
    Check.section("host methods that throw");
    fresh();
    host.throwIn.addAll(List.of("osGotoURL", "getLanguageCode", "saveImageToGalleryGetUri", "gai_event"));
    Probe.gotoURL("https://kivent.example/");
    Check.isTrue(Probe.logged("Exception in host method osGotoURL: java.lang.IllegalStateException: boom in osGotoURL"),
        "the exception is logged with its text");
    Check.eq(0, Probe.languageCode().length, "a text method that throws yields empty text");
    Probe.event("UI", "ButtonOpen", "", 0);
    Probe.showInterstitial();
    Check.eq(List.of("osGotoURL(https://kivent.example/)", "getLanguageCode()", "gai_event(UI,ButtonOpen,,0)",
        "showInterstitial()"), host.takeCalls(), "the call after a throw still reaches the host");
    Files.createDirectories(tmp.resolve("Pictures"));
    byte[] uri = Probe.save(8, 8, "thrown.jpg", "Photos");
    Check.eq("", uri == null ? null : new String(uri, UTF_8), "a gallery that throws gives onSave empty text");
    Check.eq(4, Probe.loggedStartingWith("Exception in host method "), "each throw is logged once");
  }

  static void textOutsideTheBmp() throws Exception {
    Check.section("non-ASCII and non-BMP text");
    // The conversions against the VM's own UTF-8 codec.
    String[] round = {"", "plain", "é ü ñ", "日本語", "😀", "𝔭𝔱-𝔅ℜ", "a\u0000b", "mixed 𝄞 é 😀 ok"};
    for (String s : round) {
      Check.eq(s.getBytes(UTF_8), Probe.utf8Of(s), "Java → UTF-8 of \"" + s + "\"");
      Check.eq(s, Probe.stringOf(s.getBytes(UTF_8)), "UTF-8 → Java of \"" + s + "\"");
    }
    Check.eq("\uFFFDx".getBytes(UTF_8), Probe.utf8Of("\uD800x"), "a lone surrogate becomes U+FFFD");
    Check.eq("\uFFFD(", Probe.stringOf(new byte[] {(byte) 0xF0, '('}), "a truncated sequence becomes U+FFFD");
    Check.eq("\uFFFD\uFFFD", Probe.stringOf(new byte[] {(byte) 0xC0, (byte) 0x80}), "an overlong NUL is rejected");

    fresh();
    host.language = "𝔭𝔱";
    host.region = "ÄÖ😀";
    Check.eq(host.language.getBytes(UTF_8), Probe.languageCode(), "a non-BMP language code arrives as UTF-8");
    Check.eq(host.region.getBytes(UTF_8), Probe.regionCode(), "a non-BMP region code arrives as UTF-8");
    Probe.gotoURL("https://例え.jp/𝄞?q=ü");
    Probe.event("UI", "SliderMoveEnd", "id😀", 7);
    Check.eq(List.of("getLanguageCode()", "getRegionCode()", "osGotoURL(https://例え.jp/𝄞?q=ü)",
        "gai_event(UI,SliderMoveEnd,id😀,7)"), host.takeCalls(), "texts reach the host unchanged");

    Path dir = tmp.resolve("Bilder ✓ 😀");
    Files.createDirectories(dir);
    host.saveDir = dir.toString() + "/";
    host.galleryUri = "content://media/𝔊/ü/1";
    String name = "Fotó_𝄞_😀_日本.jpg";
    String folder = "Álbum 𝔄";
    byte[] uri = Probe.save(16, 12, name, folder);
    Check.eq(host.galleryUri, uri == null ? null : new String(uri, UTF_8), "a non-BMP URI comes back unchanged");
    String path = host.saveDir + folder + "/" + name;
    Check.eq(List.of("getPathToSaveImage()", "saveImageToGalleryGetUri(" + path + ")"), host.takeCalls(),
        "the file path the host receives is the one it asked for");
    Check.isTrue(Files.isRegularFile(dir.resolve(folder).resolve(name)), "the file exists under its exact name");
  }

  static void deliveryDuringSave() throws Exception {
    Check.section("a photo delivered from a Java thread while a save runs");
    fresh();
    Files.createDirectories(tmp.resolve("Pictures"));
    byte[] photo = Photos.jpeg(30, 50);
    host.deliverDuringSave = photo;
    byte[] uri = Probe.save(40, 20, "during.jpg", "Photos");
    Check.isTrue(uri != null, "the save completes");
    Check.isTrue(Probe.logged("setPendingImageToLoadJNI Bytes: " + photo.length), "the delivery reached the core");
    Probe.frames(2);
    int[] s = Probe.state();
    Check.eq(new int[] {1, 30, 50, 50}, new int[] {s[3], s[4], s[5], s[6]}, "the delivered photo is decoded");
    Check.eq(new int[] {40, 20}, Photos.size(Path.of(host.saveDir + "Photos/during.jpg")),
        "the saved file is the picture that was saved");
  }

  static void manyCallsFromAWorker() throws Exception {
    Check.section("1000 host calls from a native worker thread");
    fresh();
    host.language = "𝔭𝔱";
    Check.eq(1000, Probe.hostCallsFromWorker(1000, host.language), "every call returned the host's text");
    List<Thread> threads = new ArrayList<>(host.threads);
    List<String> calls = host.takeCalls();
    long events = calls.stream().filter(c -> c.startsWith("gai_event(UI,Worker,𝔭𝔱,")).count();
    Check.eq(2000, calls.size(), "2000 calls reached the host");
    Check.eq(1000L, events, "1000 events with their text arguments");
    Check.isTrue(threads.stream().distinct().count() == 1, "all from one attached thread");
    if (!threads.isEmpty()) Check.isTrue(Check.ends(threads.get(0), 10), "which is detached when it ends");
  }

  public static void main(String[] args) throws Exception {
    tmp = Files.createTempDirectory("orv-jvm-");
    Probe.load();
    hostClassMatchesTheTable();
    entryPoints();
    everyHostMethod();
    throwingHost();
    textOutsideTheBmp();
    deliveryDuringSave();
    manyCallsFromAWorker();
    System.exit(Check.finish());
  }
}
