/*
 * Checks how the command line tool is linked into a bin folder: install puts links named vemra and
 * vemra-askpass there that point at the tool, status reports on the vemra name alone, and remove
 * takes away links but leaves plain files. A folder that does not exist is made and linked through
 * pkexec, stood in for here by scripts whose exit codes and messages become the errors the caller
 * sees. firstOnPath asks a login shell which tool its PATH finds first.
 */
#include "core/CommandLineTool.h"
#include "core/VemraError.h"
#include "support/Errors.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vemra;
using Status = CommandLineTool::Status;

namespace {

// Each test gets a fresh temporary folder holding an empty bin folder, a runnable script at
// app/vemra and a PATH with only system folders; dir is declared first because the other members'
// initialisers read it.
struct Folders {
    test::TempDir dir;
    QString bin = dir.file("bin");
    QString tool = dir.file("app/vemra");
    Environment env {{"PATH", "/usr/bin:/bin"}};

    Folders()
    {
        QDir(dir.path()).mkpath("bin");
        QDir(dir.path()).mkpath("app");
        test::writeFile(tool, "#!/bin/sh\necho tool\n", 0755);
    }
    // Empty when the name is missing or is not a link, so a plain file and a missing name look the
    // same here.
    QString link(const QString& name) const { return QFileInfo(bin + '/' + name).symLinkTarget(); }
};

}  // namespace

TEST(CommandLineTool, InstallsReportsAndRemovesLinks)
{
    Folders f;
    EXPECT_EQ(CommandLineTool::status(f.bin, f.tool), Status::notInstalled());
    test::writeFile(f.bin + "/vemra", "old copy", 0755);
    // A name held by something other than a link to this tool is reported by its own path.
    EXPECT_EQ(CommandLineTool::status(f.bin, f.tool), Status::other(f.bin + "/vemra"));

    // The bin folder exists, so this install runs without the administrator prompt.
    CommandLineTool::install(f.env, f.bin, f.tool);
    EXPECT_EQ(CommandLineTool::status(f.bin, f.tool), Status::installed());
    EXPECT_EQ(f.link("vemra"), f.tool);
    EXPECT_EQ(f.link("vemra-askpass"), f.tool);

    // Another copy of the tool.
    EXPECT_EQ(CommandLineTool::status(f.bin, f.dir.file("elsewhere/vemra")), Status::other(f.tool));
    EXPECT_EQ(CommandLineTool::status(f.bin, std::nullopt), Status::other(f.tool));

    CommandLineTool::remove(f.env, f.bin);
    // exists follows links, so a dangling link would pass it; the isSymLink check is what shows
    // the name is truly gone.
    EXPECT_FALSE(QFileInfo::exists(f.bin + "/vemra") || QFileInfo(f.bin + "/vemra").isSymLink());
    EXPECT_FALSE(QFileInfo(f.bin + "/vemra-askpass").isSymLink());
    EXPECT_EQ(CommandLineTool::status(f.bin, f.tool), Status::notInstalled());
    // Nothing to remove is no error.
    CommandLineTool::remove(f.env, f.bin);
}

// The askpass link points somewhere else, yet status still reports not installed because only the
// vemra name counts; remove then takes that link but leaves the plain file named vemra.
TEST(CommandLineTool, StatusLooksOnlyAtTheFirstNameAndRemoveOnlyAtLinks)
{
    Folders f;
    ASSERT_TRUE(QFile::link("/somewhere/else", f.bin + "/vemra-askpass"));
    EXPECT_EQ(CommandLineTool::status(f.bin, f.tool), Status::notInstalled());

    test::writeFile(f.bin + "/vemra", "mine", 0755);
    CommandLineTool::remove(f.env, f.bin);
    EXPECT_EQ(test::readFile(f.bin + "/vemra"), "mine");
    EXPECT_FALSE(QFileInfo(f.bin + "/vemra-askpass").isSymLink());
}

