/*
 * Gives each test case fresh scratch folders and names them to the programs it starts through
 * environment variables. A listener added in main() makes the folders before the case's body runs
 * and removes them afterwards if it passed; in between, the folder functions read one global path.
 * That path and the environment belong to the whole process, so two cases must not run at once
 * inside one process.
 */
#include "tests/support/TestDirs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace tavrel::test {
namespace {

std::filesystem::path g_caseDir;

std::filesystem::path MakeCaseDir()
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / "tavrel-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so tmpl has to be writable, and the result is
    // returned from it.
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return tmpl;
}

class PerCaseFolders : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        g_caseDir = MakeCaseDir();
        for (const char* sub : {"run", "serial", "dev"}) std::filesystem::create_directory(g_caseDir / sub);
        // The programs refuse a runtime, serial or device folder that others can write in.
        for (const char* own : {"run", "serial", "dev"})
            std::filesystem::permissions(g_caseDir / own, std::filesystem::perms::owner_all);
        setenv("TAVREL_RUNTIME_DIR", (g_caseDir / "run").c_str(), 1);
        setenv("TAVREL_SERIAL_DIR", (g_caseDir / "serial").c_str(), 1);
        setenv("TAVREL_DEVICE_DIR", (g_caseDir / "dev").c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        std::error_code ec;
        // Passed() is also false for a skipped case, so its folders stay as well. A failed removal
        // only sets ec.
        if (info.result() != nullptr && info.result()->Passed()) std::filesystem::remove_all(g_caseDir, ec);
        else std::fprintf(stderr, "test folders kept in %s\n", g_caseDir.c_str());
        g_caseDir.clear();
    }
};

// A variable set to the empty string counts as unset and gives the fallback.
std::filesystem::path FromEnv(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::filesystem::path(v) : std::filesystem::path(fallback);
}

}  // namespace

std::filesystem::path CaseDir() { return g_caseDir; }
std::filesystem::path RuntimeDir() { return g_caseDir / "run"; }
std::filesystem::path SerialDir() { return g_caseDir / "serial"; }
std::filesystem::path DeviceDir() { return g_caseDir / "dev"; }
std::filesystem::path ProgramDir() { return FromEnv("TAVREL_TEST_BIN", TAVREL_TEST_BIN_DIR); }
std::filesystem::path HelperDir() { return FromEnv("TAVREL_TEST_HELPERS", TAVREL_TEST_HELPERS_DIR); }

}  // namespace tavrel::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new tavrel::test::PerCaseFolders);
    return RUN_ALL_TESTS();
}
