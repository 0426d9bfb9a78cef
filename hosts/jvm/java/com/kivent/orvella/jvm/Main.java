package com.kivent.orvella.jvm;

import com.kivent.orvella.core.osSupport;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/**
 * orvella-jvm: the application headless inside a Java VM, with a Java host.
 *
 *   orvella-jvm [--pictures DIR] [--pick PHOTO]... [--deliver-during-save PHOTO]
 *               [--appname NAME] [--admob-height N] SCRIPT
 *
 * The script holds the steps of `orvella script`; `press open` asks this
 * host's picker, which answers with the --pick photos in order.
 */
public final class Main {
  private Main() {}

  private static volatile JvmHost host;

  /** The host of the last run (for tests of the whole flow). */
  public static JvmHost host() { return host; }

  /** Loads the core; the library's name comes from -Dorvella.library (default orvella_jni). */
  public static void loadCore() {
    System.loadLibrary(System.getProperty("orvella.library", "orvella_jni"));
  }

  static Path defaultPictures() {
    String xdg = System.getenv("XDG_PICTURES_DIR");
    if (xdg != null && !xdg.isEmpty()) return Path.of(xdg);
    return Path.of(System.getProperty("user.home"), "Pictures");
  }

  /** Runs the script on a thread of its own, the GL thread; returns its exit code. */
  public static int runOnGlThread(String script) throws InterruptedException {
    int[] code = {1};
    Thread gl = new Thread(() -> code[0] = HeadlessApp.runScript(script), "orvella-gl");
    gl.start();
    gl.join();
    return code[0];
  }

  public static int run(String[] args) throws Exception {
    Path pictures = defaultPictures();
    java.util.List<Path> picks = new java.util.ArrayList<>();
    Path duringSave = null;
    String appname = null, script = null;
    int admobHeight = -1;
    for (int i = 0; i < args.length; i++) {
      String a = args[i];
      boolean hasValue = i + 1 < args.length;
      if (a.equals("--help") || a.equals("-h")) {
        System.out.println("usage: orvella-jvm [--pictures DIR] [--pick PHOTO]... [--deliver-during-save PHOTO]\n"
            + "                   [--appname NAME] [--admob-height N] SCRIPT\n"
            + "Runs the application headless in this Java VM with a Java host: the picker answers\n"
            + "with the --pick photos, saved photos go to the pictures folder (default ~/Pictures).");
        return 0;
      } else if (a.equals("--pictures") && hasValue) pictures = Path.of(args[++i]);
      else if (a.equals("--pick") && hasValue) picks.add(Path.of(args[++i]));
      else if (a.equals("--deliver-during-save") && hasValue) duringSave = Path.of(args[++i]);
      else if (a.equals("--appname") && hasValue) appname = args[++i];
      else if (a.equals("--admob-height") && hasValue) admobHeight = Integer.parseInt(args[++i]);
      else if (a.startsWith("-") || script != null) {
        System.err.println("orvella-jvm: unexpected argument " + a + " (see --help)");
        return 2;
      } else script = a;
    }
    if (script == null) {
      System.err.println("orvella-jvm: a script is needed (see --help)");
      return 2;
    }
    Files.createDirectories(pictures);
    Locale locale = Locale.getDefault();
    host = new JvmHost(pictures, locale.getLanguage(), locale.getCountry());
    for (Path p : picks) host.answerPickerWith(p);
    if (duringSave != null) host.deliverDuringNextSave(duringSave);
    osSupport.setHost(host);

    loadCore();
    if (appname != null) osSupport.setAppname(appname);
    if (admobHeight >= 0) osSupport.setAdmobHeight(admobHeight);
    int code = runOnGlThread(script);
    for (String photo : host.gallery()) System.out.println("saved: " + photo);
    return code;
  }

  public static void main(String[] args) throws Exception {
    System.exit(run(args));
  }
}
