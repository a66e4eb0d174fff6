#include "ToastView.h"

#include "Controls.h"
#include "Theme.h"
#include "app/AppModel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <QFontMetrics>
#include <QUuid>

#include <algorithm>
#include <tuple>
#include <utility>

namespace vemra::views {

namespace {

// Every window's toast view, the main window's first.
QList<ToastView*>& views()
{
    static QList<ToastView*> all;
    return all;
}

// The toast shown now and the view it shows in.
struct Hosting {
    QUuid toast;
    QPointer<ToastView> view;
};
Hosting& hosting()
{
    static Hosting h;
    return h;
}

// The outermost window of the one last made active: between a dialog closing
// and the window system activating the one beneath, none is, and a panel is
// gone by the time its action speaks.
QPointer<QWidget>& lastActive()
{
    static QPointer<QWidget> w;
    return w;
}

// Whether `w` is `window` or a dialog, sheet or panel opened over it, at any depth.
bool within(const QWidget* w, const QWidget* window)
{
    for (w = w ? w->window() : nullptr; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == window) return true;
    return false;
}

// `text` broken at spaces into two lines at most of `room` pixels, the
// rest cut with an ellipsis; and whether it all fits.
std::pair<QString, bool> brokenLines(const QString& text, const QFontMetrics& metrics, int room)
{
    QString shown;
    QString rest = text;
    for (int line = 0; line < 2 && !rest.isEmpty(); ++line) {
        if (line == 1) {
            const QString last = metrics.elidedText(rest, Qt::ElideRight, room);
            shown += last;
            return {shown.trimmed(), last == rest};
        }
        // The longest start that fits: widths grow with the characters.
        int fit = 0;
        for (int low = 1, high = int(rest.size()); low <= high;) {
            const int mid = low + (high - low) / 2;
            if (metrics.horizontalAdvance(rest.left(mid)) <= room) fit = mid, low = mid + 1;
            else high = mid - 1;
        }
        const int newline = int(rest.indexOf(QLatin1Char('\n')));
        if (newline >= 0 && newline < fit) fit = newline;
        if (fit < rest.size() && rest.at(fit) != QLatin1Char('\n')) {
            const int space = int(rest.left(fit).lastIndexOf(QLatin1Char(' ')));
            if (space > 0) fit = space;
        }
        shown += rest.left(fit);
        rest = rest.mid(fit).trimmed();
        if (!rest.isEmpty()) shown += QLatin1Char('\n');
    }
    return {shown.trimmed(), rest.isEmpty()};
}

}  // namespace

ToastView::ToastView(AppModel& model, bool fallback, QWidget* parent) : QWidget(parent), model_(model), fallback_(fallback)
{
    setObjectName("toastCard");
    setAttribute(Qt::WA_StyledBackground);
    setMaximumWidth(520);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 6, 6);
    row->setSpacing(12);
    dot_ = new QWidget(this);
    dot_->setFixedSize(6, 6);
    row->addWidget(dot_);
    text_ = plainLabel(QString(), theme::Font::body, nullptr, this);
    // Lines are broken by sync(), which also cuts the text at two.
    text_->setWordWrap(false);
    text_->setAccessibleName(QStringLiteral("toastText"));
    row->addWidget(text_, 1);
    action_ = new QPushButton(this);
    action_->setObjectName("toastAction");
    action_->setFont(theme::font(theme::Font::bodyMedium));
    connect(action_, &QPushButton::clicked, this, [this] {
        if (model_.toast() && model_.toast()->action) {
            const auto run = model_.toast()->action->run;
            if (run) run();
        }
        model_.dismissToast();
    });
    row->addWidget(action_);
    auto* dismiss = new IconButton(QStringLiteral("xmark"), tr("Dismiss"), theme::Color::textSecondary, this);
    connect(dismiss, &QPushButton::clicked, this, [this] { model_.dismissToast(); });
    row->addWidget(dismiss);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 46));
    setGraphicsEffect(shadow);
    connect(&model_, &AppModel::toastChanged, this, &ToastView::sync);
    views().append(this);
    qApp->installEventFilter(this);
    sync();
}

ToastView::~ToastView()
{
    qApp->removeEventFilter(this);
    views().removeOne(this);
    // A toast this window showed goes on in another.
    for (ToastView* other : views()) QTimer::singleShot(0, other, &ToastView::sync);
}

bool ToastView::hostsToast() const
{
    const auto& toast = model_.toast();
    if (!toast) return false;
    Hosting& h = hosting();
    const auto shows = [](const ToastView* v) { return v && v->window()->isVisible(); };
    if (h.toast != toast->id || !shows(h.view)) {
        // A new toast goes where the user is: the window acted in, or the one
        // beneath the dialog acted in; one whose window went, to the main window.
        QWidget* active = nullptr;
        if (h.toast != toast->id) {
            active = QApplication::activeWindow();
            if (!active) active = lastActive();
        }
        ToastView* chosen = nullptr;
        for (ToastView* v : views()) {
            if (!shows(v)) continue;
            if (within(active, v->window())) {
                chosen = v;
                break;
            }
            if (!chosen && v->fallback_) chosen = v;
        }
        h = Hosting{toast->id, chosen};
    }
    return h.view == this;
}

bool ToastView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
            while (w->parentWidget()) w = w->parentWidget()->window();
            lastActive() = w;
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: {
        if (!watched->isWidgetType()) break;
        auto* w = static_cast<QWidget*>(watched);
        // A window that holds a toast view came or went: the toast may show in another.
        if (w->isWindow() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            if (!syncing_ && std::any_of(views().begin(), views().end(), [&](ToastView* v) { return v->window() == w; })) {
                syncing_ = true;
                QTimer::singleShot(0, this, [this] {
                    syncing_ = false;
                    sync();
                });
            }
            break;
        }
        // The view beneath changed: a control may have come under it.
        if (isVisible() && w != this && w->window() == window() && !isAncestorOf(w)) schedulePlacement();
        break;
    }
    default: break;
    }
    return false;
}

