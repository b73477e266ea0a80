// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/aboutfrm.h"

#include "app/glyphs.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace lumivo {

TGradientPanel::TGradientPanel(QWidget* parent) : QWidget(parent)
{
    // The bands in paintEvent cover every row from 0 to height() across the full width, so Qt may
    // skip erasing the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TGradientPanel::SetColorRoles(QPalette::ColorRole top, QPalette::ColorRole bottom)
{
    toprole = top;
    bottomrole = bottom;
    update();
}

void TGradientPanel::SetBandCount(int count)
{
    // A count below 1 becomes 1, so paintEvent never divides by zero; a single band paints the top
    // colour only.
    bandcount = std::max(1, count);
    update();
}

QColor TGradientPanel::BandColor(const QColor& top, const QColor& bottom, int i, int count)
{
    // With one band there is no step to spread the blend over, so the top colour stands alone.
    if (count <= 1)
        return top;
    // t runs from 0 at the first band to exactly 1 at the last; for example, count 100 and i 50
    // give t ≈ 0.505, and a channel going from 200 to 255 becomes lround(200 + 55 × 0.505) = 228.
    const double t = static_cast<double>(i) / (count - 1);
    auto blend = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    // Only red, green and blue are blended, so every band is opaque whatever alpha the palette
    // colours carry.
    return QColor(blend(top.red(), bottom.red()), blend(top.green(), bottom.green()),
                  blend(top.blue(), bottom.blue()));
}

void TGradientPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor top = TopColor();
    const QColor bottom = BottomColor();
    const int h = height();
    for (int i = 0; i < bandcount; ++i) {
        // Integer bounds make consecutive bands meet without gaps. With h = 119 and 100 bands,
        // each band is 1 or 2 rows high. With h = 50, band 0 spans 0 to 0 and is skipped by the
        // check below, and band 1 paints row 0.
        const int y0 = i * h / bandcount;
        const int y1 = (i + 1) * h / bandcount;
        if (y1 > y0)
            p.fillRect(0, y0, width(), y1 - y0, BandColor(top, bottom, i, bandcount));
    }
}

// ---------------------------------------------------------------------------------------------

Taboutform::Taboutform(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutform"));
    setWindowTitle(QStringLiteral("Info..."));
    // Without the close button hint, the title bar would give no way to reach closeEvent, which is
    // the only path that ends the dialog with result 2.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // 340 × 184 is exactly the banner's 65 rows plus the gradient's 119 rows, so no part of the
    // dialog is left unpainted.
    setFixedSize(340, 184);
    QFont face(QStringLiteral("Liberation Sans"));
    face.setPixelSize(11);
    setFont(face);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    // Created back to front, so the labels lie on the gradient.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 340, 65);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setScaledContents(false);
    Image1->setPixmap(AboutBanner());

    JvGradient1 = new TGradientPanel(this);
    JvGradient1->setObjectName(QStringLiteral("JvGradient1"));
    JvGradient1->setGeometry(0, 65, 340, 119);

    // Labels are transparent so the gradient shows through them. move only places a label; its
    // size comes from adjustSize afterwards.
    auto label = [this](const char* name, int x, int y, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAutoFillBackground(false);
        l->move(x, y);
        return l;
    };
    Label1 = label("Label1", 8, 72, QStringLiteral("Lumivo für Modelleisenbahnen"));
    // The bold font is a copy of the label's own font, so it keeps the dialog's face and 11 px
    // size.
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label2 = label("Label2", 8, 88, QStringLiteral("© 2026 Das Lumivo-Projekt"));
    Label4 = label("Label4", 8, 112, QStringLiteral("kontakt@lumivo.invalid"));
    Label5 = label("Label5", 8, 128, QStringLiteral("https://lumivo.invalid/"));
    for (QLabel* l : {Label1, Label2, Label4, Label5})
        l->adjustSize();
    // The version, so a report of a fault can say which Lumivo it is about.
    versionlabel = label("versionlabel", 0, 72, QStringLiteral("Version %1").arg(QStringLiteral(LUMIVO_VERSION)));
    versionlabel->adjustSize();
    // This right-aligns the version with the same 8 px margin the left labels keep: x = 340 − 8 −
    // label width, on Label1's row at y 72.
    versionlabel->move(width() - 8 - versionlabel->width(), 72);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(8, 152, 75, 25);
    // As default button, OK is pressed by Enter, and it is the only button that ends the dialog
    // with result 1.
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
}

void Taboutform::setVisible(bool visible)
{
    if (visible && !placed) {
        placed = true;
        // create() makes the native window before the first showing, so frameMargins can be read;
        // without a window handle, the margins count as zero.
        create();  // lets the platform tell how thick the frame will be
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        if (QScreen* where = screen()) {
            // The frame is added to the client size so the whole decorated window, not just its
            // contents, is centred in the screen's available area.
            QRect outer(0, 0, width() + frame.left() + frame.right(), height() + frame.top() + frame.bottom());
            outer.moveCenter(where->availableGeometry().center());
            move(outer.topLeft());  // marks the window as placed, so later showings keep their spot
        }
    }
    QDialog::setVisible(visible);
}

void Taboutform::reject()
{
}

void Taboutform::keyPressEvent(QKeyEvent* event)
{
    // Esc is accepted here so it neither reaches QDialog's handling nor travels up to the parent.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Taboutform::closeEvent(QCloseEvent* event)
{
    // The title bar's close button: modal result 2 (cancel).
    done(2);
    // Accepting the event lets the window close after done(2) has set the result.
    event->accept();
}

}  // namespace lumivo
