package com.kivent.orvella.test;

import com.kivent.orvella.jvm.JvmHost;
import com.kivent.orvella.jvm.Main;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * The whole application in the VM through the Java host, as a user runs it:
 * the picker thread delivers a photo, a slider moves, the save runs on the
 * worker, a second photo arrives from another Java thread in the middle of
 * that save, and the editor takes it over afterwards.
 */
public final class HostFlowTest {
  private HostFlowTest() {}

  public static void main(String[] args) throws Exception {
    Path tmp = Files.createTempDirectory("orv-jvm-flow-");
    Path first = Photos.write(tmp.resolve("first.jpg"), 320, 240);
    Path second = Photos.write(tmp.resolve("second.jpg"), 240, 360);
    Path pictures = tmp.resolve("Pictures ✓ 😀");
    Path script = tmp.resolve("flow.script");
    Files.write(script, List.of(
        "datadir data", "size 540 960 240", "launch",
        "press open", "wait 1",
        "slider 3 72", "wait 0.5",
        "press save", "wait-save 60", "wait 1"));

    Check.section("open, adjust and save through the Java host");
    int code = Main.run(new String[] {"--pictures", pictures.toString(), "--pick", first.toString(),
        "--deliver-during-save", second.toString(), script.toString()});
    Check.eq(0, code, "every step of the script worked");
    JvmHost host = Main.host();
    List<String> calls = host.calls();
    Check.eq(1L, calls.stream().filter(c -> c.equals("osSelectImage()")).count(), "the picker was asked once");
    Check.eq(1L, calls.stream().filter(c -> c.equals("getPathToSaveImage()")).count(), "one save");

    List<String> gallery = host.gallery();
    Check.eq(1, gallery.size(), "the gallery received one photo");
    if (gallery.size() == 1) {
      Path saved = Path.of(gallery.get(0));
      Check.eq(pictures, saved.getParent().getParent(), "it lies in a folder of the pictures folder");
      Check.isTrue(saved.getFileName().toString().endsWith(".jpg"), "as a .jpg file");
      // The second photo, larger on its long side, arrived during the save:
      // the save still restores the first photo's size.
      Check.eq(new int[] {320, 240}, Photos.size(saved), "at the full size of the photo that was open");
    }

    List<Thread> saveThreads = host.saveThreads();
    Check.eq(1, saveThreads.size(), "the save asked for its folder once");
    if (!saveThreads.isEmpty()) {
      Thread worker = saveThreads.get(0);
      Check.eq("orvella-worker", worker.getName(), "on the attached save worker, not the GL thread");
      Check.isTrue(Check.ends(worker, 10), "which is detached when it ends");
    }
    Check.eq(1L, calls.stream().filter(c -> c.equals("gai_event(UI,ImageOpened,,0)")).count(),
        "the editor opened the picked photo");
    Check.eq(2L, calls.stream().filter(c -> c.startsWith("gai_timing(ResizeRotate,")).count(),
        "and then took over the delivered one");
    System.exit(Check.finish());
  }
}
