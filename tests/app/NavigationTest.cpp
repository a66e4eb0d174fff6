/*
 * Tests how the model groups, filters, selects and searches the entries of one fixed vault. SetUp
 * writes nine entries before the model's first refresh. The tests then check the sidebar groups
 * with their counts and the kinds offered in each group. They also check the kind filter and
 * search text applied to the entry list, which sidebar changes reset or keep the selection, and
 * how search results are ranked and limited.
 */
#include "support/QtPrint.h"

#include "ModelFixture.h"

using namespace vemra;
using namespace vemra::test;

namespace {

// Builds entry metadata from UTF-8 key/value pairs, set in list order.
Metadata fields(std::initializer_list<std::pair<const char*, const char*>> list)
{
    Metadata m;
    for (const auto& [k, v] : list) m.set(QString::fromUtf8(k), QString::fromUtf8(v));
    return m;
}

}  // namespace

// One vault for every table of this suite.
class Navigation : public ModelFixture {
protected:
    void SetUp() override
    {
        // Only some entries carry fields, and these host and description values are what the
        // filter and search tests match against.
        put("hosts/web1/sudo", "a", fields({{"host", "web1.example"}, {"username", "root"}}));
        put("hosts/web1/password", "b");
        put("hosts/web1/db/app", "c");
        put("keys/deploy", "d", fields({{"host", "webhost.example"}}));
        put("notes/wifi", "e", fields({{"description", "the web router"}}));
        put("notes/boot", "f");
        put("accounts/webmail", "g");
        put("cloud/aws", "h");
        put("Zeta", "i");
        // start comes last because it waits for the first refresh, which must read all nine
        // entries.
        start();
    }
};

TEST_F(Navigation, GroupsKnownFirstThenOtherFoldersInTextOrder)
{
    // Unknown folders follow the known groups, with Zeta ahead of cloud because uppercase sorts
    // before lowercase by code unit.
    QList<AppModel::GroupCount> expected{
        {FolderGroup::known()[0], 4},  // hosts + keys
        {FolderGroup::known()[1], 1},
        {FolderGroup::known()[4], 2},
        {FolderGroup{"Zeta", "folder", {"Zeta"}}, 1},
        {FolderGroup{"Cloud", "folder", {"cloud"}}, 1},
    };
    EXPECT_EQ(model->groups(), expected);

    QList<AppModel::KindCount> servers{{EntryFilterKind::sudo, 1},
                                       {EntryFilterKind::login, 1},
                                       {EntryFilterKind::keyPassphrase, 1},
                                       {EntryFilterKind::database, 1}};
    EXPECT_EQ(model->kinds(FolderGroup::known()[0]), servers);
    // A group with no folders gets no kinds. So does one whose folder differs from hosts only in
    // case, so folder matching is case sensitive.
    EXPECT_TRUE(model->kinds(FolderGroup{"Empty", "folder", {}}).isEmpty());
    EXPECT_TRUE(model->kinds(FolderGroup{"Hosts", "folder", {"Hosts"}}).isEmpty());
}

