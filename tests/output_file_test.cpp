// The output file: the temporary output read back through its own
// descriptor, and rebuilds over an earlier output by a user without root's
// rights, whose permissions apply and who can't always keep its owner.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  return bytes;
}

struct ReadBackCase {
  long offset;
  std::size_t size;
  std::size_t got;  // what comes back of the 10000 bytes written
};

TEST(OutputFile, ReadsBackWhatWasWrittenFromAnyOffset) {
  ScratchDir dir;
  const std::string bytes = Pattern(10000);
  ASSERT_TRUE((Out = CreateOutput((dir / "out.bin").c_str())));
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), Out), bytes.size());
  ASSERT_TRUE(FinishOutput());
  for (const ReadBackCase& c :
       {ReadBackCase{0, 10, 10}, ReadBackCase{55, 4096, 4096}, ReadBackCase{0, 10000, 10000},
        ReadBackCase{9990, 100, 10}, ReadBackCase{10000, 5, 0}, ReadBackCase{20000, 5, 0}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes from " + std::to_string(c.offset));
    std::string got(c.size, '\0');
    std::size_t count = 12345;
    EXPECT_TRUE(ReadOutputBack(c.offset, got.data(), c.size, &count));
    ASSERT_EQ(count, c.got);
    if (count > 0) {
      EXPECT_EQ(got.substr(0, count), bytes.substr(static_cast<std::size_t>(c.offset), count));
    }
  }
  // The reads moved nothing: what Out writes afterwards follows the rest.
  std::fputs("end", Out);
  ASSERT_TRUE(FinishOutput());
  ASSERT_EQ(CommitOutput(), Commit::kPlaced);
  EXPECT_EQ(ReadFile(dir / "out.bin"), bytes + "end");
  // In place, the file is no temporary output any more.
  char byte;
  std::size_t count = 1;
  errno = 0;
  EXPECT_FALSE(ReadOutputBack(0, &byte, 1, &count));
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(count, 0u);
}

int Pixel(int x, int y) { return (x / 8 + y / 4) % 3 == 0 ? 8 : 15; }

// A level's script and pictures that user nobody may read, in a directory
// nobody may write in when the test runs as root.
struct Workspace {
  ScratchDir dir;
  Workspace() {
    WriteFile(dir / "look.bmp", MakeBmp(256, 52, Pixel));
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, [](int, int y) { return y > 40 ? 0 : 15; }));
    WriteFile(dir / "strip.bmp", MakeBmp(72, 8, [](int x, int) { return x % 2 ? 0 : 7; }));
    WriteFile(dir / "one.txt", "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n");
    for (const char* name : {"look.bmp", "hard.bmp", "strip.bmp", "one.txt"})
      chmod((dir / name).c_str(), 0644);
  }
};

constexpr uid_t kNobody = 65534;

