// Installing packages into an install root: a good package becomes a new version folder and
// `current` moves to it; every refused package leaves the root exactly as it was.
#include "shell/update_install.h"

#include <gtest/gtest.h>

#include "shell/tests/update_test_support.h"

namespace qm::shell {
namespace {

using namespace qm::shell::testing;

// The fields are path, tar type, content, link target and mode. The types used in these tests are
// '0' for a file, '1' for a hard link, '2' for a symbolic link and '5' for a folder. The execute
// bits matter: the same path with mode 0644 is refused as "no program".
const TarEntry kProgram{"bin/quillmote-desktop", '0', "#!/bin/sh\necho new\n", "", 0755};

// An install root with version 0.1.5 current.
fs::path make_root(const fs::path& base) {
  const fs::path root = base / "install";
  write_file(root / "versions/0.1.5/bin/quillmote-desktop", "old program");
  fs::permissions(root / "versions/0.1.5/bin/quillmote-desktop", fs::perms::owner_all);
  // The link target is relative, so it is resolved from the folder that holds `current` and stays
  // valid if the whole root is moved. The installer is expected to write the same form.
  fs::create_directory_symlink("versions/0.1.5", root / "current");
  return root;
}

TEST(UpdateInstall, APackageBecomesTheCurrentVersion) {
  Scratch scratch;
  const fs::path root = make_root(scratch.path);
  // Link targets count from the folder of the link itself: share/link-up points to
  // ../lib/libthing.so.1, which resolves to lib/libthing.so.1 within the package. So ".." is
  // accepted in a link target as long as the result stays inside, though it is refused in an
  // entry's path.
  const std::string archive = ustar({
      {"./", '5'},
      {"bin/", '5'},
      kProgram,
      {"share/quillmote/readme.txt", '0', "notes"},
      {"lib/libthing.so.1", '0', "library"},
      {"lib/libthing.so", '2', "", "libthing.so.1"},
      {"share/link-up", '2', "", "../lib/libthing.so.1"},
  });
  install_package(root, "0.1.6", archive);
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/0.1.6"));
  // The program is read through `current`, so this holds only if the link was moved as well as the
  // files unpacked.
  EXPECT_EQ(read_file(stable_program(root)), kProgram.data);
  EXPECT_TRUE((fs::status(stable_program(root)).permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  EXPECT_EQ(read_file(root / "current/lib/libthing.so"), "library");
  EXPECT_EQ(read_file(root / "current/share/link-up"), "library");
  // The running version stays whole, and no staging folder is left behind.
  EXPECT_EQ(read_file(root / "versions/0.1.5/bin/quillmote-desktop"), "old program");
  EXPECT_FALSE(fs::exists(root / "versions/.0.1.6.staging"));
  EXPECT_FALSE(fs::exists(root / ".current.next"));
  // The version now current cannot be installed over itself.
  EXPECT_THROW(install_package(root, "0.1.6", archive), InstallError);
  EXPECT_EQ(read_file(stable_program(root)), kProgram.data);
}

TEST(UpdateInstall, RefusedPackagesChangeNothing) {
  std::string bad_checksum = ustar({kProgram});
  // Byte 10 lies in the path field of the first header. Flipping its lowest bit turns an 'o' into
  // an 'n', so the header's bytes no longer add up to the checksum stored with them.
  bad_checksum[10] ^= 1;
  // Tar works in blocks of 512 bytes. The program takes a header and one data block, and the
  // header of share/data ends at 1536; a cut there leaves an entry that announces 3000 bytes with
  // none following.
  const std::string whole = ustar({kProgram, {"share/data", '0', std::string(3000, 'x')}});
  struct Case {
    const char* what;
    std::string archive;
    std::string version;
    // Part of the expected message. Each case has to fail for its own reason, which is why most
    // archives also carry kProgram: without it "no program" could hide the check under test.
    const char* reason;
  } cases[] = {
      {"a .. entry", ustar({kProgram, {"../outside", '0', "x"}}), "0.1.6", "\"..\""},
      {"a .. step inside a path", ustar({kProgram, {"bin/../../outside", '0', "x"}}), "0.1.6",
       "\"..\""},
      {"an absolute path", ustar({kProgram, {"/tmp/outside", '0', "x"}}), "0.1.6", "absolute"},
      {"a link that points out", ustar({kProgram, {"share/up", '2', "", "../../outside"}}), "0.1.6",
       "outside"},
      {"a link to an absolute path", ustar({kProgram, {"etc", '2', "", "/etc"}}), "0.1.6",
       "absolute"},
      {"an entry beneath a link", ustar({kProgram, {"sub", '2', "", "bin"}, {"sub/x", '0', "x"}}),
       "0.1.6", "beneath a link"},
      {"a hard link", ustar({kProgram, {"bin/other", '1', "", "bin/quillmote-desktop"}}), "0.1.6",
       "not a file"},
      {"no program", ustar({{"bin/other", '0', "x", "", 0755}}), "0.1.6", "no program"},
      {"a program that cannot run", ustar({{"bin/quillmote-desktop", '0', "x", "", 0644}}), "0.1.6",
       "no program"},
      {"a damaged header", bad_checksum, "0.1.6", "malformed"},
      {"a cut-short archive", whole.substr(0, 1536), "0.1.6", "malformed"},
      {"a version that names a path", ustar({kProgram}), "../0.1.6", "version"},
      {"the same entry twice", ustar({kProgram, kProgram}), "0.1.6", "twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const fs::path root = make_root(scratch.path);
    // The whole scratch folder is recorded, not only the root, so a file that escaped to a place
    // beside the install folder would show up too.
    const auto before = snapshot(scratch.path);
    try {
      install_package(root, c.version, c.archive);
      ADD_FAILURE() << "installed";
    } catch (const InstallError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshot(scratch.path), before);
  }
}

TEST(UpdateInstall, TheInstallRootIsFoundFromTheProgramsPlace) {
  Scratch scratch;
  const fs::path root = make_root(scratch.path);
  // The result is compared with the canonical root because the temporary folder may itself be
  // reached through a link.
  EXPECT_EQ(install_root_of(root / "current/bin/quillmote-desktop"), fs::canonical(root));
  EXPECT_EQ(stable_program(root), root / "current/bin/quillmote-desktop");
  write_file(scratch.path / "build/bin/quillmote-desktop", "x");
  // A program outside the versions layout has no install root, and a path that does not exist
  // gives the same empty result instead of an exception.
  EXPECT_FALSE(install_root_of(scratch.path / "build/bin/quillmote-desktop"));
  EXPECT_FALSE(install_root_of(scratch.path / "missing"));
  for (const char* version : {"0.1.6", "1.0.0-beta.2", "2.0.0+linux"})
    EXPECT_TRUE(is_folder_safe_version(version));
  // A version becomes a folder name under versions/, so separators and dot names are refused.
  // Refusing a leading dot also keeps a version from taking the name of a staging folder. "v1" is
  // refused here although compare_versions accepts a leading v.
  for (const char* version : {"", ".", "..", "../x", "a/b", ".0.1.6.staging", "v1"})
    EXPECT_FALSE(is_folder_safe_version(version)) << version;
}

}  // namespace
}  // namespace qm::shell
