/*
 * Pins down the text, path and file helpers of util/paths.h and util/text.h, including their
 * results on empty, missing and odd input. The text tests are tables of input and expected output
 * that touch no files. The file tests share a fixture that gives each test its own temporary
 * directory and removes it afterwards, so none depends on what another left behind. Several
 * expectations record exact behaviour that callers can observe, such as trailing slashes, error
 * texts and errno.
 */
#include "util/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "util/text.h"

namespace {

// --- Text substitution -------------------------------------------------------

TEST(Replace, SubstitutesUntilNoneIsLeft) {
  // "aaaa" shrinks to "aaa", "aa" and then "a"; a single pass over the text would stop at "aa".
  struct Case {
    std::string in, from, to, out;
    bool replaced;
  } cases[] = {
      {"it&#39;s &#39;a&#39;", "&#39;", "'", "it's 'a'", true},
      {"no entity here", "&#39;", "'", "no entity here", false},
      {"", "&#39;", "'", "", false},
      // Searching again from the start: a replacement that forms a new
      // occurrence is replaced as well.
      {"aaaa", "aa", "a", "a", true},
      {"#define R 1\n#define R 1", "#define R 1", "", "\n", true},
      // An empty pattern would never run out of matches: nothing happens.
      {"abc", "", "x", "abc", false},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    // The text is edited in place and the result only tells whether a match was found, so both are
    // checked.
    EXPECT_EQ(replace(s, c.from, c.to), c.replaced) << c.in;
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// --- Path texts --------------------------------------------------------------

TEST(PathText, ComponentsAndExtensions) {
  // The parent keeps its final separator and the extension its dot. For "a.b//" one slash goes
  // first, leaving "a.b/": nothing follows the last separator, so the last node is empty, while
  // the extension runs from the dot to the end as ".b/".
  struct Case {
    std::string p, lastNode, parent, extension, noExtension;
  } cases[] = {
      {"/a/b/", "b", "/a/", "", "/a/b"},
      {"/a/b", "b", "/a/", "", "/a/b"},
      {"b", "b", "", "", "b"},
      {"", "", "", "", ""},
      {"/", "", "", "", ""},
      {"C:\\x\\y.txt", "y.txt", "C:\\x\\", ".txt", "C:\\x\\y"},
      {"photo.tar.gz", "photo.tar.gz", "", ".gz", "photo.tar"},
      // The extension search does not stop at separators.
      {"dir.d/file", "file", "dir.d/", ".d/file", "dir"},
      {"README", "README", "", "", "README"},
      {"a/b.jpg/", "b.jpg", "a/", ".jpg", "a/b"},
      // Only one trailing separator is removed, also before the extension goes.
      {"a.b//", "", "a.b/", ".b/", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathLastNode(c.p), c.lastNode) << c.p;
    EXPECT_EQ(pathParent(c.p), c.parent) << c.p;
    EXPECT_EQ(pathExtension(c.p), c.extension) << c.p;
    EXPECT_EQ(pathRemoveExtension(c.p), c.noExtension) << c.p;
  }
  EXPECT_EQ(pathRemoveLastSlash("a\\"), "a");
  EXPECT_EQ(pathRemoveLastSlash("a//"), "a/");
  EXPECT_EQ(pathRemoveLastSlash(""), "");
  EXPECT_EQ(pathReplaceExtension("a/b.jpg", ".png"), "a/b.png");
  EXPECT_EQ(pathReplaceExtension("a/b", ".png"), "a/b.png");
}

TEST(PathText, DotsAndAbsolutePaths) {
  // A result that is not empty ends in a slash even if the input did not, as "a/b/c" shows; an
  // empty one gets none.
  struct Case {
    std::string p, resolved;
  } dots[] = {
      {"/a/./b/../c", "/a/c/"},
      {"a/b/c", "a/b/c/"},
      // Each ".." drops the one component before it in the remaining text.
      {"a/b/../../c", "a/b/c/"},
      {"/..", "/"},
      {"./.", ""},
      {"", ""},
      // A doubled slash is skipped, not taken for the start of the path.
      {"/a//b", "/a/b/"},
  };
  for (const Case& c : dots) EXPECT_EQ(pathRemove_dot_dotdot(c.p), c.resolved) << c.p;

  // Relative paths are joined to the base, with or without its trailing slash, and come out
  // resolved with a slash at the end. Paths starting with a separator or a drive come back
  // unchanged, so "/x" gains no slash, and an empty path stays empty instead of becoming the base.
  struct Abs {
    std::string p, base, out;
  } abs[] = {
      {"c/d", "/a/b/", "/a/b/c/d/"},
      {"c/d/", "/a/b", "/a/b/c/d/"},
      {"../c", "/a/b", "/a/c/"},
      {"/x", "/a/b/", "/x"},
      {"\\x", "/a", "\\x"},
      {"C:\\x", "/a", "C:\\x"},
      {"", "/a", ""},
  };
  for (const Abs& c : abs) EXPECT_EQ(path_absolute(c.p, c.base), c.out) << c.p << " on " << c.base;

  // The prefix before the drive letter is removed, while the one that ends the message stays.
  EXPECT_EQ(formatError("open \\\\?\\C:\\x failed, \\\\?\\"), "open C:\\x failed, \\\\?\\");
  EXPECT_EQ(formatPath("a\\b"), "a\\b");
  EXPECT_EQ(addWinLongnameSupport("a/b"), "a/b");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(pathCurrentDir(), cwd);
}

// --- Files -------------------------------------------------------------------

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orv_paths_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string root;
};

TEST_F(Files, WriteReadKeepsEveryByte) {
  const std::string path = root + "/bytes.bin";
  // NUL, CR LF and a lone LF: no text translation either way.
  const uint8_t bytes[] = {0, 1, '\r', '\n', '\n', 0xFF, 'x', 0};
  ASSERT_TRUE(fileWrite(path, bytes, sizeof bytes));
  EXPECT_TRUE(fileExists(path));
  EXPECT_EQ(fileSize(path), static_cast<int>(sizeof bytes));
  // Starts with three unrelated bytes, so the comparison also shows that reading replaces the old
  // contents and size instead of appending.
  std::vector<uint8_t> back(3, 42);
  ASSERT_TRUE(fileRead(path, back));
  EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + sizeof bytes));

