// The options shared by the commands that write photos (fix, resize): the
// encoder's quality and chroma subsampling and what metadata is kept.
#pragma once
#include <string>

struct SaveFlags {
  int quality = 92;
  std::string chroma;  // "", "420" or "444"
  bool stripLocation = false;
  bool stripMetadata = false;
  // Full-resolution colour when asked for, or by default from quality 95 on.
  bool chroma444() const { return chroma == "444" || (chroma.empty() && quality >= 95); }
};

// Takes argv[i] (and the value after it, moving i) when it is one of the
// options: 1 taken, 0 not one of them, -1 a bad value (reported on stderr
// after "orvella <command>: ").
int parseSaveFlag(const char* command, int argc, char** argv, int& i, SaveFlags& flags);
// Whether the extension of `path` names a format the writer has (.jpg,
// .jpeg, .png, in any case).
bool savableExtension(const std::string& path);

// The options' lines of the usage texts.
extern const char* const kSaveFlagsUsage;
