/*
 * Tests the texts that a TrustedPage derives from a circle, one person's share and the owner's
 * name. These are the explanation, steps, fallback recipe, title, dates, footer, page number,
 * word-grid rows and note. circleOf builds a circle of numbered people with a fixed creation time,
 * and pageFor builds one person's page with the standard colours.
 */
#include "app/pages/TrustedPage.h"
#include "app/pages/TrustedPrinting.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace vemra;

namespace {

TrustedCircle circleOf(int people, int threshold)
{
    TrustedCircle c;
    // People are named "Person 1" to "Person n", in order.
    for (int i = 0; i < people; ++i) c.people.push_back(TrustedPerson::make(QStringLiteral("Person %1").arg(i + 1)));
    c.threshold = threshold;
    // The fixed UTC time is what fromLine prints as "12 December 2026".
    c.created = QDateTime(QDate(2026, 12, 12), QTime(10, 0), Qt::UTC);
    c.backupRecipient = QStringLiteral("age1example");
    return c;
}

TrustedPage pageFor(const TrustedCircle& circle, int person, const QString& mnemonic = QStringLiteral("a b c d"))
{
    // person is an index into circle.people. The default mnemonic is four words.
    return TrustedPage({circle.people[size_t(person)], mnemonic}, circle, QStringLiteral("Owen"),
                       TrustedPage::inkColour(), TrustedPage::mutedColour(), TrustedPage::ruleColour());
}

}  // namespace

TEST(TrustedPage, TextsFollowTheCircle)
{
    struct Case {
        int n, k;
        QString middle, step2, recipePages;
    };
    // The cases cover one page, one needed of three, and two or three needed. step2 counts the k−1
    // further pages, with singular or plural wording.
    const Case cases[] = {
        {1, 1, "This single page opens the vault together with the vault copy. ", "You need no other page.", "1 page,"},
        {3, 1, "Any one of the 3 pages opens the vault together with the vault copy. ", "You need no other page.",
         "1 page,"},
        {3, 2, "2 of the 3 pages are needed. Alone, this page opens nothing. ",
         "Collect 1 more page like this one, from another person.", "2 pages,"},
        {5, 3, "3 of the 5 pages are needed. Alone, this page opens nothing. ",
         "Collect 2 more pages like this one, from other people.", "3 pages,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " of " + std::to_string(c.k));
        const TrustedPage page = pageFor(circleOf(c.n, c.k), 0);
        EXPECT_EQ(page.explanation(),
                  "This page holds one part of the key to the password vault of Owen. " + c.middle
                      + "Nothing happens automatically: the vault copy stays where Owen keeps it until someone "
                        "hands it to you.");
        ASSERT_EQ(page.steps().size(), 6);
        EXPECT_EQ(page.steps()[1], c.step2);
        EXPECT_EQ(page.steps()[3], "Choose Restore a vault, then I am a trusted person.");
        const QStringList recipe = page.fallback().split(u'\n');
        ASSERT_EQ(recipe.size(), 8);
        EXPECT_EQ(recipe[1], "shamir recover                       paste the words of " + c.recipePages
                                 + " it prints the key as hex");
        // The recipe lines are aligned so that each description starts at column 37.
        EXPECT_EQ(recipe[2].indexOf("replace HEX"), 37);
        EXPECT_EQ(recipe[7].indexOf("the key goes"), 37);
        EXPECT_FALSE(page.fallback().endsWith(u'\n'));
    }
    const TrustedPage page = pageFor(circleOf(3, 2), 1);
    EXPECT_EQ(page.steps()[0], "Get the vault copy: the backup folder of Owen, a synced or removable folder that holds a "
                               "folder named vault. The folder also holds Vemra.app.zip, the program.");
    EXPECT_EQ(page.steps()[2], "On a Linux computer, unzip Vemra.app.zip and open vemra-app in it. If the system refuses, "
                               "make the file executable (chmod +x vemra-app) and open it again.");
    EXPECT_EQ(page.steps()[5],
              "Vemra rebuilds the vault on that computer. From then on, the confirmation prompt protects it.");
    // Index 1 in the circle is Person 2.
    EXPECT_EQ(page.title(), "Recovery page for Person 2");
    EXPECT_EQ(page.fromLine(), "From Owen, 12 December 2026");
    EXPECT_EQ(page.footer(), "Vemra keeps a copy of this page in the vault. A lost page can be printed again by "
                             "Owen. Keep this page like a passport.");
    // Nothing on the page may point a Linux user at services that are not there.
    const QString all = page.explanation() + page.steps().join(' ') + page.note() + page.footer();
    for (const char* word : {"iCloud", "Apple", "Legacy", "Touch ID", "Mac", "macOS"}) {
        EXPECT_FALSE(all.contains(QLatin1String(word))) << word;
    }
}

TEST(TrustedPage, PageNumberFollowsIdAndName)
{
    TrustedCircle circle = circleOf(3, 2);
    EXPECT_EQ(pageFor(circle, 2).pageNumber(), 3);
    const TrustedPerson stranger = TrustedPerson::make("Person 3");
    // A person made fresh with Person 3's name is not the one in the circle and gets page 1.
    // Below, two people share a name yet keep pages 1 and 2.
    EXPECT_EQ(TrustedPage({stranger, "a"}, circle, "O", {}, {}, {}).pageNumber(), 1);
    circle.people[0].name = circle.people[1].name;
    EXPECT_EQ(pageFor(circle, 0).pageNumber(), 1);
    EXPECT_EQ(pageFor(circle, 1).pageNumber(), 2);
}

TEST(TrustedPage, WordGridRowsAndNote)
{
    const TrustedCircle circle = circleOf(1, 1);
    struct Case {
        int words, rows;
    };
    // Rows are the word count split into three columns, rounded up: 33→11, 20→7, 4→2.
    for (const Case c : {Case{33, 11}, Case{20, 7}, Case{4, 2}}) {
        QStringList w;
        for (int i = 0; i < c.words; ++i) w.append("w" + QString::number(i));
        const TrustedPage page = pageFor(circle, 0, w.join(' '));
        EXPECT_EQ(page.rows(), c.rows);
        EXPECT_EQ(page.note(), QString::number(c.words)
                                   + " words. Spelling matters, capital letters do not. The code holds the same words.");
    }
    // A doubled space is not a word.
    EXPECT_EQ(pageFor(circle, 0, "one  two three").words(), (QStringList{"one", "two", "three"}));
}
