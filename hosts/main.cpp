// orvella: the photo fixer. Subcommands are dispatched by the host programs.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("orvella: not built yet\n");
  return 0;
}
