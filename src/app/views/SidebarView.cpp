#include "SidebarView.h"

#include "Controls.h"
#include "Strings.h"
#include "app/AppModel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vemra::views {

void SidebarButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    if (onHover) onHover(true);
}

void SidebarButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    if (onHover) onHover(false);
}

namespace {

QStringList pieces(const QString& raw) { return raw.split(QLatin1Char('|'), Qt::SkipEmptyParts); }

struct RowParts {
    SidebarButton* button;
    QHBoxLayout* layout;
};

RowParts makeRow(QWidget* parent, const char* name, bool selected, int height, int leading)
{
    auto* button = new SidebarButton(parent);
    button->setObjectName(name);
    button->setProperty("selected", selected);
    button->setFixedHeight(height);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(leading, 0, 8, 0);
    layout->setSpacing(8);
    return {button, layout};
}

QLabel* iconLabel(const QString& symbol, bool highlighted, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setFixedWidth(16);
    const QColor tint = theme::color(highlighted ? theme::Color::textPrimary : theme::Color::textSecondary, parent);
    icon->setPixmap(theme::symbol(symbol, tint, 14, parent->devicePixelRatioF()));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

QLabel* textLabel(const QString& text, theme::Font font, const char* name, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, name, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* countLabel(int count, QWidget* parent) { return textLabel(QString::number(count), theme::Font::secondary, "tertiary", parent); }

QLabel* sectionTitle(const QString& title, QWidget* parent)
{
    QLabel* label = plainLabel(title, theme::Font::label, "tertiary", parent);
    label->setContentsMargins(8, 12, 8, 6);
    return label;
}

}  // namespace

SidebarView::SidebarView(AppModel& model, ViewSettings& settings, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings)
{
    setObjectName("sidebar");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(52);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->addStretch();
    auto* hide = new IconButton(QStringLiteral("sidebar.left"), strings::hideSidebarHelp(), theme::Color::textSecondary, header);
    hide->setObjectName("iconButton");
    hide->setAccessibleName(QStringLiteral("hideSidebar"));
    connect(hide, &QPushButton::clicked, this, [this] { model_.setSidebarVisible(false); });
    headerRow->addWidget(hide);
    column->addWidget(header);

    // Scrolls only when the rows overflow, so many folders stay reachable.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    rows_ = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(10, 0, 10, 10);
    rowsLayout_->setSpacing(0);
    scroll->setWidget(rows_);
    column->addWidget(scroll, 1);

    for (auto signal : {&AppModel::entriesChanged, &AppModel::sidebarChanged, &AppModel::kindFilterChanged,
                        &AppModel::trashRowsChanged, &AppModel::scanResultChanged, &AppModel::quarantineItemsChanged})
        connect(&model_, signal, this, &SidebarView::scheduleRebuild);
    rebuild();
}

bool SidebarView::isCollapsed(const QString& title) const { return pieces(settings_.collapsedGroups()).contains(title); }

void SidebarView::setCollapsed(const QString& title, bool collapsed)
{
    QStringList titles = pieces(settings_.collapsedGroups());
    titles.removeAll(title);
    if (collapsed) titles << title;
    titles.removeDuplicates();
    std::sort(titles.begin(), titles.end());
    settings_.setCollapsedGroups(titles.join(QLatin1Char('|')));
    scheduleRebuild();
}

void SidebarView::scheduleRebuild()
{
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) rebuild();
    });
}

