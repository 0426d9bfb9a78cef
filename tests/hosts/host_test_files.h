// Small file helpers the command-line tests share: they run the real
// `orvella` and read what it wrote.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/image.h"
#include "tests/support/gl_test.h"

namespace hosttest {

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A photo without EXIF: the core reports "Error parsing EXIF: code 1983" on
// its own standard output when it opens one.
inline std::string writePhoto(const std::string& path, int w, int h) {
  eng::Image img = eng::test::asymmetricImage(w, h, 3);
  EXPECT_TRUE(img.saveToFile(path, true, 95));
  return path;
}

}  // namespace hosttest
