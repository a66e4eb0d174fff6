/*
 * Checks how Paths picks its root from the environment and where each fixed file and folder lies
 * beneath that root.
 */
#include "core/Environment.h"
#include "core/Paths.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using vemra::Environment;
using vemra::Paths;

TEST(Paths, RootFromEnvironment)
{
    // The case with an empty environment expects this folder plus /.passage, so its expectation
    // follows whoever runs the test.
    const QString userHome = vemra::userHomeFolder();
    // An empty PASSAGE_DIR counts as unset and falls back to HOME; a leading tilde expands to HOME
    // or to the named user's folder, and an unknown user leaves the path as written.
    struct Case {
        Environment env;
        QString root;
    } cases[] = {
        {{{"PASSAGE_DIR", "/v/root"}, {"HOME", "/h"}}, "/v/root"},
        {{{"PASSAGE_DIR", ""}, {"HOME", "/h"}}, "/h/.passage"},
        {{{"PASSAGE_DIR", "~/vault"}, {"HOME", "/h"}}, "/h/vault"},
        {{{"PASSAGE_DIR", "~"}, {"HOME", "/h"}}, "/h"},
        {{{"PASSAGE_DIR", "~root/v"}}, vemra::homeFolderOf("root") + "/v"},
        {{{"PASSAGE_DIR", "~no-such-user-here/v"}}, "~no-such-user-here/v"},
        {{}, userHome + "/.passage"},
    };
    for (const auto& c : cases) EXPECT_EQ(Paths::fromEnvironment(c.env).root(), c.root);
}

TEST(Paths, FixedLocations)
{
    // Only the trash and the index lie inside the store folder; the rest sit directly under the
    // root.
    Paths p("/r");
    EXPECT_EQ(p.store(), "/r/store");
    EXPECT_EQ(p.secretIdentity(), "/r/identities");
    EXPECT_EQ(p.metadataIdentity(), "/r/identities.meta");
    EXPECT_EQ(p.auditLog(), "/r/audit.log");
    EXPECT_EQ(p.policy(), "/r/policy");
    EXPECT_EQ(p.trash(), "/r/store/.trash");
    EXPECT_EQ(p.metadataIndex(), "/r/store/.index.meta.age");
    EXPECT_EQ(p.knownKeyFiles(), "/r/backup-key-files");
}
