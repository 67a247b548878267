// The main of every test executable: the tests find the source tree and the built
// executables through SUITE_SOURCE_DIR and SUITE_BINARY_DIR, which default to the folders
// of the build that made this executable, so a test runs the same from ctest or by hand.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("SUITE_SOURCE_DIR", SUITE_SOURCE_DIR_DEFAULT, 0);
  setenv("SUITE_BINARY_DIR", SUITE_BINARY_DIR_DEFAULT, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