  // Truncates an existing file.
  ASSERT_TRUE(fileWrite(path, "ab", 2));
  ASSERT_TRUE(fileRead(path, back));
  EXPECT_EQ(back, (std::vector<uint8_t>{'a', 'b'}));
  // A null pointer is accepted with length 0, and the two bytes written before are gone.
  ASSERT_TRUE(fileWrite(path, nullptr, 0));
  EXPECT_EQ(fileSize(path), 0);

  // Missing files and unwritable places fail without throwing.
  EXPECT_FALSE(fileRead(root + "/missing", back));
  // The buffer still held "ab" from the last good read, so a failed read clears it.
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(fileWrite(root + "/no/such/dir/f", "x", 1));
  EXPECT_FALSE(fileExists(root + "/missing"));
  // A missing file and an empty one both report 0; fileExists() tells them apart.
  EXPECT_EQ(fileSize(root + "/missing"), 0);
}

TEST_F(Files, StatusTests) {
  const std::string file = root + "/f";
  ASSERT_TRUE(fileWrite(file, "x", 1));
  // /dev/null exists but is neither directory nor regular file, so isFile() is not simply the
  // opposite of isDir().
  struct Case {
    std::string path;
    bool exists, dir, regular;
  } cases[] = {
      {root, true, true, false},
      {file, true, false, true},
      {root + "/missing", false, false, false},
      {"/dev/null", true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isExists(c.path), c.exists) << c.path;
    EXPECT_EQ(isDir(c.path), c.dir) << c.path;
    EXPECT_EQ(isFile(c.path), c.regular) << c.path;
  }
}