TEST_F(Navigation, FiltersBySidebarKindAndSearchText)
{
    AppModel& m = *model;
    // With no group or kind chosen, all nine entries are listed.
    EXPECT_EQ(m.filteredEntries().size(), 9);
    EXPECT_EQ(m.availableKinds(), QList<EntryFilterKind>({EntryFilterKind::sudo, EntryFilterKind::login,
                                                          EntryFilterKind::keyPassphrase, EntryFilterKind::database,
                                                          EntryFilterKind::account, EntryFilterKind::note,
                                                          EntryFilterKind::other}));
    // Choosing a group together with a kind narrows the filter to that one kind and selects its
    // first matching entry.
    m.select(FolderGroup::known()[0], EntryFilterKind::keyPassphrase);
    EXPECT_EQ(m.kindFilter(), AppModel::KindSet({EntryFilterKind::keyPassphrase}));
    EXPECT_EQ(names(m.filteredEntries()), QStringList({"keys/deploy"}));
    EXPECT_EQ(m.selection(), EntryName("keys/deploy"));
    // The same group again with another kind: only that kind, its first entry.
    m.select(FolderGroup::known()[0], EntryFilterKind::database);
    EXPECT_EQ(m.selection(), EntryName("hosts/web1/db/app"));
    // availableKinds now covers only the four kinds found in the chosen group.
    EXPECT_EQ(m.availableKinds().size(), 4);

    m.select(FolderGroup::known()[0], std::nullopt);
    // Whitespace and tabs around the text are trimmed and case is ignored, so the host field
    // web1.example matches hosts/web1/sudo.
    m.setSearchText("\t WEB1.EXAMPLE ");
    EXPECT_EQ(names(m.filteredEntries()), QStringList({"hosts/web1/sudo"}));
    m.setSearchText("router");  // description counts here
    // notes/wifi lies outside the chosen group, so it drops out. The All sidebar below keeps the
    // search text and shows it.
    EXPECT_TRUE(m.filteredEntries().isEmpty());
    m.setSidebar(SidebarItem::all());
    EXPECT_EQ(m.searchText(), "router");
    EXPECT_EQ(names(m.filteredEntries()), QStringList({"notes/wifi"}));
    // Blank search text behaves as no search at all.
    m.setSearchText("   ");
    EXPECT_EQ(m.filteredEntries().size(), 9);
}

TEST_F(Navigation, SidebarObserverAndSelection)
{
    AppModel& m = *model;
    m.setSidebar(SidebarItem::all());
    m.setSelection(EntryName("notes/boot"));
    m.setKindFilter({EntryFilterKind::note});
    m.setSidebar(SidebarItem::all());  // unchanged: nothing happens
    EXPECT_EQ(m.selection(), EntryName("notes/boot"));
    EXPECT_EQ(m.kindFilter().size(), 1);

    // Each of these non-entry sidebar items clears both the selection and the kind filter.
    for (const SidebarItem& item : {SidebarItem::trash(), SidebarItem::audit(), SidebarItem::importer()}) {
        m.setSidebar(item);
        EXPECT_EQ(m.selection(), std::nullopt);
        EXPECT_TRUE(m.kindFilter().isEmpty());
    }
    m.setCreating(true);
    // Picking the notes group closes the create form and selects notes/boot again, although the
    // previous items had cleared the selection.
    m.setSidebar(SidebarItem::forGroup(FolderGroup::known()[4]));
    EXPECT_FALSE(m.creating());
    EXPECT_EQ(m.selection(), EntryName("notes/boot"));

    // With the form open a refresh selects nothing.
    m.setSelection(std::nullopt);
    m.setCreating(true);
    await([&](auto done) { m.refresh(done); });
    EXPECT_EQ(m.selection(), std::nullopt);
}

TEST_F(Navigation, SearchRanksLeafThenNameThenFields)
{
    AppModel& m = *model;
    // accounts/webmail: leaf; hosts/web1/*: name; keys/deploy: host field;
    // notes/wifi: only its description, which search does not read.
    EXPECT_EQ(names(m.search(" web", 8)), QStringList({"accounts/webmail", "hosts/web1/db/app", "hosts/web1/password",
                                                       "hosts/web1/sudo", "keys/deploy"}));
    // The limit cuts the ranked list, so 2 keeps the leaf match and the first name match.
    EXPECT_EQ(names(m.search("web", 2)), QStringList({"accounts/webmail", "hosts/web1/db/app"}));
    // An empty query returns the leading entries in model order, up to the limit.
    EXPECT_EQ(m.search("", 3), m.entries().mid(0, 3));
    // A zero limit returns nothing even when entries match.
    EXPECT_TRUE(m.search("web", 0).isEmpty());
    EXPECT_TRUE(m.search("nothing-like-it", 6).isEmpty());
}
