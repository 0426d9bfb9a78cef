// Resizing of whole images with the filtered resampler.
//
// resample() scales an 8-bit RGB or RGBA image so that its longer side has a
// given length. Colour channels are filtered in a partially linearised space
// (gamma 1.75), alpha as it stands; the four channels run on four threads,
// joined before the call returns. The result is always RGBA.
//
// resizeForSave() is the first step of writing a processed photo: it brings
// an image that was reduced for editing back to the size it was opened at.
//
// Both are safe to call from any thread; they share nothing between calls.
#pragma once

namespace eng {
class Image;
}

// Takes `image` over (it is deleted) and returns a new RGBA image whose longer
// side is longSide. filterName is one of Resampler's filter names ("lanczos3",
// "mitchell", ...). A channel whose resampler runs out of memory stays 0.
eng::Image* resample(eng::Image* image, int longSide, const char* filterName);

// When both sides of `image` are smaller than maxSide, logs
// "onSaveClick::resizing <maxSide>" and returns resample(image, maxSide,
// "mitchell"); otherwise returns image unchanged.
eng::Image* resizeForSave(eng::Image* image, int maxSide);