TEST(CommandLineTool, RefusesToReplaceAFolderOrToLinkNothing)
{
    Folders f;
    QDir(f.bin).mkpath("vemra-askpass/keep");
    // The folder in the way makes install fail before any link is made, so vemra is not left half
    // installed.
    EXPECT_EQ(test::vemraErrorOf([&] { CommandLineTool::install(f.env, f.bin, f.tool); }),
              VemraError::io("cannot replace " + f.bin + "/vemra-askpass: it is a folder"));
    EXPECT_TRUE(QFileInfo::exists(f.bin + "/vemra-askpass/keep"));
    EXPECT_FALSE(QFileInfo(f.bin + "/vemra").isSymLink());

    EXPECT_EQ(test::vemraErrorOf([&] { CommandLineTool::install(f.env, f.bin, std::nullopt); }),
              VemraError::io("this build carries no command line tool"));
}

// pkexec needs a polkit agent and a session bus, which CI lacks: a stand-in
// that runs the command (or answers as a dismissed or refused prompt) shows
// what reaches the administrator side.
TEST(CommandLineTool, MissingFolderGoesThroughTheAdministratorPrompt)
{
    Folders f;
    QDir(f.dir.path()).mkpath("fake");
    const QString pkexec = f.dir.file("fake/pkexec");
    const Environment env {{"PATH", f.dir.file("fake") + ":/usr/bin:/bin"}};
    // Quotes, spaces and shell syntax in paths must stay plain data.
    const QString folder = f.dir.file("it's a \"dir\" $(touch pwned)");
    const QString tool = f.dir.file("app/v'e $(touch pwned2)");
    test::writeFile(tool, "#!/bin/sh\n", 0755);

    test::writeFile(pkexec, "#!/bin/sh\nexec \"$@\"\n", 0755);
    CommandLineTool::install(env, folder, tool);
    EXPECT_EQ(CommandLineTool::status(folder, tool), Status::installed());
    EXPECT_EQ(QFileInfo(folder + "/vemra-askpass").symLinkTarget(), tool);
    EXPECT_FALSE(QFileInfo::exists(f.dir.file("pwned")) || QFileInfo::exists("pwned"));

    // Exit 126 stands for a dismissed prompt and gives a refusal that reads "cancelled"; exit 127
    // passes its stderr text into the refusal.
    test::writeFile(pkexec, "#!/bin/sh\nexit 126\n", 0755);
    EXPECT_EQ(test::vemraErrorOf([&] { CommandLineTool::install(env, f.dir.file("other"), tool); }),
              VemraError::refused("cancelled"));
    test::writeFile(pkexec, "#!/bin/sh\necho 'Not authorized.' >&2\nexit 127\n", 0755);
    EXPECT_EQ(test::vemraErrorOf([&] { CommandLineTool::install(env, f.dir.file("other"), tool); }),
              VemraError::refused("the system refused: Not authorized."));
    EXPECT_FALSE(QFileInfo::exists(f.dir.file("other")));

    // With no pkexec on PATH the error names the missing tool and does not try to run anything.
    EXPECT_EQ(test::vemraErrorOf([&] { CommandLineTool::install({{"PATH", f.dir.file("nothing")}}, f.dir.file("x"), tool); }),
              VemraError::missingTool("pkexec"));
}

TEST(CommandLineTool, FirstOnPathAsksTheLoginShell)
{
    Folders f;
    // A login shell builds its own PATH (Debian's /etc/profile replaces the
    // inherited one); here bash's ~/.profile adds the tool's folder.
    const Environment env {{"PATH", "/usr/bin:/bin"}, {"HOME", f.dir.path()}};
    // A bash login shell reads ~/.profile here, since there is no .bash_profile; zsh does not read
    // that file, so it finds nothing until .zprofile adds the same folder.
    test::writeFile(f.dir.file(".profile"), "PATH=\"$HOME/app:$PATH\"\n", 0644);
    EXPECT_EQ(CommandLineTool::firstOnPath(env, "/bin/bash"), f.tool);
    EXPECT_EQ(CommandLineTool::firstOnPath(env, "/bin/zsh"), std::nullopt);
    test::writeFile(f.dir.file(".zprofile"), "PATH=\"$HOME/app:$PATH\"\n", 0644);
    EXPECT_EQ(CommandLineTool::firstOnPath(env, "/bin/zsh"), f.tool);
    // A shell that cannot run or refuses logins finds nothing.
    EXPECT_EQ(CommandLineTool::firstOnPath(env, f.dir.file("no-shell")), std::nullopt);
    EXPECT_EQ(CommandLineTool::firstOnPath(env, "/usr/sbin/nologin"), std::nullopt);
}