// An output its owner may write but not read, as one they may read: a
// rebuild by the owner, no root, replaces the pack and keeps the mode. Root
// reads every file, which hides a confirmation that opens the file again by
// name; so a run as root makes the output nobody's and rebuilds as nobody.
TEST(OutputFile, RebuildsOverAnOutputItsOwnerMayWriteButNotRead) {
  const bool root = geteuid() == 0;
  Workspace w;
  RunResult fresh = RunPiblev({"one.txt", "fresh.86s"}, w.dir.path());
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  const std::string pack = ReadFile(w.dir / "fresh.86s");
  ASSERT_EQ(unlink((w.dir / "fresh.86s").c_str()), 0);
  if (root) {
    ASSERT_EQ(chown(w.dir.path().c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(w.dir.path().c_str(), 0755), 0);

  for (mode_t mode : {mode_t{0200}, mode_t{0644}}) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    SCOPED_TRACE(std::string("mode ") + octal);
    const std::string output = w.dir / "pack.86s";
    WriteFile(output, "an earlier pack");
    if (root) {
      ASSERT_EQ(chown(output.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(output.c_str(), mode), 0);
    struct stat before {};
    ASSERT_EQ(stat(output.c_str(), &before), 0);

    RunResult run = RunPiblev({"one.txt", "pack.86s"}, w.dir.path(), "", {.unprivileged = true});
    if (run.status == kCannotDropPrivileges) {
      GTEST_SKIP() << "root can't run piblev as nobody here";
    }
    EXPECT_EQ(run.status, 0) << run.output;

    struct stat after {};
    ASSERT_EQ(stat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino) << "the new pack takes the earlier one's place";
    ASSERT_EQ(chmod(output.c_str(), 0600), 0);  // readable for the test, which may be no root
    EXPECT_EQ(ReadFile(output), pack);
    EXPECT_EQ(
        ListDirectory(w.dir.path()),
        (std::vector<std::string>{"hard.bmp", "look.bmp", "one.txt", "pack.86s", "strip.bmp"}))
        << "no temporary file is left";
  }
}

std::string UserName(uid_t user) {
  const passwd* entry = getpwuid(user);
  return entry ? entry->pw_name : std::to_string(user);
}

std::string GroupName(gid_t group) {
  const struct group* entry = getgrgid(group);
  return entry ? entry->gr_name : std::to_string(group);
}

struct OwnerCase {
  bool staff;     // the earlier output's group: staff, else nobody's own
  bool setGroup;  // the directory gives new files its group staff (set-group-ID)
  bool strict;
};

// Root's output that anyone may write, rebuilt by nobody: the file can't
// stay root's, and keeps its group only where nobody is in it (a directory
// that gives new files another group among them); a warning tells each
// loss, and --strict makes that an error that leaves the output alone.
TEST(OutputFile, TellsTheOwnerAndGroupItCantKeep) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the output to root needs root";
  const struct group* staff = getgrnam("staff");
  if (!staff) GTEST_SKIP() << "no group staff here";
  const gid_t staffGroup = staff->gr_gid;
  Workspace w;
  RunResult fresh = RunPiblev({"one.txt", "fresh.86s"}, w.dir.path());
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  const std::string pack = ReadFile(w.dir / "fresh.86s");
  ASSERT_EQ(unlink((w.dir / "fresh.86s").c_str()), 0);
  ASSERT_EQ(chown(w.dir.path().c_str(), kNobody, staffGroup), 0);

  const std::string owner = "piblev: warning: the new \"pack.86s\" belongs to " +
                            UserName(kNobody) + ", not to " + UserName(0) +
                            " as the earlier one did: only root can give a file to another user\n";
  const std::string group = "piblev: warning: the new \"pack.86s\" has the group " +
                            GroupName(kNobody) + ", not " + GroupName(staffGroup) +
                            " as the earlier one had: a file can only be given a group its owner "
                            "is in\n";
  for (const OwnerCase& c : {OwnerCase{true, false, false}, OwnerCase{false, true, false},
                             OwnerCase{true, false, true}}) {
    SCOPED_TRACE(std::string(c.staff ? "group staff" : "nobody's group") +
                 (c.setGroup ? ", a set-group-ID directory" : "") + (c.strict ? ", --strict" : ""));
    ASSERT_EQ(chmod(w.dir.path().c_str(), c.setGroup ? 02755 : 0755), 0);
    const gid_t earlierGroup = c.staff ? staffGroup : kNobody;
    const bool groupKept = !c.staff;
    const std::string output = w.dir / "pack.86s";
    WriteFile(output, "an earlier pack");
    ASSERT_EQ(chown(output.c_str(), 0, earlierGroup), 0);
    ASSERT_EQ(chmod(output.c_str(), 0666), 0);
    std::vector<std::string> args{"one.txt", "pack.86s"};
    if (c.strict) args.insert(args.begin(), "--strict");
    RunResult run =
        RunPiblev(args, w.dir.path(), "", {.unprivileged = true, .separateErrors = true});
    if (run.status == kCannotDropPrivileges) GTEST_SKIP() << "root can't run piblev as nobody here";
    const std::string warnings = owner + (groupKept ? "" : group);
    const int count = groupKept ? 1 : 2;

    struct stat after {};
    ASSERT_EQ(stat(output.c_str(), &after), 0);
    if (c.strict) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors,
                warnings + NothingWritten("pack.86s",
                                          "--strict, and the new file can't keep the earlier "
                                          "one's owner or group",
                                          count));
      EXPECT_EQ(ReadFile(output), "an earlier pack");
      EXPECT_EQ(after.st_uid, 0u);
    } else {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(run.errors, warnings + Wrote("pack.86s", pack, 1, count));
      EXPECT_EQ(ReadFile(output), pack);
      EXPECT_EQ(after.st_uid, kNobody);
      EXPECT_EQ(after.st_gid, groupKept ? earlierGroup : kNobody);
      EXPECT_EQ(after.st_mode & 07777, 0666u);
    }
    EXPECT_EQ(
        ListDirectory(w.dir.path()),
        (std::vector<std::string>{"hard.bmp", "look.bmp", "one.txt", "pack.86s", "strip.bmp"}));
  }
}

}  // namespace
