// Putting files in place: whole or not at all, never through a symbolic link,
// a read-only file kept, every failure named.

#include "platform/FileReplace.h"
#include "tests/support/Files.h"
#include "tests/support/TestDirs.h"
#include "tests/support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tavrel::platform {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// The names in a folder, so that a test sees any temporary file left behind.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    // The iteration order of a directory is unspecified, so the names are sorted below before a
    // test compares them with a fixed list.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The folder sits one level below the case's own, so tests can put link targets beside it and a
// listing of it shows only what belongs inside.
class FileReplace : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_); }
    fs::path dir_ = test::CaseDir() / "prog";
};

TEST_F(FileReplace, WritesNewAndReplacesOldFilesWhole)
{
    // The length is given because construction from a plain C string would stop at the first zero
    // byte, after "GIF89a". 15 covers the 14 bytes written out plus the literal's own terminating
    // zero, so the data holds a zero both inside and at the end.
    const std::string binary("GIF89a\0\x01\xff tail", 15);
    struct Case {
        const char* sub;
        const char* name;
        std::string before;  // "" for no file yet
        std::string bytes;
    };
    // The subfolder "images" is not made beforehand, so its case also needs ReplaceFile to create
    // it.
    const Case cases[] = {
        {"", "Contact.htm", "", "<html>page</html>"},
        {"images", "logo.gif", "", binary},
        {"", "License.txt", std::string(10000, 'x'), "short"},  // a longer old file leaves no tail
        {"", "Empty.txt", "old", ""},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_ / c.sub / c.name;
        if (!c.before.empty()) WriteWholeFile(path, c.before);
        const ReplaceResult r = ReplaceFile(dir_, c.sub, c.name, c.bytes);
        EXPECT_EQ(r.Outcome, ReplaceOutcome::Written) << c.name << ": " << r.Error;
        EXPECT_EQ(ReadWholeFile(path), c.bytes) << c.name;
        EXPECT_EQ(fs::file_size(path), c.bytes.size()) << c.name;
    }
    // Capitals sort before small letters, which puts "images" last. The exact list also shows that
    // no temporary file stayed.
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"Contact.htm", "Empty.txt", "License.txt", "images"}));
    EXPECT_EQ(Entries(dir_ / "images"), std::vector<std::string>{"logo.gif"});
}

// Renaming over a file needs write permission on the folder, not on the file, and root passes
// permission checks anyway. The file is kept only if its own mode is looked at.
TEST_F(FileReplace, AReadOnlyFileIsKeptAlsoForRoot)
{
    const fs::path path = dir_ / "License.txt";
    WriteWholeFile(path, "the user's own text");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ReplaceResult r = ReplaceFile(dir_, "", "License.txt", "ours");
    EXPECT_EQ(r.Outcome, ReplaceOutcome::KeptReadOnly);
    EXPECT_EQ(ReadWholeFile(path), "the user's own text");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"License.txt"});
}

TEST_F(FileReplace, SymbolicLinksAreNeverFollowed)
{
    const fs::path outside = test::CaseDir() / "outside.txt";
    WriteWholeFile(outside, "not yours");

    // A link at the file's name is replaced by the file; its target stays.
    fs::create_symlink(outside, dir_ / "Contact.htm");
    ReplaceResult r = ReplaceFile(dir_, "", "Contact.htm", "page");
    EXPECT_EQ(r.Outcome, ReplaceOutcome::Written) << r.Error;
    // Reading through a link that was followed would give "page" as well, so the link itself has
    // to be checked, and the target's text below.
    EXPECT_FALSE(fs::is_symlink(dir_ / "Contact.htm"));
    EXPECT_EQ(ReadWholeFile(dir_ / "Contact.htm"), "page");
    EXPECT_EQ(ReadWholeFile(outside), "not yours");

    // A link in place of the subfolder is not entered.
    const fs::path elsewhere = test::CaseDir() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, dir_ / "images");
    r = ReplaceFile(dir_, "images", "logo.gif", "picture");
    EXPECT_EQ(r.Outcome, ReplaceOutcome::Failed);
    EXPECT_NE(r.Error.find("images"), std::string::npos) << r.Error;
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(FileReplace, AFolderThatCannotBeWrittenKeepsTheOldFileAndSaysWhy)
{
    WriteWholeFile(dir_ / "Contact.htm", "old page");
    {
        test::UnwritableFolder locked(dir_);
        // The skip returns from the whole test, so the checks after the block do not run either.
        if (!locked.Works()) GTEST_SKIP() << "this file system lets the folder be written anyway";
        const ReplaceResult r = ReplaceFile(dir_, "", "Contact.htm", "new page");
        EXPECT_EQ(r.Outcome, ReplaceOutcome::Failed);
        // The error names the temporary file, whose name starts with a dot and the target's name;
        // only that beginning is matched.
        EXPECT_NE(r.Error.find((dir_ / ".Contact.htm").string()), std::string::npos) << r.Error;
        // The subfolder does not exist yet, so here the failure is in making it, and the error
        // names the folder rather than a file.
        const ReplaceResult sub = ReplaceFile(dir_, "images", "logo.gif", "picture");
        EXPECT_EQ(sub.Outcome, ReplaceOutcome::Failed);
        EXPECT_NE(sub.Error.find((dir_ / "images").string()), std::string::npos) << sub.Error;
    }
    EXPECT_EQ(ReadWholeFile(dir_ / "Contact.htm"), "old page");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"Contact.htm"});

    // Unlike a subfolder, a missing top folder is not created but reported.
    const ReplaceResult missing = ReplaceFile(test::CaseDir() / "no such folder", "", "Contact.htm", "x");
    EXPECT_EQ(missing.Outcome, ReplaceOutcome::Failed);
    EXPECT_NE(missing.Error.find("no such folder"), std::string::npos) << missing.Error;
}

// A folder where the file should go: the rename fails after the temporary
// file was written, and that file goes too, at every attempt.
TEST_F(FileReplace, AFolderAtTheNameFailsAndLeavesNoTemporaryFile)
{
    fs::create_directories(dir_ / "License.txt" / "notes");
    // A temporary file left by any of the attempts would show up in the listing after the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ReplaceResult r = ReplaceFile(dir_, "", "License.txt", "the licence");
        EXPECT_EQ(r.Outcome, ReplaceOutcome::Failed);
        EXPECT_NE(r.Error.find((dir_ / "License.txt").string()), std::string::npos) << r.Error;
    }
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"License.txt"});
    EXPECT_EQ(Entries(dir_ / "License.txt"), std::vector<std::string>{"notes"});
}

TEST_F(FileReplace, NamesThatWouldLeaveTheFolderAreRefused)
{
    for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
        EXPECT_EQ(ReplaceFile(dir_, "", name, "x").Outcome, ReplaceOutcome::Failed) << name;
        // Each name is now tried as the subfolder. An empty one means the folder itself, so ""
        // gives Written for f.txt, while ".." gives Failed.
        EXPECT_EQ(ReplaceFile(dir_, name, "f.txt", "x").Outcome, *name == '\0' ? ReplaceOutcome::Written
                                                                               : ReplaceOutcome::Failed)
            << name;
    }
    // From the test folder, "../escape" leads here, whether it was taken as a file name or as a
    // subfolder to create.
    EXPECT_FALSE(fs::exists(test::CaseDir() / "escape"));
}

}  // namespace
}  // namespace tavrel::platform
