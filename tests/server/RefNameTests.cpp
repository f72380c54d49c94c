/*
 * Checks isValidRefName against a table of good and bad names and, for names at least two levels
 * below refs/, against git itself, so the table cannot drift from git's rules unnoticed.
 */
#include "server/RefName.h"
#include "support/GitRepository.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Inside single quotes the shell takes everything literally except a quote, which is closed,
// escaped and reopened: a'b becomes 'a'\''b'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// What `git check-ref-format` says of the name.
bool gitAccepts(const GitRepository& git, const std::string& name) {
    // The command prints nothing useful; its exit status is the answer, and a failing status
    // arrives here as a runtime_error.
    try {
        git.git("check-ref-format " + shellQuoted(name));
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace

TEST(RefName, NamesGitCanUseUnderRefsOnly) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Several rows are near misses: x.lock is refused but x.lockx is not, and "@" may be a level
    // while "@{" may not appear.
    const Case cases[] = {
        {"refs/heads/master", true},
        {"refs/heads/feature/deep/er", true},
        {"refs/tags/v1.0", true},
        {"refs/heads/caf\xc3\xa9", true},
        {"refs/heads/a-b_c+d=e,f#g", true},
        {"refs/heads/x.lockx", true},
        {"refs/heads/@", true},
        {"refs/heads/../x", false},
        {"refs/heads/a..b", false},
        {"refs/heads/x.lock", false},
        {"refs/heads/x.lock/y", false},
        {"refs/heads/.hidden", false},
        {"refs/heads/x/", false},
        {"refs/heads/x.", false},
        {"refs/heads//x", false},
        {"refs/heads/a b", false},
        {"refs/heads/a~1", false},
        {"refs/heads/a^", false},
        {"refs/heads/a:b", false},
        {"refs/heads/a?", false},
        {"refs/heads/a*", false},
        {"refs/heads/a[b", false},
        {"refs/heads/a\\b", false},
        {"refs/heads/a@{1}", false},
        {"refs/heads/tab\there", false},
        {"refs/heads/del\x7f", false},
        {"refs/heads/esc\x1b[0m", false},
        {"refs/x", false},
        {"refs/", false},
        {"HEAD", false},
        {"master", false},
        {"heads/master", false},
        {"/refs/heads/x", false},
        {"", false},
    };
    GitRepository git;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(isValidRefName(test.name), test.valid);
        // Under refs/ the answer is git's own; a lone level below refs/ is refused on push only.
        if (test.name.starts_with("refs/") && test.name.find('/', 5) != std::string::npos) {
            // Searching starts at 5, just past "refs/": "refs/x" has no further slash and is
            // skipped.
            EXPECT_EQ(gitAccepts(git, test.name), test.valid);
        }
    }
    // Bytes a shell argument cannot carry.
    EXPECT_FALSE(isValidRefName(std::string("refs/heads/a\0b", 14)));
    EXPECT_FALSE(isValidRefName("refs/heads/line\nbreak"));
}
