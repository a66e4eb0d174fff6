#include "Theme.h"

#include "core/HomePath.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimeZone>
#include <QWidget>

#include <array>
#include <cmath>

static void initSymbolResources() { Q_INIT_RESOURCE(icons); }

namespace vemra::views {
namespace theme {

namespace {
struct Pair {
    unsigned dark, light;
};
constexpr std::array<Pair, 13> values{{
    {0x7B83EB, 0x5E6AD2},  // accent
    {0xE2E3E6, 0x282A30},  // textPrimary
    {0x8A8F98, 0x6F6E77},  // textSecondary
    {0x5C6066, 0x9C9BA3},  // textTertiary
    {0x25272B, 0xE4E4E7},  // border
    {0x0F1011, 0xFFFFFF},  // surface
    {0x18191C, 0xF7F8F8},  // panel
    {0x1F2024, 0xF1F2F4},  // hover
    {0x26282D, 0xE8E9EC},  // selection
    {0x27282D, 0xEDEEF1},  // control
    {0x2F3036, 0xE4E5E9},  // controlHover
    {0xEB5757, 0xC6342F},  // danger
    {0x4CB782, 0x2A8B5A},  // success
}};
}  // namespace

QColor color(Color c, bool dark)
{
    const Pair& p = values[size_t(c)];
    return QColor::fromRgb(dark ? p.dark : p.light);
}

bool isDark(const QWidget* widget)
{
    // A themed window says which theme it shows; a child's palette may not
    // have taken the theme's yet.
    if (widget) {
        const QVariant chosen = widget->window()->property(darkProperty);
        if (chosen.isValid()) return chosen.toBool();
    }
    const QPalette pal = widget ? widget->palette() : QPalette();
    return pal.color(QPalette::Window).lightness() < 128;
}

QColor color(Color c, const QWidget* widget) { return color(c, isDark(widget)); }

QString hex(Color c, bool dark) { return color(c, dark).name(QColor::HexRgb); }

QFont font(Font f)
{
    struct Spec {
        double px;
        QFont::Weight weight;
        bool mono;
    };
    static const std::array<Spec, 6> specs{{{13, QFont::Normal, false},
                                            {13, QFont::Medium, false},
                                            {11.5, QFont::Normal, false},
                                            {11, QFont::Medium, false},
                                            {16, QFont::DemiBold, false},
                                            {12.5, QFont::Normal, true}}};
    const Spec& s = specs[size_t(f)];
    QFont font;
    if (s.mono) font.setStyleHint(QFont::Monospace), font.setFamily(QStringLiteral("monospace"));
    font.setPointSizeF(s.px * 72.0 / 96.0);
    font.setWeight(s.weight);
    return font;
}

QPalette palette(bool dark)
{
    QPalette p;
    auto c = [dark](Color k) { return color(k, dark); };
    p.setColor(QPalette::Window, c(Color::surface));
    p.setColor(QPalette::WindowText, c(Color::textPrimary));
    p.setColor(QPalette::Base, c(Color::panel));
    p.setColor(QPalette::AlternateBase, c(Color::hover));
    p.setColor(QPalette::Text, c(Color::textPrimary));
    p.setColor(QPalette::PlaceholderText, c(Color::textTertiary));
    p.setColor(QPalette::Button, c(Color::control));
    p.setColor(QPalette::ButtonText, c(Color::textPrimary));
    p.setColor(QPalette::Highlight, c(Color::accent));
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    p.setColor(QPalette::ToolTipBase, c(Color::panel));
    p.setColor(QPalette::ToolTipText, c(Color::textPrimary));
    p.setColor(QPalette::Link, c(Color::accent));
    p.setColor(QPalette::Mid, c(Color::border));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c(Color::textTertiary));
    return p;
}

namespace {
// Marks a widget that took the focus from the keyboard, and unmarks it when
// it loses the focus or takes it from a click. A window or a menu coming and
// going leaves the mark as it was. Buttons show it; on any widget it tells
// where the focus goes next when the widget goes away.
class KeyboardFocusTracker : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        const bool keyboard = event->type() == QEvent::FocusIn &&
                              (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                               reason == Qt::ShortcutFocusReason);
        if (widget->property(keyboardFocusProperty).toBool() == keyboard) return false;
        widget->setProperty(keyboardFocusProperty, keyboard);
        if (!qobject_cast<QAbstractButton*>(widget)) return false;
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
        return false;
    }
};

void trackKeyboardFocus()
{
    static bool tracking = false;
    if (tracking || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(new KeyboardFocusTracker(QCoreApplication::instance()));
    tracking = true;
}
}  // namespace

bool showsFocusRing(const QWidget* widget)
{
    return widget->hasFocus() && widget->property(keyboardFocusProperty).toBool();
}

Qt::FocusReason focusReasonAfter(const QWidget* from)
{
    return from->property(keyboardFocusProperty).toBool() ? Qt::TabFocusReason : Qt::OtherFocusReason;
}

void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color(Color::accent, widget), 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1), std::max<qreal>(0, radius - 1));
    painter.restore();
}

