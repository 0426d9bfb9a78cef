// Turning, mirroring and point-sampled reduction of decoded images on the CPU.
//
// Inputs hold 8-bit samples, 3 (RGB) or 4 (RGBA) bytes per pixel, rows top to
// bottom without gaps. Images created here are always RGBA; an RGB input gets
// alpha 255. Functions that create a new image take the input over and
// delete it, except getImageofHalfSize when deleteInput is false.
// flipImage works in place.
//
//   orientation  operations                      result layout
//   0, 1, other  none (the input comes back)     as input
//   2            mirror left-right               as input
//   3            mirror left-right, top-bottom   as input
//   4            mirror top-bottom               as input
//   5            rotate 90, mirror left-right    RGBA
//   6            rotate 90 (clockwise)           RGBA
//   7            rotate 270, mirror left-right   RGBA
//   8            rotate 270 (counter-clockwise)  RGBA
//
// The reductions pick pixels without filtering; the filtered reduction is
// resample() in resize.h.
#pragma once

namespace eng {
class Image;
}

// Makes an image stored with the given EXIF orientation upright.
eng::Image* exifRotateImage(eng::Image* image, int orientation);
// Clockwise turn by 90, 180 or 270 degrees. Any other angle gives a fully
// transparent black image of the input size.
eng::Image* rotateImage(eng::Image* image, int degrees);
// Mirrors top-bottom (vertical) or left-right, in place; returns image.
eng::Image* flipImage(eng::Image* image, bool vertical);
// (w/2) x (h/2): output (X, Y) is source (2X + 1, 2Y + 1).
eng::Image* getImageofHalfSize(eng::Image* image, bool deleteInput);
// (w/3) x (h/3): output (X, Y) is source (3X, 3Y).
eng::Image* getImageofThirdSize(eng::Image* image);
// Nearest-pixel scaling so that the longer side is longSide.
eng::Image* getImageofMaxSize(eng::Image* image, int longSide);
