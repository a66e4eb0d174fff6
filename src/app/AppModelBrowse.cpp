// Navigation, filtering and search over the listed entries.
#include "AppModel.h"

#include "core/Parallel.h"
#include "core/Text.h"

#include <algorithm>

namespace vemra {

namespace {

// Lower-cased, with spaces and tabs (not line breaks) trimmed at both ends.
QString normalizedQuery(const QString& query) { return text::trimmedWhitespace(query).toLower(); }

}  // namespace

// Returns the text before the first slash, or the whole name when there is no slash, as a view
// into the name's own string, so the view is only valid while that entry lives. For example,
// "mail/work" gives "mail" and "notes" gives "notes".
QStringView AppModel::firstComponent(const EntryName& name)
{
    const QString& value = name.value();
    const qsizetype slash = value.indexOf(u'/');
    return slash < 0 ? QStringView(value) : QStringView(value).left(slash);
}

// Orders by code point through text::compareCodePoints rather than by locale, so the order is the
// same on every system.
bool AppModel::CodePointLess::operator()(const QString& a, const QString& b) const
{
    return text::compareCodePoints(a, b) < 0;
}

// Tallies each folder's entries per filter kind; the kind's enum value is the index into that
// folder's count array.
AppModel::FolderKinds AppModel::countKinds(const Entries& entries)
{
    FolderKinds counts;
    auto last = counts.end();
    for (const EntryName& name : entries) {
        // Sorted names keep a folder's entries together: one lookup per folder.
        const QStringView folder = firstComponent(name);
        // try_emplace returns the existing node for a folder seen before, so a name out of order
        // still adds to the same counts; it only costs an extra lookup.
        if (last == counts.end() || last->first != folder) last = counts.try_emplace(folder.toString()).first;
        ++last->second[size_t(entryFilterKind::of(name))];
    }
    return counts;
}

// With no sidebar item, or an item that is not a group, every entry is in scope; a group admits
// only entries whose first component is one of its folders.
bool AppModel::inSidebarScope(const EntryName& name) const
{
    if (!sidebar_ || sidebar_->kind != SidebarItem::Kind::group) return true;
    return sidebar_->group.folders.contains(firstComponent(name));
}

// Known groups come first, in FolderGroup::known() order, each with the summed count of its
// folders; after them, each counted folder that no known group lists becomes its own group through
// forFolder.
QList<AppModel::GroupCount> AppModel::groups() const
{
    const auto total = [](const KindCounts& kinds) { return std::accumulate(kinds.begin(), kinds.end(), 0); };
    QList<GroupCount> result;
    QSet<QString> covered;
    for (const FolderGroup& group : FolderGroup::known()) {
        int sum = 0;
        for (const QString& folder : group.folders) {
            const auto it = folderKinds_.find(folder);
            if (it != folderKinds_.end()) sum += total(it->second);
            covered.insert(folder);
        }
        // A known group whose folders hold nothing is left out, but its folders were still marked
        // covered, so the loop below does not list them again.
        if (sum >= 1) result.append({group, sum});
    }
    for (const auto& [folder, kinds] : folderKinds_)
        if (!covered.contains(folder)) result.append({FolderGroup::forFolder(folder), total(kinds)});
    return result;
}

// Adds up the kind counts of every folder that inScope accepts, then lists the kinds in allCases
// order and drops any with a total of zero.
QList<AppModel::KindCount> AppModel::kindsIn(const std::function<bool(const QString& folder)>& inScope) const
{
    KindCounts sum {};
    for (const auto& [folder, kinds] : folderKinds_)
        if (inScope(folder))
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += kinds[i];
    QList<KindCount> result;
    for (EntryFilterKind kind : entryFilterKind::allCases)
        if (sum[size_t(kind)] > 0) result.append({kind, sum[size_t(kind)]});
    return result;
}

QList<EntryFilterKind> AppModel::availableKinds() const
{
    // Applies the same scope as inSidebarScope, but per folder over the precomputed counts instead
    // of per entry.
    const bool group = sidebar_ && sidebar_->kind == SidebarItem::Kind::group;
    QList<EntryFilterKind> result;
    for (const KindCount& kc : kindsIn([&](const QString& folder) { return !group || sidebar_->group.folders.contains(folder); }))
        result << kc.kind;
    return result;
}

// Row i always belongs to entry i, so callers look rows up by entry position; fields are
// lower-cased once here so matching is case-insensitive.
std::vector<AppModel::SearchRow> AppModel::makeSearchRows(const Entries& entries, const MetadataMap& metadata)
{
    std::vector<SearchRow> rows(size_t(entries.size()));
    auto lower = [](const std::optional<QString>& v) { return v ? v->toLower() : QString(); };
    // Each chunk of 2048 entries is one parallel job that writes only its own rows into a vector
    // sized up front. For example, 5000 entries make (5000+2047)/2048 = 3 jobs, and the last one
    // covers 4096 to 4999.
    constexpr qsizetype chunk = 2048;
    Parallel::forEach(
        int((entries.size() + chunk - 1) / chunk), Parallel::defaultJobs(),
        [&](int c) {
            for (qsizetype i = c * chunk; i < std::min(entries.size(), (c + 1) * chunk); ++i) {
                const EntryName& name = entries[i];
                SearchRow& row = rows[size_t(i)];
                row.name = name.value().toLower();
                // lastIndexOf gives -1 when there is no slash, so slicing from -1+1 = 0 makes the
                // leaf the whole name.
                row.leaf = row.name.sliced(row.name.lastIndexOf(u'/') + 1);
                // An entry without metadata keeps empty fields and hasMetadata false.
                if (const auto it = metadata.constFind(name); it != metadata.constEnd()) {
                    const Metadata& m = *it;
                    row.hasMetadata = true;
                    row.username = lower(m[Metadata::username]);
                    row.host = lower(m[Metadata::host]);
                    row.url = lower(m[Metadata::url]);
                    row.description = lower(m[Metadata::description]);
                }
            }
        },
        {});
    return rows;
}

const std::vector<AppModel::SearchRow>& AppModel::searchRows() const
{
    // Built on first use and kept; the rows line up by index with entries_.
    if (!searchRows_) searchRows_ = makeSearchRows(entries_, metadata_);
    return *searchRows_;
}

AppModel::Entries AppModel::filteredEntries() const
{
    const QString q = normalizedQuery(searchText_);
    // Rows are only built when there is a query to match against.
    const std::vector<SearchRow>* rows = q.isEmpty() ? nullptr : &searchRows();
    // Until an entry is left out the result is the list itself, shared.
    std::optional<Entries> result;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const EntryName& name = entries_.at(i);
        const bool shown = [&] {
            if (!inSidebarScope(name)) return false;
            if (!kindFilter_.isEmpty() && !kindFilter_.contains(entryFilterKind::of(name))) return false;
            if (q.isEmpty()) return true;
            const SearchRow& r = (*rows)[size_t(i)];
            // An absent field is an empty text, which holds no non-empty query.
            return r.name.contains(q) || r.username.contains(q) || r.host.contains(q) || r.url.contains(q) ||
                   r.description.contains(q);
        }();
        if (shown && result) {
            *result << name;
        } else if (!shown && !result) {
            // At the first hidden entry, the entries before it (all shown) are copied, and later
            // shown entries are appended. For entries a, b, c with b hidden, the result is [a] at
            // i=1 and then [a, c].
            result.emplace(entries_.first(i));
        }
    }
    // If nothing was left out, entries_ itself is returned.
    return result ? std::move(*result) : entries_;
}