QString styleSheet(bool dark)
{
    trackKeyboardFocus();
    auto c = [dark](Color k) { return hex(k, dark); };
    QString s = QStringLiteral(R"(
#sidebar { background: %panel; }
#surface, #detail, #entryList { background: %surface; }
QLabel { color: %textPrimary; }
QLabel#secondary { color: %textSecondary; }
QLabel#tertiary { color: %textTertiary; }
QLabel#danger { color: %danger; }
QLabel#success { color: %success; }
QLabel#struck { color: %textTertiary; }
QLineEdit[plain="true"], #plainEditor { background: transparent; border: 1px solid transparent; border-radius: 5px; color: %textPrimary; selection-background-color: %accent; }
QLineEdit#fieldKey { color: %textSecondary; }
#plainEditor[boxed="true"] { border-color: %border; }
#fieldRow[hovering="true"] { background: %hover; }
#plainToggle { border: none; background: transparent; }
#sidebarRow, #sidebarKindRow, #settingsRow { border: none; border-radius: 6px; background: transparent; text-align: left; }
#sidebarRow:hover, #sidebarKindRow:hover, #settingsRow:hover { background: %hover; }
#sidebarRow[selected="true"], #sidebarKindRow[selected="true"], #settingsRow[selected="true"] { background: %selection; }
#iconButton, #chevron { border: none; border-radius: 5px; background: transparent; }
#iconButton:hover, #iconButton[active="true"] { background: %hover; }
#searchField { background: %panel; border: 1px solid %border; border-radius: 6px; }
#searchField[focused="true"] { border: 1px solid %accentFocus; }
#searchField QLineEdit { background: transparent; border: none; color: %textPrimary; }
#chip { border: none; border-radius: 12px; background: %control; color: %textPrimary; padding: 0 8px 0 10px; }
#chip:hover { background: %controlHover; }
#textButton { border: 1px solid transparent; border-radius: 4px; background: transparent; color: %textSecondary; }
#linkButton { border: 1px solid transparent; border-radius: 4px; background: transparent; color: %accent; }
#toastAction { border: 1px solid transparent; border-radius: 4px; background: transparent; color: %accent; }
#line { background: %border; }
#panel { background: %panel; border: 1px solid %border; border-radius: 6px; }
#callerBadge { border-radius: 8px; padding: 1px 6px; color: %textSecondary; background: %hover; }
#callerBadge[agent="true"] { color: %accent; background: %accentTint; }
#segment { border: none; border-radius: 5px; background: transparent; color: %textSecondary; padding: 2px 10px; }
#segment:checked { background: %surface; color: %textPrimary; }
#stepButton { border: 1px solid transparent; border-radius: 5px; background: transparent; color: %textPrimary; padding: 0; }
#stepButton:hover { background: %surface; }
#stepButton:disabled { color: %textTertiary; background: transparent; }
#segmented { background: %control; border-radius: 6px; }
#kindBadge { background: %control; color: %textSecondary; border-radius: 11px; padding: 0 8px; }
#rehearsalBanner { background: %accentTint; color: %textSecondary; border-bottom: 1px solid %border; padding: 4px 12px; }
#flatButton { background: %control; color: %textPrimary; border: 2px solid transparent; border-radius: 6px; padding: 0 10px; }
#flatButton:pressed { background: %controlHover; }
#flatButton:disabled { color: %textTertiary; }
#flatProminent { background: %accent; color: white; border: 2px solid transparent; border-radius: 6px; padding: 0 10px; }
#flatProminent:pressed { background: %accentPressed; }
#flatProminent:disabled, #flatProminent[settling="true"] { background: %accentDisabled; }
#paletteCard { background: %panel; border: 1px solid %border; border-radius: 12px; }
#paletteField, #popoverField { background: transparent; border: none; color: %textPrimary; }
#paletteRows, #paletteRows > QWidget, #pickList { background: transparent; }
#toastCard { background: %panel; border: 1px solid %border; border-radius: 8px; }
#revealCard { background: %surface; border: 1px solid %border; }
#keyCap { background: %panel; border: 1px solid %border; border-radius: 4px; color: %textTertiary; padding: 2px 5px; }
#placeholder { color: %textSecondary; }
QLineEdit#plainField { background: transparent; border: 1px solid transparent; border-radius: 5px; color: %textPrimary; }
QListView { background: %surface; border: none; outline: none; }
QLineEdit[plain="true"]:focus, QLineEdit#plainField:focus, #plainEditor:focus { border-color: %accentFocus; }
#flatButton[keyboardFocus="true"]:focus, #textButton[keyboardFocus="true"]:focus, #linkButton[keyboardFocus="true"]:focus,
#toastAction[keyboardFocus="true"]:focus, #stepButton[keyboardFocus="true"]:focus { border-color: %accent; }
#flatProminent[keyboardFocus="true"]:focus { border-color: %textPrimary; }
#plainToggle[keyboardFocus="true"]:focus { border: 2px solid %accent; border-radius: 5px; }
QScrollBar:vertical { background: transparent; width: 8px; }
QScrollBar::handle:vertical { background: %control; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QMenuBar { background: %panel; color: %textPrimary; border-bottom: 1px solid %border; }
QMenuBar::item:selected { background: %selection; }
QMenu { background: %panel; color: %textPrimary; border: 1px solid %border; }
QMenu::item:selected { background: %selection; }
QMenu::item:disabled { color: %textTertiary; }
)");
    QColor focus = color(Color::accent, dark);
    // Pressed: 6 % darker; disabled: at 45 % opacity.
    s.replace(QStringLiteral("%accentPressed"), focus.darker(106).name());
    s.replace(QStringLiteral("%accentDisabled"),
              QStringLiteral("rgba(%1,%2,%3,115)").arg(focus.red()).arg(focus.green()).arg(focus.blue()));
    s.replace(QStringLiteral("%accentTint"),
              QStringLiteral("rgba(%1,%2,%3,31)").arg(focus.red()).arg(focus.green()).arg(focus.blue()));
    s.replace(QStringLiteral("%accentFocus"),
              QStringLiteral("rgba(%1,%2,%3,153)").arg(focus.red()).arg(focus.green()).arg(focus.blue()));
    static const char* names[] = {"accent", "textPrimary", "textSecondary", "textTertiary", "border", "surface", "panel",
                                  "hover", "selection", "control", "controlHover", "danger", "success"};
    // Longest names first, so "%control" does not eat "%controlHover".
    for (int i : {10, 1, 2, 3, 8, 0, 4, 5, 6, 7, 9, 11, 12}) s.replace(QLatin1Char('%') + QLatin1String(names[i]), c(Color(i)));
    return s;
}

namespace {
// Resources of a static library are not registered by themselves.
void loadSymbols()
{
    static const bool loaded = [] {
        ::initSymbolResources();
        return true;
    }();
    Q_UNUSED(loaded);
}
}  // namespace

bool hasSymbol(const QString& name)
{
    loadSymbols();
    return QFile::exists(QStringLiteral(":/vemra/icons/%1.svg").arg(name)); }

QPixmap symbol(const QString& name, const QColor& tint, int size, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, tint.name(QColor::HexArgb)).arg(size).arg(dpr);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const QString file = hasSymbol(name) ? name : QStringLiteral("folder");
    QSvgRenderer renderer(QStringLiteral(":/vemra/icons/%1.svg").arg(file));
    const int px = int(std::ceil(size * dpr));
    QPixmap pixmap(px, px);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
    }
    pixmap.setDevicePixelRatio(dpr);
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon icon(const QString& name, const QColor& tint, int size)
{
    QIcon icon;
    icon.addPixmap(symbol(name, tint, size, 1.0));
    icon.addPixmap(symbol(name, tint, size, 2.0));
    return icon;
}

}  // namespace theme

