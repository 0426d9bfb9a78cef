// What the text-fit tests share: a screen to lay the editor out on, and the
// nine languages every text must fit in.
#pragma once

namespace fit {

struct Screen {
  int w, h, dpi;
  const char* tag;
};

struct Language {
  const char* code;
  const char* region;
};

inline constexpr Language kLanguages[] = {{"en", "US"}, {"de", "DE"}, {"es", "ES"}, {"fr", "FR"}, {"it", "IT"},
                                          {"pl", "PL"}, {"pt", "PT"}, {"pt", "BR"}, {"ru", "RU"}};

}  // namespace fit
