package com.kivent.orvella.test;

import static java.nio.charset.StandardCharsets.UTF_8;

import com.kivent.orvella.core.osSupport;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/** The core against a host class that lacks most methods: each is logged and skipped, the next call works. */
public final class MissingMethodsTest {
  private MissingMethodsTest() {}

  /** Runs `call`, then a call the host has; returns the log lines that start with "Failed to get". */
  static List<String> missing(Runnable call) {
    Probe.startLog();
    osSupport.calls.clear();
    call.run();
    Probe.showInterstitial();
    Check.isTrue(osSupport.calls.contains("showInterstitial()"), "the next call still reaches the host");
    return java.util.Arrays.stream(Probe.logLines()).filter(l -> l.startsWith("Failed to get")).toList();
  }

  public static void main(String[] args) throws Exception {
    Path tmp = Files.createTempDirectory("orv-jvm-missing-");
    Probe.load();
    Probe.reset(tmp.resolve("data").toString());

    Check.section("missing host methods are logged and skipped");
    Object[][] cases = {
        {"osSelectImage", (Runnable) Probe::selectImage, List.of("Failed to get osSelectImageJNI")},
        {"osShareImage with another signature", (Runnable) () -> Probe.shareImage("/a.jpg"),
            List.of("Failed to get osShareImage")},
        {"osGotoURL", (Runnable) () -> Probe.gotoURL("https://x/"), List.of("Failed to get osGotoURLJava")},
        {"restartActivity (silent)", (Runnable) Probe::restartActivity, List.of()},
        {"getLanguageCode (silent)", (Runnable) () -> Check.eq(0, Probe.languageCode().length, "empty text"),
            List.of()},
        {"gai_timing", (Runnable) () -> Probe.timing("Open", 5, ""), List.of("Failed to get gai_timing")},
        {"gai_exception", (Runnable) () -> Probe.exception("e"), List.of("Failed to get gai_exception")},
        {"gai_dimension", (Runnable) () -> Probe.dimension(3, "1"), List.of("Failed to get gai_dimension")},
        {"gai_metric", (Runnable) () -> Probe.metric(1, "1"), List.of("Failed to get gai_metric")},
        {"gai_dispatch", (Runnable) Probe::dispatch, List.of("Failed to get gai_dispatch")},
    };
    for (Object[] c : cases) Check.eq(c[2], missing((Runnable) c[1]), (String) c[0]);

    Check.section("present host methods of the same class still work");
    Check.eq(List.of(), missing(() -> Check.eq("BR", new String(Probe.regionCode(), UTF_8), "region")), "region");
    Check.eq(List.of(), missing(() -> Probe.event("UI", "Launch", "", 0)), "event");
    Check.isTrue(osSupport.calls.contains("gai_event(UI,Launch,,0)"), "the event reached the host");

    Check.section("a save without getPathToSaveImage goes on with empty text");
    Path folder = tmp.resolve("abs");
    Probe.startLog();
    osSupport.calls.clear();
    byte[] uri = Probe.save(8, 6, "x.jpg", folder.toString());
    Check.eq("content://media/7", uri == null ? null : new String(uri, UTF_8), "the gallery's URI reaches onSave");
    Check.isTrue(Probe.logged("Failed to get getPathToSaveImage"), "the missing folder method is logged");
    String path = folder + "/x.jpg";
    Check.eq(List.of("saveImageToGalleryGetUri(" + path + ")"), List.copyOf(osSupport.calls),
        "the file goes to \"\" + folder + \"/\" + name");
    Check.isTrue(Files.isRegularFile(Path.of(path)), "and is written there");

    System.exit(Check.finish());
  }
}
