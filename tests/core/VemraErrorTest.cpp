/*
 * Checks for each VemraError factory what description() and what() return and which exitCode() it
 * gives. Some kinds add text around the given message and others pass it through unchanged. The
 * exit codes range from 1 to 4.
 */
#include "core/VemraError.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using vemra::VemraError;

TEST(VemraError, MessagesAndExitCodes)
{
    struct Case {
        VemraError error;
        QString message;
        int exit;
    } cases[] = {
        {VemraError::invalidName("a//b", "empty path component"), "invalid entry name 'a//b': empty path component", 2},
        {VemraError::notFound("entry x"), "entry x not found", 4},
        {VemraError::alreadyExists("entry x"), "entry x already exists.", 1},
        {VemraError::ageFailed("no identity matched"), "age failed: no identity matched", 1},
        {VemraError::missingTool("age"), "required tool not found on PATH: age", 1},
        {VemraError::refused("cancelled"), "cancelled", 3},
        {VemraError::noTTY("no terminal available for a prompt"), "no terminal available for a prompt", 1},
        {VemraError::io(""), "", 1},
        {VemraError::ssh("cannot resolve h"), "cannot resolve h", 1},
        {VemraError::usage("no command given"), "no command given", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.message);
        EXPECT_STREQ(c.error.what(), c.message.toUtf8().constData());
        // what() must hold the UTF-8 bytes of description(). The message is printed on failure to
        // name the case.
        EXPECT_EQ(c.error.exitCode(), c.exit) << c.message.toStdString();
    }
}