namespace formatters {

std::optional<QDateTime> parseISO(const QString& iso)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(iso).hasMatch()) return std::nullopt;
    const QDateTime moment = QDateTime::fromString(iso, Qt::ISODate);
    if (!moment.isValid()) return std::nullopt;
    return moment;
}

std::optional<QString> relative(const std::optional<QString>& iso, const QDateTime& now)
{
    if (!iso) return std::nullopt;
    const auto moment = parseISO(*iso);
    if (!moment) return std::nullopt;
    const qint64 seconds = moment->secsTo(now);
    const qint64 magnitude = std::llabs(seconds);
    struct Unit {
        qint64 seconds;
        const char* name;
    };
    static const Unit units[] = {{365 * 86400, "yr."}, {30 * 86400, "mo."}, {7 * 86400, "wk."},
                                 {86400, "day"},       {3600, "hr."},       {60, "min."}, {1, "sec."}};
    if (magnitude < 1) return QStringLiteral("now");
    for (const Unit& u : units) {
        if (magnitude < u.seconds) continue;
        const qint64 n = magnitude / u.seconds;
        QString unit = QString::fromLatin1(u.name);
        if (unit == QLatin1String("day") && n != 1) unit = QStringLiteral("days");
        const QString amount = QStringLiteral("%1 %2").arg(n).arg(unit);
        return seconds >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QStringLiteral("now");
}

std::optional<QString> dateTime(const std::optional<QString>& iso)
{
    if (!iso) return std::nullopt;
    const auto moment = parseISO(*iso);
    if (!moment) return std::nullopt;
    const QLocale locale;
    return locale.toString(moment->toLocalTime().date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(moment->toLocalTime().time(), QLocale::ShortFormat);
}

QString time(const QDateTime& moment) { return moment.toLocalTime().toString(QStringLiteral("HH:mm")); }

// The importer's rule, so a path reads the same in the list and in the entry it becomes.
QString abbreviatingHome(const QString& path, const QString& home) { return abbreviatedHome(path, home); }

QString abbreviatingHome(const QString& path) { return abbreviatingHome(path, QDir::homePath()); }

}  // namespace formatters
}  // namespace vemra::views
