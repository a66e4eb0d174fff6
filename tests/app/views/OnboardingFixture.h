#pragma once

#include "app/views/FilePanels.h"
#include "app/views/onboarding/OnboardingFlow.h"
#include "core/Bootstrap.h"
#include "core/backup/BackupKeychain.h"
#include "core/backup/Mirror.h"
#include "core/backup/Restorer.h"
#include "support/RestoreMark.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <QDir>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include <sys/stat.h>

namespace vemra::test {

// An empty vault root and HOME in folders of the test, the stand-in keys,
// a confirmation prompt that notes each reason it shows and allows or
// refuses as the test says, and age and the plug-in behind a gate the test
// can close.
class OnboardingFixture : public ::testing::Test {
protected:
    static inline const QString pluginDir = QStringLiteral(VEMRA_PLUGIN_DIR);

    OnboardingFixture()
    {
        QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).clear();
        writeFile(home.file("prompt"),
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/prompt.log\"\n"
                  "test -e \"$(dirname \"$0\")/allow\"\n",
                  0700);
        allowPrompt(true);
        // The tools, each waiting first while the test holds them.
        QDir().mkpath(home.file("tools"));
        for (const auto& [name, real] : {std::pair{QStringLiteral("age"), QStringLiteral("/usr/bin/age")},
                                         std::pair{QStringLiteral("age-plugin-se"), pluginDir + "/age-plugin-se"}})
            writeFile(home.file("tools/" + name),
                      QStringLiteral("#!/bin/sh\nwhile [ -e '%1' ]; do sleep 0.02; done\nexec '%2' \"$@\"\n")
                          .arg(home.file("held"), real)
                          .toUtf8(),
                      0700);
    }
    ~OnboardingFixture() override
    {
        flow_.reset();
        views::setPanelHook({});
        QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).clear();
        if (BackupKeychain::accessGroup())
            for (const BackupKeychain::Item& item : BackupKeychain::items()) BackupKeychain::remove(item.recipient);
    }

    Environment environment() const
    {
        return {{"PATH", home.file("tools") + ":" + pluginDir + ":/usr/bin:/bin"},
                {"HOME", home.path()},
                {"LC_ALL", "C"},
                {"AGE_PLUGIN_SE_PROMPT", home.file("prompt")}};
    }

    void allowPrompt(bool allow)
    {
        if (allow)
            writeFile(home.file("allow"), "");
        else
            QFile::remove(home.file("allow"));
    }
    QString promptLog() const { return home.file("prompt.log"); }

    // While held, every age and plug-in process the flow starts waits
    // before it runs: the operation under way stays so while the test
    // looks at it.
    void holdTools(bool hold)
    {
        if (hold)
            writeFile(home.file("held"), "");
        else
            QFile::remove(home.file("held"));
    }

    views::OnboardingFlow::Options options(QStringList arguments = {}, std::optional<QString> mirror = {}) const
    {
        views::OnboardingFlow::Options o;
        o.arguments = std::move(arguments);
        o.environment = environment();
        o.languages = [] { return QStringList{QStringLiteral("en-US")}; };
        o.clipboardSeconds = [] { return 20; };
        o.mirrorDestination = std::move(mirror);
        return o;
    }

    views::OnboardingFlow& flow(QStringList arguments = {}, std::optional<QString> mirror = {})
    {
        flow_ = std::make_unique<views::OnboardingFlow>(paths, options(std::move(arguments), std::move(mirror)));
        return *flow_;
    }

    // Waits for the operation under way (age, the prompt, the keyring) to end.
    static void settle(const views::OnboardingFlow& f)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.busy(); }, 240000));
        QTest::qWait(0);
    }

    static void answerPanels(views::PanelHook hook) { views::setPanelHook(std::move(hook)); }

    // The mark of a restore that did not finish, made from `copy` (empty: not
    // known) and that made the device keys.
    void markUnfinishedRestore(const QString& copy) const
    {
        writeRestoreMark(paths, copy, {"identities", "identities.meta"});
    }

    static int modeOf(const QString& path)
    {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return int(st.st_mode & 07777);
    }

    TempDir home;
    Paths paths{home.file("vault")};

private:
    std::unique_ptr<views::OnboardingFlow> flow_;
};

}  // namespace vemra::test