// Applies the new sidebar and kind filter before clearing the selection, so selectFirstIfNeeded
// picks the first entry visible under them.
void AppModel::select(const FolderGroup& group, std::optional<EntryFilterKind> kind)
{
    setSidebar(SidebarItem::forGroup(group));
    setKindFilter(kind ? KindSet{*kind} : KindSet{});
    setSelection(std::nullopt);
    selectFirstIfNeeded();
}

void AppModel::selectFirstIfNeeded()
{
    // Keeps an existing selection; while the create form is open, or the sidebar item shows no
    // entries, the selection stays empty.
    if (selection_ || creating_) return;
    if (sidebar_ && !sidebar_->showsEntries()) return;
    const Entries visible = filteredEntries();
    setSelection(visible.isEmpty() ? std::nullopt : std::optional<EntryName>(visible.first()));
}

// An empty query returns the first limit entries in list order. Otherwise a match scores 0 if its
// leaf starts with the query, 1 if its full name contains it, and 2 if its username, host or url
// does. Description is not searched here.
AppModel::Entries AppModel::search(const QString& query, int limit) const
{
    if (limit <= 0) return {};
    const QString q = normalizedQuery(query);
    if (q.isEmpty()) return entries_.mid(0, std::min<qsizetype>(limit, entries_.size()));

    struct Scored {
        int score;
        const EntryName* name;
    };
    const std::vector<SearchRow>& rows = searchRows();
    std::vector<Scored> scored;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const SearchRow& r = rows[size_t(i)];
        const EntryName* name = &entries_.at(i);
        if (r.leaf.startsWith(q))
            scored.push_back({0, name});
        else if (r.name.contains(q))
            scored.push_back({1, name});
        else if (r.username.contains(q) || r.host.contains(q) || r.url.contains(q))
            scored.push_back({2, name});
    }
    auto before = [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score < b.score;
        return text::compareCodePoints(a.name->value(), b.name->value()) < 0;
    };
    const size_t count = std::min(scored.size(), size_t(limit));
    // Only the best count matches get sorted. For example, with 500 matches and a limit of 10,
    // just ten are ordered, by score and then by name in code-point order.
    std::partial_sort(scored.begin(), scored.begin() + qsizetype(count), scored.end(), before);
    Entries result;
    result.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) result << *scored[i].name;
    return result;
}

QList<AppModel::KindCount> AppModel::kinds(const FolderGroup& group) const
{
    return kindsIn([&](const QString& folder) { return group.folders.contains(folder); });
}

}  // namespace vemra