void SidebarView::rebuild()
{
    pending_ = false;
    // Rows may be the sender of the click that led here: let them go later.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }

    const std::optional<SidebarItem> current = model_.sidebar();
    auto addRow = [&](const SidebarItem& item, const QString& title, const QString& symbol, std::optional<int> count) {
        const bool selected = current ? *current == item : item.kind == SidebarItem::Kind::all;
        auto [button, layout] = makeRow(rows_, "sidebarRow", selected, 28, 8);
        button->setAccessibleName(title);
        layout->addWidget(iconLabel(symbol, selected, button));
        layout->addWidget(textLabel(title, selected ? theme::Font::bodyMedium : theme::Font::body, nullptr, button));
        layout->addStretch();
        if (count) layout->addWidget(countLabel(*count, button));
        connect(button, &QPushButton::clicked, this, [this, item] { model_.setSidebar(item); });
        rowsLayout_->addWidget(button);
    };

    rowsLayout_->addWidget(sectionTitle(tr("Vault"), rows_));
    addRow(SidebarItem::all(), tr("All entries"), QStringLiteral("tray.full"), int(model_.entries().size()));

    const bool groupSidebar = current && current->kind == SidebarItem::Kind::group;
    const QStringList collapsedTitles = pieces(settings_.collapsedGroups());
    for (const AppModel::GroupCount& gc : model_.groups()) {
        const FolderGroup group = gc.group;
        const bool thisGroup = groupSidebar && current->group == group;
        const bool selected = thisGroup && model_.kindFilter().isEmpty();
        const QList<AppModel::KindCount> kinds = model_.kinds(group);
        const bool several = kinds.size() > 1;
        const bool collapsed = collapsedTitles.contains(group.title);

        auto [button, layout] = makeRow(rows_, "sidebarRow", selected, 28, 8);
        button->setAccessibleName(group.title);
        layout->addWidget(iconLabel(group.symbol, selected, button));
        layout->addWidget(textLabel(group.title, selected ? theme::Font::bodyMedium : theme::Font::body, nullptr, button));
        layout->addStretch();
        if (several) {
            auto* chevron = new IconButton(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                           collapsed ? tr("Expand") : tr("Collapse"), theme::Color::textTertiary, button);
            chevron->setObjectName("chevron");
            chevron->setFixedSize(16, 16);
            chevron->setAccessibleName(QStringLiteral("chevron:") + group.title);
            chevron->setVisible(!collapsed);
            connect(chevron, &QPushButton::clicked, this,
                    [this, title = group.title, collapsed] { setCollapsed(title, !collapsed); });
            layout->addWidget(chevron);
            button->onHover = [chevron, collapsed](bool hovering) { chevron->setVisible(hovering || !collapsed); };
        }
        layout->addWidget(countLabel(gc.count, button));
        connect(button, &QPushButton::clicked, this, [this, group] { model_.select(group, std::nullopt); });
        rowsLayout_->addWidget(button);

        if (!several || collapsed) continue;
        for (const AppModel::KindCount& kc : kinds) {
            const bool kindSelected = thisGroup && model_.kindFilter() == AppModel::KindSet{kc.kind};
            auto [kindButton, kindLayout] = makeRow(rows_, "sidebarKindRow", kindSelected, 26, 32);
            const QString label = entryFilterKind::label(kc.kind);
            kindButton->setAccessibleName(group.title + QStringLiteral("/") + label);
            QLabel* text = textLabel(label, kindSelected ? theme::Font::bodyMedium : theme::Font::body,
                                     kindSelected ? nullptr : "secondary", kindButton);
            kindLayout->addWidget(text);
            kindLayout->addStretch();
            kindLayout->addWidget(countLabel(kc.count, kindButton));
            connect(kindButton, &QPushButton::clicked, this, [this, group, kind = kc.kind] { model_.select(group, kind); });
            rowsLayout_->addWidget(kindButton);
        }
    }

    rowsLayout_->addWidget(sectionTitle(tr("Activity"), rows_));
    const int toDo = model_.importToDo();
    addRow(SidebarItem::importer(), tr("Import"), QStringLiteral("square.and.arrow.down"),
           toDo > 0 ? std::optional<int>(toDo) : std::nullopt);
    addRow(SidebarItem::audit(), tr("Audit log"), QStringLiteral("list.bullet.rectangle"), std::nullopt);
    const int trashed = int(model_.trashRows().size());
    addRow(SidebarItem::trash(), tr("Trash"), QStringLiteral("trash"), trashed > 0 ? std::optional<int>(trashed) : std::nullopt);
    rowsLayout_->addStretch();
}

}  // namespace vemra::views