void ToastView::sync()
{
    const auto& toast = model_.toast();
    const bool shown = toast && hostsToast();
    setVisible(shown);
    if (!shown) return;
    if (toast->action) action_->setText(toast->action->title);
    action_->setVisible(toast->action.has_value());
    const QColor dot = theme::color(toast->isError ? theme::Color::danger : theme::Color::success, this);
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dot.name()));
    place();
}

QSize ToastView::wrap(int width)
{
    const auto& toast = model_.toast();
    if (!toast) return size();
    const QFontMetrics metrics(text_->font());
    const int room = width - 14 - 6 - 6 - 12 * 3 - 24 - (toast->action ? action_->sizeHint().width() : 0);
    auto [shown, whole] = brokenLines(toast->text, metrics, room);
    // A long name is shortened in its middle, so that the sentence around it stays whole.
    if (!whole && !toast->name.isEmpty() && toast->text.contains(toast->name)) {
        // The widest shortened name with which it all fits, else the shortest.
        const auto withName = [&](int w) {
            return brokenLines(QString(toast->text).replace(toast->name, metrics.elidedText(toast->name, Qt::ElideMiddle, w)), metrics, room);
        };
        int low = metrics.horizontalAdvance(QStringLiteral("abc…xyz")), high = metrics.horizontalAdvance(toast->name) - 1;
        std::tie(shown, whole) = withName(low);
        while (whole && low < high) {
            const int mid = low + (high - low + 1) / 2;
            if (auto fits = withName(mid); fits.second) shown = fits.first, low = mid;
            else high = mid - 1;
        }
    }
    text_->setText(shown);
    adjustSize();
    return sizeHint().boundedTo(QSize(width, 200));
}

QList<QRect> ToastView::controlsBeneath() const
{
    QList<QRect> controls;
    QWidget* host = parentWidget();
    if (!host) return controls;
    for (QWidget* w : host->findChildren<QWidget*>()) {
        // What a click is meant for; a list's rows and a scroll bar run the
        // whole column, and are read or moved past rather than pressed.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w);
        if (!control || w == this || isAncestorOf(w) || !w->isVisibleTo(host)) continue;
        // The part that shows: scrolled away or cut by a column, it is not there to cover.
        QRect shown = w->rect();
        for (QWidget* at = w; at && at != host; at = at->parentWidget()) {
            shown = shown.intersected(at->rect()).translated(at->pos());
            if (shown.isEmpty()) break;
        }
        if (!shown.isEmpty()) controls << shown;
    }
    return controls;
}

void ToastView::place()
{
    QWidget* host = parentWidget();
    if (!host) return;
    constexpr int widest = 520, narrowest = 360, margin = 16, gap = 12, step = 4;
    const QSize natural = wrap(widest);
    const QString widestText = text_->text();
    // Back to the widest layout, after a narrower one did not fit.
    const auto widestAgain = [&] {
        text_->setText(widestText);
        adjustSize();
        return natural;
    };
    const QList<QRect> controls = controlsBeneath();
    // The stretches of a band of the window's width that no control (with
    // room around it) reaches.
    const auto freeSpans = [&](int top, int height) {
        QList<std::pair<int, int>> spans{{margin / 2, host->width() - margin / 2}};
        for (const QRect& c : controls) {
            const QRect around = c.adjusted(-gap, -gap, gap, gap);
            if (around.bottom() < top || around.top() >= top + height) continue;
            QList<std::pair<int, int>> left;
            for (const auto& [from, to] : spans) {
                if (around.left() > from) left.append({from, std::min(to, around.left())});
                if (around.right() + 1 < to) left.append({std::max(from, around.right() + 1), to});
            }
            spans = left;
        }
        return spans;
    };
    // The bottom first, as near the middle as it can be, narrower where
    // only a narrower one fits; then higher up, to the middle of the window.
    const int middle = host->width() / 2;
    for (int y = host->height() - natural.height() - margin; y >= host->height() / 2; y -= step) {
        std::optional<QRect> best;
        for (const auto& [from, to] : freeSpans(y, natural.height())) {
            const int width = std::min(natural.width(), to - from);
            if (width < std::min(natural.width(), narrowest)) continue;
            const int x = std::clamp(middle - width / 2, from, to - width);
            const QRect at(x, y, width, natural.height());
            if (!best || std::abs(at.center().x() - middle) < std::abs(best->center().x() - middle)) best = at;
        }
        if (!best) continue;
        if (best->width() < natural.width()) {
            // Wrapped narrower it may take a second line: it must still fit where it goes.
            const QSize narrower = wrap(best->width());
            const int bottom = best->bottom();
            const QRect at(best->left(), bottom + 1 - narrower.height(), narrower.width(), narrower.height());
            const auto spans = freeSpans(at.top(), at.height());
            if (std::none_of(spans.begin(), spans.end(),
                             [&](const auto& span) { return span.first <= at.left() && at.right() < span.second; })) {
                widestAgain();
                continue;
            }
            best = at;
        }
        setGeometry(*best);
        raise();
        return;
    }
    widestAgain();
    setGeometry(QRect(QPoint((host->width() - natural.width()) / 2, host->height() - natural.height() - margin), natural));
    raise();
}

void ToastView::schedulePlacement()
{
    if (placing_ || !isVisible()) return;
    placing_ = true;
    QTimer::singleShot(0, this, [this] {
        placing_ = false;
        if (isVisible()) place();
    });
}

}  // namespace vemra::views
