#pragma once

#include "core/trusted/TrustedCircle.h"
#include "core/trusted/TrustedShare.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QStringList>

#include <optional>

class QPainter;

namespace vemra {

// The printed recovery page of one trusted person: one A4 sheet with what the
// page is, what to do, the share as numbered words and as a QR code, and a
// recipe to rebuild the key without this program. One painting routine serves
// the PDF, the printer and the on-screen preview, so they cannot drift apart.
class TrustedPage {
public:
    // A4 portrait in points.
    static constexpr qreal width = 595;
    static constexpr qreal height = 842;
    static constexpr qreal inset = 46;
    static constexpr qreal qrSide = 148;

    TrustedPage(TrustedShare share, TrustedCircle circle, QString owner, QColor ink, QColor muted, QColor rule);

    // The colours every page is made with.
    static QColor inkColour();
    static QColor mutedColour();
    static QColor ruleColour();

    const TrustedShare& share() const { return share_; }
    const TrustedCircle& circle() const { return circle_; }
    const QString& owner() const { return owner_; }

    // 1 + the position of this share's person (same id and name) in the circle; 1 when absent.
    int pageNumber() const;
    QStringList words() const { return share_.words(); }
    int rows() const { return (int(words().size()) + 2) / 3; }

    QString title() const;
    QString fromLine() const;
    QString explanation() const;
    QStringList steps() const;
    QString note() const;
    QString fallback() const;
    QString footer() const;

    // Long date in the user's locale, without time or weekday.
    static QString formattedDate(const QDateTime& date);

    // Draws the page; the painter's coordinates must be points, (0, 0) at the
    // sheet's top-left corner. Font sizes follow the painter's device, so any
    // device (PDF, printer, image) gets the same page.
    void paint(QPainter& painter) const;
    // The page as an image of `scale` pixels per point.
    QImage image(qreal scale = 2) const;

private:
    TrustedShare share_;
    TrustedCircle circle_;
    QString owner_;
    QColor ink_, muted_, rule_;
};

}  // namespace vemra