TEST_F(Files, SetFileTimeKeepsAccessTime) {
  const std::string file = root + "/t";
  ASSERT_TRUE(fileWrite(file, "x", 1));
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_TRUE(setFileTime(file, 1000000000));
  EXPECT_EQ(getFileTime(file), 1000000000);
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // The file was created just now, so writing the new time to both fields would move the access
  // time back to 1000000000 and fail here.
  EXPECT_EQ(after.st_atime, before.st_atime);
  EXPECT_FALSE(setFileTime(root + "/missing", 5));
  // A missing file gives 0, the same value as a file dated at the epoch.
  EXPECT_EQ(getFileTime(root + "/missing"), 0);
}

TEST_F(Files, MkpathCreatesEveryLevel) {
  EXPECT_TRUE(mkpath(root + "/a/b/c"));
  EXPECT_TRUE(isDir(root + "/a") && isDir(root + "/a/b") && isDir(root + "/a/b/c"));
  // Existing directories, doubled and trailing slashes are fine.
  EXPECT_TRUE(mkpath(root + "//a//b/c/"));
  EXPECT_TRUE(do_mkdir(root + "/a"));

  // Relative to the working directory.
  ASSERT_EQ(chdir(root.c_str()), 0);
  EXPECT_TRUE(mkpath("r/s"));
  EXPECT_TRUE(isDir(root + "/r/s"));
  // The working directory belongs to the whole process, and TearDown deletes root; staying there
  // would leave later tests in a directory that no longer exists.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(Files, MkpathStopsAtAFile) {
  ASSERT_TRUE(fileWrite(root + "/a", "x", 1));
  errno = 0;
  EXPECT_FALSE(do_mkdir(root + "/a"));
  // mkdir() itself reports EEXIST for any existing name, so ENOTDIR shows that do_mkdir() looked
  // at what was there. Clearing errno first rules out an older value.
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(mkpath(root + "/a/b/c"));
  EXPECT_TRUE(isFile(root + "/a"));
  EXPECT_EQ(recursiveDirectoryIterator(root), std::vector<std::string>{root + "/a"});

  EXPECT_THROW(pathCreateParentPath(root + "/a/b/file.jpg"), std::runtime_error);
  // EXPECT_THROW checks only the type, so the call is repeated to compare the message, which names
  // the parent with its trailing slash.
  try {
    pathCreateParentPath(root + "/a/b/file.jpg");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to create directory: " + root + "/a/b/");
  }
  EXPECT_NO_THROW(pathCreateParentPath(root + "/p/q/file.jpg"));
  EXPECT_TRUE(isDir(root + "/p/q"));
}

TEST_F(Files, RecursiveListingFindsOnlyRegularFiles) {
  ASSERT_TRUE(mkpath(root + "/d/e/f"));
  // Holds no file, so it must add nothing to the listing.
  ASSERT_TRUE(mkpath(root + "/empty"));
  for (const char* name : {"/top", "/d/one", "/d/e/two", "/d/e/f/three"})
    ASSERT_TRUE(fileWrite(root + name, "x", 1));
  // A link to a file is followed; a fifo is neither file nor directory.
  ASSERT_EQ(symlink((root + "/top").c_str(), (root + "/d/link").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/d/fifo").c_str(), 0600), 0);

  std::vector<std::string> found = recursiveDirectoryIterator(root);
  // Directory entries come in no fixed order, so both lists are sorted before they are compared.
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {root + "/d/e/f/three", root + "/d/e/two", root + "/d/link",
                                       root + "/d/one", root + "/top"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  try {
    recursiveDirectoryIterator(root + "/missing");
    // Reached only if the call returns normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Can't access " + root + "/missing");
  }
}

}  // namespace
