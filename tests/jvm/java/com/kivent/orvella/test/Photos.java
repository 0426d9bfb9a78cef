package com.kivent.orvella.test;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;

/** Test photos made by the VM's own JPEG encoder, and sizes read back by its decoder. */
final class Photos {
  private Photos() {}

  static byte[] jpeg(int w, int h) throws IOException {
    BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) image.setRGB(x, y, ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | 90);
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    ImageIO.write(image, "jpg", out);
    return out.toByteArray();
  }

  static Path write(Path file, int w, int h) throws IOException {
    Files.write(file, jpeg(w, h));
    return file;
  }

  /** {width, height} of a picture file, or null when it does not decode. */
  static int[] size(Path file) throws IOException {
    BufferedImage image = ImageIO.read(file.toFile());
    return image == null ? null : new int[] {image.getWidth(), image.getHeight()};
  }
}
