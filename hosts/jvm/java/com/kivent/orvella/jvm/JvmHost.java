package com.kivent.orvella.jvm;

import com.kivent.orvella.core.osSupport;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.List;

/**
 * A host application on a desktop Java VM. The picker answers with queued
 * photo files, delivered from a picker thread as a platform's picker does;
 * saved photos go into a pictures folder, which is the gallery, and are
 * listed under their file URI. Links and shares are only recorded.
 */
public class JvmHost implements osSupport.Host {
  private final Path pictures;
  private final Deque<Path> picks = new ArrayDeque<>();
  private volatile Path deliverDuringSave;
  private final String language;
  private final String region;
  private final List<String> calls = Collections.synchronizedList(new ArrayList<>());
  private final List<String> gallery = Collections.synchronizedList(new ArrayList<>());
  private final List<Thread> saveThreads = Collections.synchronizedList(new ArrayList<>());

  public JvmHost(Path pictures, String language, String region) {
    this.pictures = pictures;
    this.language = language;
    this.region = region;
  }

  /** What the picker answers the next time it opens; null delivers an empty array. */
  public synchronized void answerPickerWith(Path photo) { picks.add(photo == null ? Path.of("") : photo); }
  /** A photo the host delivers on its own while the next save asks for its folder. */
  public void deliverDuringNextSave(Path photo) { deliverDuringSave = photo; }

  /** Every host call as "name(arg,...)", in order. */
  public List<String> calls() { synchronized (calls) { return new ArrayList<>(calls); } }
  /** The files the gallery received. */
  public List<String> gallery() { synchronized (gallery) { return new ArrayList<>(gallery); } }
  /** The threads the saves asked for their folder on. */
  public List<Thread> saveThreads() { synchronized (saveThreads) { return new ArrayList<>(saveThreads); } }

  private void record(String name, Object... args) {
    StringBuilder b = new StringBuilder(name).append('(');
    for (int i = 0; i < args.length; i++) b.append(i == 0 ? "" : ",").append(args[i]);
    calls.add(b.append(')').toString());
  }

  /** Delivers the file's bytes from a new thread and waits until the core has them. */
  public static void deliverFromThread(Path photo, String threadName) {
    Thread t = new Thread(() -> {
      byte[] bytes = new byte[0];
      try {
        if (!photo.toString().isEmpty()) bytes = Files.readAllBytes(photo);
      } catch (IOException e) {
        System.err.println("orvella-jvm: cannot read " + photo + ": " + e.getMessage());
      }
      osSupport.setPendingImageToLoad(bytes);
    }, threadName);
    t.start();
    try {
      t.join();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  @Override public void selectImage() {
    record("osSelectImage");
    Path next;
    synchronized (this) { next = picks.poll(); }
    // Nothing queued: the user cancelled, and nothing is delivered.
    if (next == null) return;
    // The picker answers before the request returns, so a script's next
    // frames see the photo; the bytes still arrive from the picker's thread.
    deliverFromThread(next, "orvella-picker");
  }

  @Override public void shareImage(String pathOrUri) { record("osShareImage", pathOrUri); }
  @Override public void gotoURL(String url) { record("osGotoURL", url); }
  @Override public void showInterstitial() { record("showInterstitial"); }
  @Override public void restartActivity() { record("restartActivity"); }
  @Override public String languageCode() { return language; }
  @Override public String regionCode() { return region; }

  @Override public String pathToSaveImage() {
    record("getPathToSaveImage");
    saveThreads.add(Thread.currentThread());
    Path photo = deliverDuringSave;
    deliverDuringSave = null;
    if (photo != null) deliverFromThread(photo, "orvella-delivery");
    String dir = pictures.toString();
    return dir.endsWith("/") ? dir : dir + "/";
  }

  @Override public String saveImageToGallery(String path) {
    record("saveImageToGalleryGetUri", path);
    Path file = Path.of(path);
    if (!Files.isRegularFile(file)) return "";
    gallery.add(path);
    return file.toUri().toString();
  }

  @Override public void event(String category, String action, String label, int value) {
    record("gai_event", category, action, label, value);
  }
  @Override public void timing(String category, int milliseconds, String label) {
    record("gai_timing", category, milliseconds, label);
  }
  @Override public void exception(String description) { record("gai_exception", description); }
  @Override public void dimension(int index, String value) { record("gai_dimension", index, value); }
  @Override public void metric(int index, String value) { record("gai_metric", index, value); }
  @Override public void dispatch() { record("gai_dispatch"); }
}
